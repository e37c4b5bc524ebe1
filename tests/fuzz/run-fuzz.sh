#!/usr/bin/env bash
# The bounded fuzz run of a fuzz tree (XWD_FUZZ=libfuzzer): replays the committed
# regression inputs under the sanitizers, then fuzzes every target for the
# given time, all side by side, from the committed seeds, freshly made
# real-tool files and the corpus kept from earlier runs. A crash or failed
# check leaves its input in WORK/artifacts/TARGET/; copy it into
# tests/fuzz/regressions/TARGET/ so it is replayed for good.
#
# usage: run-fuzz.sh --bin DIR --seconds N --work DIR [--xwdhost PATH]
#                    [--targets "info:load load:load save:save merge:none convert:none hostload:load pngfilter:none deflateblocks:none"]
# Each target is NAME:SEEDS, SEEDS the folder of seeds/ it starts from
# (none: its regressions and corpus alone); a NAME alone takes seeds/load.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build= bin= seconds=60 work= xwdhost=
targets="info:load load:load save:save merge:none convert:none hostload:load pngfilter:none deflateblocks:none"
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --xwdhost) xwdhost=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    *) echo "run-fuzz: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$bin" ] && [ -n "$work" ] || { echo "run-fuzz: --bin and --work are needed" >&2; exit 2; }
[ -z "$build" ] || cmake --build "$build" --target fuzzers || exit 1
mkdir -p "$work"
# (A folder of an earlier run without the compressed seeds is made again.)
if [ ! -d "$work/fresh/compressed" ]; then
    rm -rf "$work/fresh"
    "$here/make-seeds.sh" "$work/fresh" "$xwdhost" >/dev/null || exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Replays the regressions of target $1, then fuzzes it from seeds/$2; the
# exit status is the target's.
fuzz_one() {
    local t=$1 kind=$2
    local exe=$bin/fuzz_${t}_fuzz reg=$here/regressions/$t corpus=$work/corpus/$t
    local artifacts=$work/artifacts/$t
    mkdir -p "$corpus" "$artifacts" "$reg"
    if ! "$exe" -runs=0 "$reg" >"$work/$t-replay.log" 2>&1; then
        echo "run-fuzz: $t: a regression input fails again; see $work/$t-replay.log" >&2
        tail -30 "$work/$t-replay.log" >&2
        return 1
    fi
    local dirs=("$corpus")
    local dict=
    if [ "$kind" != none ]; then
        dirs+=("$here/seeds/$kind")
        [ -d "$work/fresh/$kind" ] && dirs+=("$work/fresh/$kind")
        # The host's load path decompresses: its seeds come compressed too.
        [ "$t" = hostload ] && dirs+=("$here/seeds/compressed" "$work/fresh/compressed")
        [ "$kind" = load ] && dict=-dict=$here/xwd.dict
    fi
    dirs+=("$reg")
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 $dict \
        -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work/$t-fuzz.log" 2>&1
    local rc=$?
    local execs cov
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t-fuzz.log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$work/$t-fuzz.log" | tail -1)
    echo "run-fuzz: $t: ${seconds}s, ${execs:-?} executions, ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs"
    if [ $rc -ne 0 ]; then
        echo "run-fuzz: $t: failed (exit $rc); input kept in $artifacts" >&2
        grep -E '^\*\*\*|ERROR|SUMMARY|^    ' "$work/$t-fuzz.log" | head -20 >&2
    fi
    return $rc
}

pids=() names=()
for entry in $targets; do
    name=${entry%%:*}
    kind=load
    [ "$entry" != "$name" ] && kind=${entry#*:}
    fuzz_one "$name" "$kind" &
    pids+=($!)
    names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "run-fuzz: ${names[$i]} failed" >&2; status=1; }
done
exit $status
