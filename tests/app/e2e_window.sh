#!/usr/bin/env bash
# The real program under X with a window manager (openbox), driven with
# xdotool: a fast burst of wheel notches ends at the view the renderer makes
# of where all of them lead; full screen (F11) fills the screen with the view
# and keeps the window through a zoom step, Esc brings back the sizing rule;
# a window sized by hand gets a view of its client area.
# Usage: e2e_window.sh PROGRAM RENDERER PROBE PICTURE
set -uo pipefail
app=$1 renderer=$2 probe=$3 picture=$4

. "$(dirname "$0")/../support/bare_x.sh" xdotool openbox xprop xwininfo xmessage
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
trap '[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null; cleanup' EXIT
start_wm

cd "$work"
"$app" "$picture" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"
until_ok 30 bash -c "xdotool getwindowname $win | grep -q '(1200x1800)'" || fail "the picture did not open"

found=""
look() { "$probe" grab "$work/screen.png" && found=$("$probe" find "$work/screen.png" "$1"); }
# view_shown RENDERER-ARGS... -- WHAT: the renderer's view is on the screen.
view_shown() {
  local what=${*: -1}
  "$renderer" "${@:1:$#-1}" "$picture" "$work/want.png" >/dev/null || fail "$what: the renderer failed"
  until_ok 30 look "$work/want.png" || {
    cp "$work/screen.png" "${TMPDIR:-/tmp}/pelmora-e2e-window.png" 2>/dev/null
    fail "$what: the rendered view is not on the screen (kept in ${TMPDIR:-/tmp}/pelmora-e2e-window.png)"
  }
  read -r fx fy <<<"$found"
}
# The client window's place and size on the screen (inside the frame).
geometry() {
  local info
  info=$(xwininfo -id "$win")
  X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  WIDTH=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
  HEIGHT=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
}
size_is() { geometry; [ "${WIDTH}x$HEIGHT" = "$1" ]; }

# At the screen's corner, so that the window grows to 200 % without being
# moved back onto the screen under the still pointer.
xdotool windowmove --sync "$win" 0 0
view_shown "open"
geometry
# Where Image1 lies in the client window: 6 across, the tool bars and the
# menu bar down.
top=$((fy - Y))
[ "$((fx - X))" -eq 6 ] || fail "view at $fx,$fy in a window at $X,$Y"

# Ten notches 15 ms apart at (55, 22) of the view: 200 %, the point under the
# pointer kept: offset (trunc(55/2 - 55), trunc(22/2 - 22)).
xdotool mousemove --sync $((fx + 55)) $((fy + 22))
xdotool click --repeat 10 --delay 15 4
view_shown --ratio 200 --offset -27,-11 "wheel burst"
xdotool mousemove --sync 5 5

# Full screen: the whole screen is the client area, the view fills it below
# the tool bars; a zoom step keeps the window.
xdotool windowfocus --sync "$win"
xdotool key F11
until_ok 20 size_is 1920x1080 || fail "F11: no full screen"
full="--view $((1920 - 6))x$((1080 - top))"
view_shown --ratio 200 --offset -27,-11 $full "full screen"
xdotool key minus
view_shown --ratio 190 --offset -27,-11 $full "a zoom step in full screen"
size_is 1920x1080 || fail "the zoom step changed the full-screen window: ${WIDTH}x$HEIGHT"

# Esc: a normal window again, sized by the rule for 190 %.
xdotool key Escape
until_ok 20 bash -c "! xwininfo -id $win | grep -q 'Width: 1920'" || fail "Esc: still full screen"
view_shown --ratio 190 --offset -27,-11 "back from full screen"

# Sized by hand: the view takes the new client area.
xdotool windowsize --sync "$win" 900 700
view_shown --ratio 190 --offset -27,-11 --view $((900 - 6))x$((700 - top)) "sized by hand"

exit_by_menu
echo "ok: wheel burst, full screen, sized by hand under openbox"
