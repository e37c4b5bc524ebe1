#!/usr/bin/env bash
# One door to the project:
#   ./project.sh main    install what is missing, build both, convert the shipped sample through the DLL under Wine
#   ./project.sh test    install what is missing, build both (and a sanitizer build), run every test
#   ./project.sh build   build only
#   ./project.sh dist    build, then the release files in dist/: the Windows zip (and its -dbg zip), the Debian packages
#   ./project.sh release-check   (root) the release files from an empty folder and installed, build/ moved away
#   ./project.sh bench   run the load/save benchmark (Linux build and the DLL under Wine); --cli: whole xwdhost processes
#   ./project.sh fuzz [SECONDS]   build the fuzz tree (clang, libFuzzer) and fuzz every target side by side
#   ./project.sh coverage         build the coverage tree and report what the fuzz corpus reaches
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wine}

deps() {
  if [ "$(id -u)" = 0 ]; then
    bash .ci/install-deps
  elif ! bash .ci/install-deps --check; then
    echo "missing packages: run 'sudo bash .ci/install-deps' first" >&2
    exit 1
  fi
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() {
  configure build/linux -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-i386.cmake"
  configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
  ninja -C build/linux -j "$JOBS"
  ninja -C build/win32 -j "$JOBS"
  install_tree build/win32 dist/win32
  install_tree build/linux dist/linux-i386
}

# dist/ holds what an install puts down, stripped, never the build tree's files.
install_tree() { # build dir, prefix, extra install args...
  local dir=$1 prefix=$2; shift 2
  rm -rf "$prefix"
  cmake --install "$dir" --prefix "$prefix" --strip "$@" >/dev/null
}

version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt; }

dist() {
  local v stage
  v=$(version) stage=build/stage
  install_tree build/win32 "$stage/xwdfilter-$v-win32"
  install_tree build/win32 "$stage/xwdfilter-$v-win32-dbg" --component dbg
  rm -f dist/xwdfilter-*-win32*.zip dist/xwdfilter*_i386.deb dist/xwdfilter*_i386.ddeb
  (cd "$stage" && zip -qr "$ROOT/dist/xwdfilter-$v-win32.zip" "xwdfilter-$v-win32" &&
    zip -qr "$ROOT/dist/xwdfilter-$v-win32-dbg.zip" "xwdfilter-$v-win32-dbg")
  rm -rf build/linux/packages
  (cd build/linux && cpack -G DEB >/dev/null)
  cp build/linux/packages/*.deb build/linux/packages/*.ddeb dist/
  ls -l dist/xwdfilter* | sed 's/^/  /'
}

# A fuzz tree of its own, compiled with clang: libfuzzer or coverage.
fuzz_tree() { # dir, kind, extra cmake args...
  local dir=$1 kind=$2; shift 2
  local cxx cc
  cxx=$(command -v clang++-14 || command -v clang++)
  cc=$(command -v clang-14 || command -v clang)
  CC=$cc CXX=$cxx configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-i386.cmake" \
    -DXWD_FUZZ="$kind" "$@"
  ninja -C "$dir" -j "$JOBS" ${NINJA_QUIET:-}
}

# Runs each command in the background, its output in a log of its own,
# and shows each log in the order given once all are done.
side_by_side() { # name, command...
  local name=$1 i=0 rc=0 pids=() logs=()
  shift
  for cmd in "$@"; do
    logs+=("build/$name-$i.log")
    (start=$SECONDS; rc=0; eval "$cmd" || rc=$?; echo $((SECONDS - start)) >"$ROOT/build/$name-$i.time"; exit $rc) \
      >"build/$name-$i.log" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  for i in "${!pids[@]}"; do
    local status=0
    wait "${pids[$i]}" || status=$?
    echo "== $name: ${*:$((i + 1)):1} (exit $status, $(cat "$ROOT/build/$name-$i.time" 2>/dev/null || echo ?) s)"
    cat "${logs[$i]}"
    [ $status -eq 0 ] || rc=1
  done
  return $rc
}

# Builds one tree of the test run, then runs its tests; the Linux trees
# wait for the Windows build, which their tests run as well.
tree_test() { # win32, asan, linux or fuzz
  local tree=$1 rc=0
  if [ "$tree" = fuzz ]; then
    NINJA_QUIET=--quiet fuzz_tree build/fuzz libfuzzer -DXWD_FUZZ_SECONDS="${XWD_FUZZ_SECONDS:-60}" || return 1
  elif [ "$tree" = win32 ]; then
    { ninja -C build/win32 -j "$JOBS" --quiet && wine_ready; } || rc=1
    echo $rc >build/win32.ready
    [ $rc = 0 ] || return 1
  else
    ninja -C "build/$tree" -j "$JOBS" --quiet || return 1
    while [ ! -f build/win32.ready ]; do sleep 1; done
    [ "$(cat build/win32.ready)" = 0 ] || { echo "not tested: the Windows build failed"; return 1; }
  fi
  echo "== built $tree after $SECONDS s"
  # Tests labelled "alone" time themselves: they run after every tree is done.
  cd "build/$tree" && ctest --output-on-failure -j "$JOBS" -LE alone
}

wine_ready() {
  # The first start of a prefix takes a while; do it once, quietly.
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
}

case "${1:-}" in
  main)
    deps
    build
    wine_ready
    mkdir -p out
    wine dist/win32/xwdhost.exe info samples/sample.xwd
    wine dist/win32/xwdhost.exe load samples/sample.xwd out/sample.png
    echo "wrote out/sample.png"
    ;;
  test)
    deps
    configure build/linux -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-i386.cmake"
    configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
    configure build/asan -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-i386.cmake" -DXWD_SANITIZE=ON
    # The four trees build and test side by side, each one's tests as soon
    # as it and what they use are built (the Linux trees' tests run the
    # Windows build too). Each one's output is shown once all are done.
    export XWD_BUILD_LINUX=$ROOT/build/linux XWD_BUILD_WIN32=$ROOT/build/win32
    rm -f build/win32.ready
    fail=0
    side_by_side tree_test "tree_test win32" "tree_test asan" "tree_test linux" "tree_test fuzz" || fail=1
    echo "== tests that time themselves, alone"
    (cd build/linux && ctest --output-on-failure -L alone) || fail=1
    install_tree build/win32 dist/win32
    install_tree build/linux dist/linux-i386
    # Moves build/ aside, so it runs once nothing else uses the trees.
    echo "== release files"
    dist
    tests/release/release-check.sh "$ROOT" || fail=1
    exit $fail
    ;;
  build)
    build
    ;;
  dist)
    build
    dist
    ;;
  release-check)
    wine_ready
    exec tests/release/release-check.sh "$ROOT"
    ;;
  fuzz)
    build
    fuzz_tree build/fuzz libfuzzer -DXWD_FUZZ_SECONDS="${2:-60}"
    (cd build/fuzz && ctest --output-on-failure -R '^fuzz$')
    ;;
  coverage)
    fuzz_tree build/fuzzcov coverage
    exec tests/fuzz/coverage.sh --bin build/fuzzcov/tests/fuzz --work build/fuzz/tests/fuzz/work
    ;;
  bench)
    build
    wine_ready
    if [ "${2:-}" = --cli ]; then
      exec python3 bench/cli_bench.py --host build/linux/xwdhost --bench build/linux/bench/xwdbench \
        --wine-host build/win32/xwdhost.exe "${@:3}"
    fi
    if [ -x build/linux/bench/xwdbench ]; then
      build/linux/bench/xwdbench "${@:2}"
      (cd build/win32/bench && wine ./xwdbench.exe "${@:2}")
    else
      echo "no benchmark built" >&2; exit 1
    fi
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# //'
    exit 2
    ;;
esac
