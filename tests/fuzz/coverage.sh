#!/usr/bin/env bash
# Line coverage of the module's own sources (filter/ xwd/ reader/ writer/)
# that a fuzz corpus reaches: runs the targets of a coverage tree
# (XWD_FUZZ=coverage; ./project.sh coverage) over the corpus, the seeds and
# the regressions, merges the profiles and prints llvm-cov's report.
#
# usage: coverage.sh --bin DIR --work DIR [--targets "NAME:SEEDS ..."]
#   DIR of --bin: the coverage tree's tests/fuzz
#   DIR of --work: the fuzz test's work folder, holding corpus/TARGET
#   --targets: as for run-fuzz.sh (default: all of them)
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin= work=
targets="info:load load:load save:save merge:none convert:none hostload:load"
while [ $# -gt 0 ]; do
    case $1 in
    --bin) bin=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    *) echo "coverage: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$bin" ] && [ -n "$work" ] || { echo "coverage: --bin and --work are needed" >&2; exit 2; }
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
out=$work/coverage
rm -rf "$out"
mkdir -p "$out"
objects=()
for entry in $targets; do
    t=${entry%%:*}
    kind=load
    [ "$entry" != "$t" ] && kind=${entry#*:}
    dirs=("$here/regressions/$t")
    [ "$kind" != none ] && dirs+=("$here/seeds/$kind")
    [ -d "$work/corpus/$t" ] && dirs+=("$work/corpus/$t")
    LLVM_PROFILE_FILE="$out/$t.profraw" "$bin/fuzz_${t}_cov" "${dirs[@]}" 2>/dev/null | tail -1 |
        sed "s/^/coverage: $t: /"
    # llvm-cov takes the first binary bare, the others after -object.
    [ ${#objects[@]} -eq 0 ] && objects=("$bin/fuzz_${t}_cov") || objects+=(-object "$bin/fuzz_${t}_cov")
done
"$profdata" merge -sparse "$out"/*.profraw -o "$out/all.profdata" || exit 1
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" \
    "$root/common" "$root/filter" "$root/xwd" "$root/reader" "$root/writer"
