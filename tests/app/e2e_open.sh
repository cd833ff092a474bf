#!/usr/bin/env bash
# The real program under a bare X server (1920x1080, no window manager):
# Ctrl+O, the path typed into the file dialog, then the caption, the window's
# place and size, and the pixels on screen against the headless renderer's
# view of the same picture; last, exit from the menu.
# With SCALE (QT_SCALE_FACTOR, 1 by default) the sizes are device pixels:
# the limits of the sizing rules grow by the scale, the view does not.
# Usage: e2e_open.sh PROGRAM RENDERER PROBE PICTURE BITNESS [SCALE]
set -uo pipefail
app=$1 renderer=$2 probe=$3 picture=$4 bits=$5 scale=${6:-1}

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps-test.txt)"; exit 1; }
done

work=$(mktemp -d)
xpid="" apid=""
cleanup() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program output"; cat "$work/app.log" 2>/dev/null; exit 1; }

# Waits up to $1 seconds for a command to succeed.
until_ok() {
  local t=$1; shift
  local end=$((SECONDS + t))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.2
  done
}

# The server picks a free display itself.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
until_ok 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# Qt and the X libraries keep caches to the end of the process.
export ASAN_OPTIONS=detect_leaks=0

read -r pw ph < <("$probe" size "$picture") || fail "the probe could not read $picture"
# n times the scale, rounded half away from zero (device pixels of a length).
k() { awk -v n="$1" -v s="$scale" 'BEGIN { v = n * s; printf "%d", v < 0 ? -int(-v + 0.5) : int(v + 0.5) }'; }
# The viewport at 100 % within the screen less the scaled limits, and the window around it.
sw=1920 sh=1080
vw=$(( pw < sw - $(k 200) ? pw : sw - $(k 200) )) vh=$(( ph < sh - $(k 200) ? ph : sh - $(k 200) ))
ww=$(( vw <= $(k 560) ? $(k 560) : vw + $(k 30) )) wh=$(( vh + $(k 120) ))
"$renderer" --view "${vw}x$vh" "$picture" "$work/view.png" >/dev/null ||
  fail "the renderer could not render $picture"

cd "$work"
QT_SCALE_FACTOR=$scale "$app" >"$work/app.log" 2>&1 &
apid=$!
title0="PelmoraAmber($bits)  【画像ﾄﾞﾗｯｸﾞで移動】"
win=""
find_window() { win=$(xdotool search --onlyvisible --pid "$apid" --name '^PelmoraAmber' | head -n1); [ -n "$win" ]; }
until_ok 30 find_window || fail "no main window"
[ "$(xdotool getwindowname "$win")" = "$title0" ] || fail "start caption: $(xdotool getwindowname "$win")"

xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+o
dialog=""
find_dialog() {
  dialog=$(xdotool search --onlyvisible --pid "$apid" --name . | grep -vx "$win" | head -n1)
  [ -n "$dialog" ]
}
until_ok 20 find_dialog || fail "Ctrl+O showed no dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 5 "$picture"
xdotool key Return

title="PelmoraAmber($bits) $(basename "$picture") (${pw}x${ph}) 【画像ﾄﾞﾗｯｸﾞで移動】"
caption_is() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }
until_ok 30 caption_is "$title" ||
  fail "caption after open: '$(xdotool getwindowname "$win")', wanted '$title'"

# The window at its start place (logical), moved left and up only as far as
# it takes to stay on the screen. No window manager: no frame.
eval "$(xdotool getwindowgeometry --shell "$win")"
lw=$(awk -v n=$ww -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
lh=$(awk -v n=$wh -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
lsw=$(awk -v n=$sw -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
lsh=$(awk -v n=$sh -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
lx=$(( 197 + lw > lsw ? (lsw - lw > 0 ? lsw - lw : 0) : 197 ))
ly=$(( 111 + lh > lsh ? (lsh - lh > 0 ? lsh - lh : 0) : 111 ))
ex=$(k $lx) ey=$(k $ly)
[ "$X,$Y,$WIDTH,$HEIGHT" = "$ex,$ey,$ww,$wh" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT, wanted $ex,$ey ${ww}x$wh"

# The view on screen, pixel for pixel, at the image control's place.
found=""
look() { "$probe" grab "$work/screen.png" && found=$("$probe" find "$work/screen.png" "$work/view.png"); }
until_ok 20 look || { cp "$work/screen.png" "${TMPDIR:-/tmp}/pelmora-e2e-screen.png" 2>/dev/null; fail "the rendered view is not on the screen (screen kept in ${TMPDIR:-/tmp}/pelmora-e2e-screen.png)"; }
read -r fx fy <<<"$found"
[ "$fx" -eq $((ex + $(k 6))) ] && [ "$fy" -ge $((ey + $(k 56))) ] && [ "$fy" -le $((ey + $(k 96))) ] ||
  fail "view found at $fx,$fy"

# Exit through the menu: File, then Exit.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key x
until_ok 20 bash -c "! kill -0 $apid" || fail "the program did not end after the exit action"
wait "$apid"; rc=$?
apid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "ok at scale $scale: $title, window ${WIDTH}x$HEIGHT at $X,$Y, view ${vw}x$vh at $fx,$fy"
