#!/usr/bin/env bash
# The release files as a user gets them, with the build tree out of the way
# (moved aside, and put back on every way out): the Windows zip unpacked
# into an empty folder and run there under Wine, the Debian package
# installed, run from its installed places and removed. What each binary
# needs must come from the system or from the release itself. A host builds
# against each with the lines of its README (and a 64-bit CMake configure
# meets the package's refusal); lintian takes the Debian
# packages; and the source tarball, unpacked into an empty folder, builds
# the same release files again, bit for bit.
#
# usage: release-check.sh ROOT   (as root; dist/ as './project.sh dist' left it)
set -euo pipefail
root=${1:?usage: release-check.sh ROOT}
cd "$root"
if [ "$(id -u)" != 0 ]; then
    echo "release-check: skipped, installing a package needs root"
    exit 0
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
zip=dist/xwdfilter-$version-win32.zip deb=dist/xwdfilter_${version}_i386.deb
dbgzip=dist/xwdfilter-$version-win32-dbg.zip ddeb=dist/xwdfilter-dbgsym_${version}_i386.ddeb
tarball=dist/xwdfilter-$version.tar.gz
for f in "$zip" "$dbgzip" "$deb" "$ddeb" "$tarball" dist/SHA256SUMS; do
    [ -f "$f" ] || { echo "release-check: $f missing (./project.sh dist)" >&2; exit 1; }
done
# The check's own tools, read before the tree goes away.
sample=$(mktemp -d)/sample.xwd
cp samples/sample.xwd "$sample"
tools=$(dirname "$sample")
cp tests/release/build_hosts.py tests/release/check_paths.py tests/release/thumbnailer_check.sh tests/tally.py "$tools"
work=$(mktemp -d)
away=$root/build.away.$$
installed=0
rebuild=
restore() {
    if [ -n "$rebuild" ]; then kill "$rebuild" 2>/dev/null; wait "$rebuild" 2>/dev/null; fi
    [ $installed = 1 ] && apt-get remove -y -qq -o DPkg::Lock::Timeout=300 xwdfilter >/dev/null 2>&1
    [ -d "$away" ] && mv "$away" "$root/build"
    rm -rf "$work" "$(dirname "$sample")"
}
trap restore EXIT
trap 'exit 130' INT TERM
mv "$root/build" "$away"
export WINEPREFIX=${WINEPREFIX/#$root\/build/$away}
failures=0
check() { # what, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
same() { cmp -s "$1" "$2"; }

# The second build takes longest and needs nothing the checks below do: it
# runs beside them, from the source tarball in an empty folder; or the test
# run made it already (XWD_REBUILT: the folder it unpacked the tarball in),
# from a tarball that must be the release's own.
rebuilt=${XWD_REBUILT:+${XWD_REBUILT/#$root\/build/$away}}
if [ -n "$rebuilt" ]; then
    check "the second build's tarball is the release's" same "$tarball" "$rebuilt/$(basename "$tarball")"
    src=$rebuilt
else
    src=$work/src
    mkdir "$src"
    tar -xzf "$tarball" -C "$src"
    (cd "$src/xwdfilter-$version" && exec env -u SOURCE_DATE_EPOCH XWD_BUILD_TARGETS=release_files \
        ./project.sh dist) >"$src/log" 2>&1 &
    rebuild=$!
fi

check "SHA256SUMS: every release file, each one's sum" \
    bash -c "cd dist && [ \$(wc -l <SHA256SUMS) = 5 ] && sha256sum --quiet -c SHA256SUMS"
check "the tarball's and the packages' samples, seeds and documents name no folder of this machine" \
    python3 "$tools/check_paths.py" --machine-path "$root" --machine-path "$(pwd -P)" \
    --machine-path "$root/build" --machine-path "$away" "$tarball" "$zip" "$dbgzip" "$deb" "$ddeb"

# --- Windows: the zip in an empty folder ---------------------------------
unzip -q "$zip" -d "$work/zip"
win=$work/zip/xwdfilter-$version-win32
check "zip: xwdhost.exe --version is $version" \
    bash -c "wine '$win/xwdhost.exe' --version | tr -d '\r' | grep -qx 'xwdhost $version'"
check "zip: xwdhost.exe converts the sample" \
    bash -c "cd '$win' && wine ./xwdhost.exe load '$sample' '$work/w-host.ppm'"
check "zip: the example host converts the sample" \
    bash -c "cd '$work' && wine '$win/xwd2ppm.exe' '$sample' '$work/w-example.ppm'"
check "zip: the example host's PPM is xwdhost's" same "$work/w-host.ppm" "$work/w-example.ppm"
check "zip: an import library for vxcore.dll" test -f "$win/lib/libvxcore.dll.a"
check "zip: a copyright file" test -f "$win/copyright"
check "zip: the users' README, not the developers'" bash -c "! grep -q 'project.sh' '$win/README.md'"
system32=$WINEPREFIX/drive_c/windows/system32
for bin in "$win"/*.exe "$win"/*.dll; do
    check "zip: $(basename "$bin") stripped" bash -c "! objdump -h '$bin' | grep -q '\.debug_info'"
    check "zip: $(basename "$bin") has ASLR and NX" \
        bash -c "objdump -p '$bin' | grep -q DYNAMIC_BASE && objdump -p '$bin' | grep -q NX_COMPAT"
    for dll in $(objdump -p "$bin" | sed -n 's/^\s*DLL Name: //p'); do
        lower=${dll,,}
        if ls "$win" | grep -qix "$dll"; then continue; fi
        check "zip: $(basename "$bin") takes $dll from the system" \
            bash -c "ls '$system32' | grep -qix '$lower'"
    done
done

check "zip: hosts build with the README's line and run" \
    python3 "$tools/build_hosts.py" win32 "$win/README.md" "$win" "$sample" "$work/win-hosts"
rm -f "$win"/*-built.exe

# --- Linux: lintian, then the package installed ----------------------------
lint=$(lintian --tag-display-limit 0 "$deb" "$ddeb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lint" ] || echo "$lint"
check "lintian: no error and no warning on the packages" bash -c '! grep -q "^[EW]:"' <<<"$lint"
if apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$root/$deb" >/dev/null; then
    installed=1
    echo "ok: apt-get install ./$deb"
else
    echo "FAIL: apt-get install ./$deb"
    exit 1
fi
moddir=/usr/lib/i386-linux-gnu/xwdfilter
check "package: xwdhost --version is $version" bash -c "xwdhost --version | grep -qx 'xwdhost $version'"
check "package: man page installed" test -f /usr/share/man/man1/xwdhost.1.gz
check "package: completion installed" test -f /usr/share/bash-completion/completions/xwdhost
check "package: thumbnailer entry installed" test -f /usr/share/thumbnailers/xwdfilter.thumbnailer
check "package: MIME magic installed and in the database" \
    bash -c "test -f /usr/share/mime/packages/xwdfilter.xml && grep -q 'image/x-xwindowdump' /usr/share/mime/magic"
check "package: tumblerd makes thumbnails of XWD files through the package's entry" bash "$tools/thumbnailer_check.sh"
check "package: xwdhost converts the sample" /usr/bin/xwdhost load "$sample" "$work/l-host.ppm"
check "package: the example host converts the sample" "$moddir/xwd2ppm" "$sample" "$work/l-example.ppm"
check "package: the example host's PPM is xwdhost's" same "$work/l-host.ppm" "$work/l-example.ppm"
check "package: the Windows and Linux PPMs agree" same "$work/l-host.ppm" "$work/w-host.ppm"
# The guide sends its reader only to files a package carries (host.c is the
# reader's own).
for n in $(grep -o '`[A-Za-z0-9_./-]*\.\(h\|c\|dll\|a\|pc\|so\.1\)`' /usr/share/doc/xwdfilter/host-guide.md |
           tr -d '`' | sort -u | grep -vx 'host.c'); do
    base=$(basename "$n")
    check "guide: $n is in a package" \
        bash -c "dpkg -L xwdfilter | grep -q '/$base\$' || find '$win' -name '$base' | grep -q ."
done
for bin in /usr/bin/xwdhost "$moddir"/libxwdfilter.so.1 "$moddir"/libvxcore.so.1 "$moddir"/xwd2ppm; do
    name=${bin#/usr/}
    deps=$(ldd "$bin")
    check "package: $name: every library found" bash -c "! grep -q 'not found' <<<'$deps'"
    for lib in $(awk '$2 == "=>" && $3 ~ /^\// {print $3}' <<<"$deps"); do
        check "package: $name: $lib belongs to an installed package" \
            bash -c "dpkg -S '$(readlink -f "$lib")' >/dev/null 2>&1 || dpkg -S '$lib' >/dev/null 2>&1"
    done
    paths=$(objdump -p "$bin" | sed -n 's/^\s*\(RUNPATH\|RPATH\)\s*//p')
    check "package: $name: run path '${paths}' relative to \$ORIGIN" \
        bash -c "tr ':' '\n' <<<'$paths' | grep -v '^\$ORIGIN\(/\|\$\)' | grep -q . && exit 1 || exit 0"
    check "package: $name: stripped" bash -c "! readelf -S '$bin' | grep -q '\.debug_info\|\.symtab'"
done
check "package: hosts build with the README's lines and run" \
    python3 "$tools/build_hosts.py" linux /usr/share/doc/xwdfilter/README.md \
    /usr/share/doc/xwdfilter/examples "$moddir" "$sample" "$work/linux-hosts"
# The control-flow check cannot pass on i386: Debian's start files carry no IBT note.
for bin in $(dpkg -L xwdfilter); do
    [ -f "$bin" ] && [ ! -L "$bin" ] && [ "$(od -An -tx1 -N4 "$bin" | tr -d ' ')" = 7f454c46 ] || continue
    check "package: ${bin#/usr/}: hardened" hardening-check --nocfprotection -q "$bin"
done

# --- the sources: a second build elsewhere, later, gives the same files -----
status=0
if [ -n "$rebuild" ]; then wait "$rebuild" || status=$?; fi
rebuild=
[ -f "$src/xwdfilter-$version/$zip" ] || status=1
if [ $status = 0 ]; then
    echo "ok: the source tarball builds its release files"
    for f in "$zip" "$dbgzip" "$deb" "$ddeb"; do
        check "the source tarball's build gives the same $(basename "$f")" \
            same "$f" "$src/xwdfilter-$version/$f"
    done
else
    tail -20 "$src/log"
    echo "FAIL: the source tarball builds its release files"
    failures=$((failures + 1))
fi
echo "release-check: $failures failed"
[ $failures -eq 0 ]
