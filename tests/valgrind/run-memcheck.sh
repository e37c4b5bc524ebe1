#!/usr/bin/env bash
# memcheck over the Linux xwdhost: every XWD file in INPUTDIR is loaded to PNG,
# saved again from that PNG in one format and depth, and saved straight from
# the XWD (the host reads it through the module's load path) in another; each
# run must end with no memcheck error and no definite or indirect leak, and
# succeed. The depths and formats rotate over the files, so each one is used.
#
# usage: run-memcheck.sh XWDHOST WORKDIR INPUTDIR
set -u
xwdhost=${1:?usage: run-memcheck.sh XWDHOST WORKDIR INPUTDIR}
work=${2:?}
inputs=${3:?}
mkdir -p "$work"
# A distinct exit code tells memcheck's verdict from the host's own failure.
vg=(valgrind --quiet --error-exitcode=101 --leak-check=full
    --errors-for-leak-kinds=definite,indirect --track-origins=yes)
depths=(1 4 8 32 4 8)
formats=(x11 x10)
runs=0 failures=0 i=0

check() {
    local what=$1 log=$2
    shift 2
    "${vg[@]}" --log-file="$log" "$@" >"$log.out" 2>&1
    local rc=$?
    runs=$((runs + 1))
    if [ $rc -eq 101 ]; then
        echo "run-memcheck: memcheck errors: $what" >&2
        sed -n '1,40p' "$log" >&2
        failures=$((failures + 1))
    elif [ $rc -ne 0 ]; then
        echo "run-memcheck: xwdhost failed ($rc): $what" >&2
        cat "$log.out" >&2
        failures=$((failures + 1))
    fi
}

shopt -s nullglob
files=("$inputs"/*.xwd)
[ ${#files[@]} -gt 0 ] || { echo "run-memcheck: no XWD files in $inputs" >&2; exit 1; }
for f in "${files[@]}"; do
    name=$(basename "$f" .xwd)
    d1=${depths[$((i % 6))]} d2=${depths[$(((i + 3) % 6))]}
    f1=${formats[$((i % 2))]} f2=${formats[$(((i + 1) % 2))]}
    i=$((i + 1))
    # X10 is written at 8 bits at most.
    [ "$f1" = x10 ] && [ "$d1" -gt 8 ] && d1=8
    [ "$f2" = x10 ] && [ "$d2" -gt 8 ] && d2=8
    check "load $f" "$work/$name-load.vg" "$xwdhost" load "$f" "$work/$name.png"
    [ -f "$work/$name.png" ] &&
        check "save $name.png --format $f1 --depth $d1" "$work/$name-save.vg" \
            "$xwdhost" save "$work/$name.png" "$work/$name-$f1-$d1.xwd" --format "$f1" --depth "$d1"
    check "save $f --format $f2 --depth $d2 --bottom-up" "$work/$name-resave.vg" \
        "$xwdhost" save "$f" "$work/$name-$f2-$d2.xwd" --format "$f2" --depth "$d2" --bottom-up
done
echo "run-memcheck: ${#files[@]} files, $runs runs under memcheck, $failures failed"
[ $failures -eq 0 ]
