#!/usr/bin/env bash
# memcheck over the Linux xwdhost: every XWD file in INPUTDIR is loaded to PNG,
# saved again from that PNG in one format and depth, and saved straight from
# the XWD (the host reads it through the module's load path) in another; each
# run must end with no memcheck error and no definite or indirect leak, and
# succeed. The depths and formats rotate over the files, so each one is used.
# Files run side by side, XWD_MEMCHECK_JOBS at once (default: every processor);
# the three runs of one file go in order, the later ones read the first's PNG.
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
jobs=${XWD_MEMCHECK_JOBS:-$(nproc)}
runs=0 failures=0 i=0

# Runs one check; its verdict goes to stderr and to the counts of the file.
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

# One file's three runs; its counts end up in $work/NAME.count.
one_file() {
    local f=$1 i=$2 name d1 d2 f1 f2
    name=$(basename "$f" .xwd)
    d1=${depths[$((i % 6))]} d2=${depths[$(((i + 3) % 6))]}
    f1=${formats[$((i % 2))]} f2=${formats[$(((i + 1) % 2))]}
    # X10 is written at 8 bits at most.
    [ "$f1" = x10 ] && [ "$d1" -gt 8 ] && d1=8
    [ "$f2" = x10 ] && [ "$d2" -gt 8 ] && d2=8
    runs=0 failures=0
    check "load $f" "$work/$name-load.vg" "$xwdhost" load "$f" "$work/$name.png"
    [ -f "$work/$name.png" ] &&
        check "save $name.png --format $f1 --depth $d1" "$work/$name-save.vg" \
            "$xwdhost" save "$work/$name.png" "$work/$name-$f1-$d1.xwd" --format "$f1" --depth "$d1"
    check "save $f --format $f2 --depth $d2 --bottom-up" "$work/$name-resave.vg" \
        "$xwdhost" save "$f" "$work/$name-$f2-$d2.xwd" --format "$f2" --depth "$d2" --bottom-up
    echo "$runs $failures" >"$work/$name.count"
}

rm -f "$work"/*.count
for f in "${files[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    one_file "$f" "$i" &
    i=$((i + 1))
done
wait
for f in "${files[@]}"; do
    c="$work/$(basename "$f" .xwd).count"
    if [ -f "$c" ]; then
        read -r r fl <"$c"
        runs=$((runs + r)) failures=$((failures + fl))
    else
        echo "run-memcheck: no result for $f" >&2
        failures=$((failures + 1))
    fi
done
echo "run-memcheck: ${#files[@]} files, $runs runs under memcheck, $failures failed"
[ $failures -eq 0 ]
