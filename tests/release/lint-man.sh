#!/usr/bin/env bash
# The man page must pass mandoc's lint and groff's warnings without a word.
# usage: lint-man.sh MANDOC PAGE
set -u
mandoc=$1 page=$2
out=$("$mandoc" -Tlint -Wwarning "$page" 2>&1); rc=$?
[ -n "$out" ] && echo "$out"
if command -v groff >/dev/null; then
    gout=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -n "$gout" ] && echo "groff: $gout"
    [ -z "$gout" ] || rc=1
fi
[ $rc -eq 0 ] && [ -z "$out" ]
