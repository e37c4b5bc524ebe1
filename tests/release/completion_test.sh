#!/usr/bin/env bash
# The completion offers the commands, each command's options and the values
# of the options that take a fixed set; file names where files go.
# The types of load's --to are the command line's own, from its list of kinds.
# usage: completion_test.sh COMPLETION KINDS.DEF
set -u
kinds=$(sed -n 's/^XWD_WRITES(\([a-z0-9]*\),.*/\1/p' "$2" | sort | tr '\n' ' ' | sed 's/ $//')
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && touch a.xwd b.png c.xwd.gz && mkdir sub
fail=0

# complete LINE: the words offered at the end of LINE
complete_line() {
    COMP_LINE=$1 COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _xwdhost xwdhost "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() { # LINE EXPECTED
    local got
    got=$(complete_line "$1")
    if [ "$got" = "$2" ]; then
        echo "ok: '$1' -> $got"
    else
        echo "FAIL: '$1' -> '$got', expected '$2'"
        fail=1
    fi
}

expect "xwdhost " "--help --verbose --version -v info load save"
expect "xwdhost l" "load"
[ -n "$kinds" ] || { echo "FAIL: no kinds in $2"; fail=1; }
expect "xwdhost load --to " "$kinds"
expect "xwdhost save --to " "xwd"
expect "xwdhost save --format " "x10 x11"
expect "xwdhost save --depth " "1 32 4 8"
expect "xwdhost save --format x10 --depth " "1 4 8"
expect "xwdhost info --" "--help --json --verbose"
expect "xwdhost load -j 4 a.xwd " "a.xwd b.png c.xwd.gz sub"
expect "xwdhost load --f" "--fill --force"
expect "xwdhost load --p" "--partial"
expect "xwdhost load --partial --fill " "#000000 #ffffff"
expect "xwdhost load --partial --fill #000000 " "a.xwd c.xwd.gz sub"
expect "xwdhost load --t" "--threads --to"
expect "xwdhost load --s" "--size"
expect "xwdhost load --i" "--in-place"
expect "xwdhost load --size " "1024 128 256 512"
expect "xwdhost load --size 128 a.xwd " "a.xwd b.png c.xwd.gz sub"
expect "xwdhost save --b" "--background --bottom-up"
expect "xwdhost info " "a.xwd c.xwd.gz sub"
expect "xwdhost load " "a.xwd c.xwd.gz sub"
expect "xwdhost load a.xwd " "a.xwd b.png c.xwd.gz sub"
expect "xwdhost load -o " "sub"
exit $fail
