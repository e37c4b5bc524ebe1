#!/usr/bin/env bash
# A file manager's thumbnails of XWD files, from the installed package: the
# freedesktop thumbnail service (tumblerd) on a session bus of its own runs
# the package's .thumbnailer entry for a dump named .xwd and for one with no
# extension, known by the package's MIME magic. Each thumbnail must be what
# `xwdhost load --size 128` makes; a broken dump gets none. Bounded in time:
# every wait gives up after a limit.
#
# usage: thumbnailer_check.sh   (with the package installed; XDG_DATA_DIRS
#        and PATH may point elsewhere first)
set -euo pipefail
for tool in tumblerd gdbus gio dbus-run-session pngtopnm python3 md5sum; do
    [ "$tool" = tumblerd ] && continue
    command -v "$tool" >/dev/null || { echo "FAIL: missing tool $tool"; exit 1; }
done
tumblerd=
for c in /usr/lib/*/tumbler-1/tumblerd /usr/libexec/tumbler-1/tumblerd; do
    [ -x "$c" ] && tumblerd=$c && break
done
[ -n "$tumblerd" ] || { echo "FAIL: no tumblerd (Debian package tumbler)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A user of our own: no cache, configuration or runtime folder of the machine's.
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

failures=0
check() { # what, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# A picture larger than the thumbnail each way, as an X11 dump; the same
# bytes without an extension, as `xwd -root > screen` leaves them; a dump
# cut in its pixels.
python3 - "$work/picture.ppm" <<'PY'
import sys
w, h = 400, 300
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes((x * 255 // (w - 1), y * 255 // (h - 1), (x ^ y) & 255))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rows)
PY
xwdhost save -q "$work/picture.ppm" "$work/shot.xwd"
cp "$work/shot.xwd" "$work/screen"
head -c 20000 "$work/shot.xwd" > "$work/broken.xwd"

mime=$(gio info -a standard::content-type "$work/screen" | sed -n 's/^ *standard::content-type: //p')
check "GIO knows the dump without an extension by its magic ($mime)" test "$mime" = image/x-xwindowdump

# The entry's command as the service runs it: in place into a file that
# exists, empty, and is held open by the reader.
entry=
IFS=: read -r -a data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for d in "${data_dirs[@]}"; do
    if [ -z "$entry" ] && [ -f "$d/thumbnailers/xwdfilter.thumbnailer" ]; then entry=$d/thumbnailers/xwdfilter.thumbnailer; fi
done
check "the .thumbnailer entry is installed" test -n "$entry"
[ -n "$entry" ] || entry=/dev/null
exec_line=$(sed -n 's/^Exec=//p' "$entry")
run_entry() { # IN OUT SIZE: the Exec line with its fields filled in
    local args=() a
    read -r -a args <<<"$exec_line"
    for a in "${!args[@]}"; do
        case ${args[$a]} in %i) args[$a]=$1 ;; %o) args[$a]=$2 ;; %s) args[$a]=$3 ;; esac
    done
    "${args[@]}"
}
: > "$work/held.png"
exec 7<"$work/held.png"
check "the entry's command writes the thumbnail into the file held open" \
    bash -c "$(declare -f run_entry); exec_line='$exec_line'; run_entry '$work/shot.xwd' '$work/held.png' 128 &&
             cmp -s <(cat <&7) <(xwdhost load --size 128 '$work/shot.xwd' - --to png)"
exec 7<&-
: > "$work/bad.png"
check "the entry's command fails on a broken dump and leaves no picture" \
    bash -c "$(declare -f run_entry); exec_line='$exec_line'; ! run_entry '$work/broken.xwd' '$work/bad.png' 128 2>/dev/null && [ ! -s '$work/bad.png' ]"

# The service itself, through D-Bus as a file manager calls it.
cat > "$work/session.sh" <<'SH'
set -u
work=$1 tumblerd=$2 mime=$3
"$tumblerd" > "$work/tumblerd.log" 2>&1 &
tpid=$!
mpid=
trap 'kill $tpid $mpid 2>/dev/null; wait 2>/dev/null' EXIT
# The service up before anything names it, or the bus would start another.
owned=
for _ in $(seq 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.thumbnails.Thumbnailer1 2>/dev/null |
        grep -q true; then owned=1; break; fi
    sleep 0.1
done
[ -n "$owned" ] || { echo "tumblerd took no name within 10 s"; exit 1; }
# The service sends its signals to the caller alone: a monitor sees them.
stdbuf -oL dbus-monitor --session "type='signal',interface='org.freedesktop.thumbnails.Thumbnailer1'" \
    > "$work/monitor.log" 2>&1 &
mpid=$!
for _ in $(seq 50); do
    grep -q 'member=NameAcquired\|NameLost' "$work/monitor.log" && break
    sleep 0.1
done
uris="['file://$work/shot.xwd', 'file://$work/screen', 'file://$work/broken.xwd']"
hints="['image/x-xwindowdump', '$mime', 'image/x-xwindowdump']"
gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
    --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
    --method org.freedesktop.thumbnails.Thumbnailer1.Queue "$uris" "$hints" normal default 0 >/dev/null || exit 1
# Finished comes once the request is done, thumbnails and errors alike.
for _ in $(seq 300); do
    # One line a signal, its arguments after its name.
    awk '/^signal /{if (l) print l; l=""; for (i = 1; i <= NF; i++) if ($i ~ /^member=/) l=$i; next}
         {l=l" "$0} END {if (l) print l}' "$work/monitor.log" > "$work/signals.log"
    grep -q '^member=Finished' "$work/signals.log" && exit 0
    sleep 0.1
done
echo "no Finished signal within 30 s"
exit 1
SH
check "tumblerd on a session bus takes the request and finishes it" \
    timeout 60 dbus-run-session -- bash "$work/session.sh" "$work" "$tumblerd" "$mime" 2>"$work/bus.log"

thumb() { echo "$XDG_CACHE_HOME/thumbnails/normal/$(printf '%s' "file://$1" | md5sum | cut -d' ' -f1).png"; }
xwdhost load --size 128 "$work/shot.xwd" - --to ppm > "$work/want.ppm"
for f in shot.xwd screen; do
    t=$(thumb "$work/$f")
    check "tumblerd made a thumbnail of $f" test -s "$t"
    check "the thumbnail of $f is xwdhost load --size 128's picture ($(sed -n 2p "$work/want.ppm"))" \
        bash -c "[ -s '$t' ] && cmp -s <(pngtopnm '$t' 2>/dev/null) '$work/want.ppm'"
done
check "tumblerd made no thumbnail of the broken dump" test ! -e "$(thumb "$work/broken.xwd")"
check "tumblerd reported the two thumbnails ready and the broken dump as an error" bash -c "
    grep '^member=Ready' '$work/signals.log' | grep -q '\"file://$work/shot.xwd\"' &&
    grep '^member=Ready' '$work/signals.log' | grep -q '\"file://$work/screen\"' &&
    grep '^member=Error' '$work/signals.log' | grep -q '\"file://$work/broken.xwd\"'"
if [ $failures -ne 0 ]; then
    echo "--- tumblerd:"; cat "$work/tumblerd.log" 2>/dev/null || true
    echo "--- signals:"; cat "$work/signals.log" 2>/dev/null || true
    echo "--- bus:"; cat "$work/bus.log" 2>/dev/null || true
fi
[ $failures -eq 0 ]
