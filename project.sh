#!/usr/bin/env bash
# One door to the project:
#   ./project.sh main    install what is missing, build both, convert the shipped sample through the DLL under Wine
#   ./project.sh test    install what is missing, build both (and a sanitizer build), run every test
#   ./project.sh build   build only
#   ./project.sh dist    build, then the release files in dist/: the Windows zip (and its -dbg zip), the Debian packages,
#                        the source tarball and SHA256SUMS
#   ./project.sh release-check   (root) the release files from an empty folder and installed, build/ moved away
#   ./project.sh bench   run the load/save benchmark (Linux build and the DLL under Wine); --cli: whole xwdhost processes
#   ./project.sh fuzz [SECONDS]   build the fuzz tree (clang, libFuzzer) and fuzz every target side by side
#   ./project.sh coverage         build the coverage tree and report what the fuzz corpus reaches
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${XWD_JOBS:-$(nproc)}
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wine}
# Every date a release carries is the commit's; the source tarball, which
# has no .git, carries it in a file.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ -f .source-date-epoch ]; then
    SOURCE_DATE_EPOCH=$(cat .source-date-epoch)
  else
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  fi
fi
export SOURCE_DATE_EPOCH

deps() {
  if [ "$(id -u)" = 0 ]; then
    bash .ci/install-deps
  elif ! bash .ci/install-deps --check; then
    echo "missing packages: run 'sudo bash .ci/install-deps' first" >&2
    exit 1
  fi
}

# The trees are CMakePresets.json's: preset NAME builds in build/NAME.
configure() { # preset, extra cmake args...
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null
}

# XWD_BUILD_TARGETS=release_files builds what the release files need alone.
build() {
  configure linux
  configure win32
  ninja -C build/linux -j "$JOBS" ${XWD_BUILD_TARGETS:-}
  ninja -C build/win32 -j "$JOBS" ${XWD_BUILD_TARGETS:-}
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

# Same bytes from every build of one commit: fixed dates, a sorted list,
# no extra fields.
zip_tree() { # folder, name (a folder in it), zip
  (cd "$1" && find "$2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} + &&
    find "$2" \( -type f -o -type l \) | LC_ALL=C sort | TZ=UTC zip -qX -D "$3" -@)
}

# CPack's debug package lists its files under the build folder in its
# md5sums, and has no documents: it gets the usual link to the main
# package's (on which it depends, at the same version).
mend_dbgsym() { # ddeb, out
  local tree
  tree=$(mktemp -d)
  dpkg-deb -R "$1" "$tree/p"
  mkdir -p "$tree/p/usr/share/doc"
  ln -s xwdfilter "$tree/p/usr/share/doc/xwdfilter-dbgsym"
  (cd "$tree/p" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  find "$tree/p" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zgzip -b "$tree/p" "$2" >/dev/null
  rm -rf "$tree"
}

source_tarball() { # version, out
  git archive --format=tar --prefix="xwdfilter-$1/" \
    --add-virtual-file="xwdfilter-$1/.source-date-epoch:$SOURCE_DATE_EPOCH
" HEAD | gzip -9n >"$2"
}

# The release built a second time, from the source tarball in a folder of
# its own, for the release check to compare; at a low priority, once the
# trees the tests need are built, so that it fills what the tests leave idle.
rebuild() {
  local v dir=$ROOT/build/rebuild
  while [ ! -f build/win32.ready ]; do sleep 1; done
  v=$(version)
  rm -rf "$dir" && mkdir -p "$dir"
  source_tarball "$v" "$dir/xwdfilter-$v.tar.gz"
  tar -xzf "$dir/xwdfilter-$v.tar.gz" -C "$dir"
  (cd "$dir/xwdfilter-$v" && exec env -u SOURCE_DATE_EPOCH XWD_BUILD_TARGETS=release_files \
    nice -n 10 ./project.sh dist) >"$dir/log" 2>&1 || { tail -20 "$dir/log"; return 1; }
  echo "== rebuilt the release from its source tarball after $SECONDS s"
}

dist() {
  local v stage
  v=$(version) stage=$ROOT/build/stage
  rm -rf "$stage"
  install_tree build/win32 "$stage/xwdfilter-$v-win32"
  install_tree build/win32 "$stage/xwdfilter-$v-win32-dbg" --component dbg
  mkdir -p dist
  rm -f dist/xwdfilter-* dist/xwdfilter_* dist/SHA256SUMS
  zip_tree "$stage" "xwdfilter-$v-win32" "$ROOT/dist/xwdfilter-$v-win32.zip"
  zip_tree "$stage" "xwdfilter-$v-win32-dbg" "$ROOT/dist/xwdfilter-$v-win32-dbg.zip"
  rm -rf build/linux/packages
  (cd build/linux && cpack -G DEB >/dev/null)
  cp build/linux/packages/*.deb dist/
  mend_dbgsym build/linux/packages/xwdfilter-dbgsym_${v}_i386.ddeb dist/xwdfilter-dbgsym_${v}_i386.ddeb
  # The sources of the commit, with its date (an unpacked tarball makes none,
  # though it may lie inside another checkout).
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    source_tarball "$v" "dist/xwdfilter-$v.tar.gz"
  fi
  (cd dist && sha256sum xwdfilter[-_]* >SHA256SUMS)
  ls -l dist/xwdfilter* dist/SHA256SUMS | sed 's/^/  /'
}

# A fuzz tree of its own, compiled with clang: fuzz (libFuzzer) or fuzzcov
# (coverage).
fuzz_tree() { # preset, extra cmake args...
  local preset=$1; shift
  local cxx cc
  cxx=$(command -v clang++-14 || command -v clang++)
  cc=$(command -v clang-14 || command -v clang)
  configure "$preset" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@"
  ${NINJA_NICE:-} ninja -C "build/$preset" -j "$JOBS" ${NINJA_QUIET:-}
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
# wait for the Windows build, which their tests run as well. The sanitizer
# and fuzz trees, whose tests are short, build at a lower priority: the
# longest tests (the real tools') wait for the other two.
tree_test() { # win32, asan, linux or fuzz
  local tree=$1 rc=0 nice=
  [ "$tree" = asan ] && nice="nice -n 10"
  if [ "$tree" = fuzz ]; then
    NINJA_NICE="nice -n 10" NINJA_QUIET=--quiet fuzz_tree fuzz -DXWD_FUZZ_SECONDS="${XWD_FUZZ_SECONDS:-60}" || return 1
  elif [ "$tree" = win32 ]; then
    # The prefix's first start goes on while the tree builds.
    { wine_ready; wine_server; } &
    local boot=$!
    ninja -C build/win32 -j "$JOBS" --quiet || rc=1
    wait $boot
    echo $rc >build/win32.ready
    [ $rc = 0 ] || return 1
  else
    $nice ninja -C "build/$tree" -j "$JOBS" --quiet || return 1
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

# One Wine server for the whole test run, and the prefix's services under it,
# started with no test's streams: a server or a service that a test's own
# wine started would hold that test's output open, and the test unfinished,
# until the last Wine program of every tree ended (a quick test then timed
# out behind the longest).
wine_server() {
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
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
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    configure linux
    configure win32
    configure asan
    # The four trees build and test side by side, each one's tests as soon
    # as it and what they use are built (the Linux trees' tests run the
    # Windows build too). Each one's output is shown once all are done.
    export XWD_BUILD_LINUX=$ROOT/build/linux XWD_BUILD_WIN32=$ROOT/build/win32
    rm -f build/win32.ready
    fail=0
    side_by_side tree_test "tree_test win32" "tree_test asan" "tree_test linux" "tree_test fuzz" \
      rebuild || fail=1
    echo "== tests that time themselves, alone"
    (cd build/linux && ctest --output-on-failure -L alone) || fail=1
    install_tree build/win32 dist/win32
    install_tree build/linux dist/linux-i386
    # Moves build/ aside, so it runs once nothing else uses the trees.
    echo "== release files"
    dist
    XWD_REBUILT=$ROOT/build/rebuild tests/release/release-check.sh "$ROOT" || fail=1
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
    fuzz_tree fuzz -DXWD_FUZZ_SECONDS="${2:-60}"
    (cd build/fuzz && ctest --output-on-failure -R '^fuzz$')
    ;;
  coverage)
    fuzz_tree fuzzcov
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
