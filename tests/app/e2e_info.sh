#!/usr/bin/env bash
# The real program on a bare X server, driven with xdotool: I puts the facts
# panel over the view, and I again gives back exactly the window as before.
# Usage: e2e_info.sh PROGRAM RENDERER PROBE PICTURE
set -uo pipefail
app=$1 renderer=$2 probe=$3 picture=$4

. "$(dirname "$0")/../support/bare_x.sh" xdotool xwininfo

cd "$work"
"$app" "$picture" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"
name=$(basename "$picture")
until_ok 30 bash -c "xdotool getwindowname $win | grep -qF '$name'" || fail "the picture did not open"

# The client window as the screen shows it.
shot() {
  local info x y w h
  info=$(xwininfo -id "$win")
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
  h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
  "$probe" grab "$1" "$x" "$y" "$w" "$h"
}
# The first view is on the screen: the window is as the open leaves it.
view_shown() { "$probe" grab "$work/screen.png" && "$probe" find "$work/screen.png" "$work/want.png"; }
same_as_before() { shot "$work/now.png" && cmp -s "$work/now.png" "$work/before.png"; }
changed() { shot "$work/now.png" && ! cmp -s "$work/now.png" "$work/before.png"; }

xdotool windowfocus --sync "$win"
"$renderer" "$picture" "$work/want.png" >/dev/null || fail "the renderer failed"
until_ok 30 view_shown || fail "the view is not on the screen"
shot "$work/before.png" || fail "no shot of the window"
xdotool key --clearmodifiers i
until_ok 30 changed || fail "I did not change the window"
xdotool key --clearmodifiers i
until_ok 30 same_as_before || {
  cp "$work/now.png" "${TMPDIR:-/tmp}/pelmora-e2e-info.png" 2>/dev/null
  fail "I again did not give back the window as before (kept in ${TMPDIR:-/tmp}/pelmora-e2e-info.png)"
}
exit_by_menu
echo "ok"
