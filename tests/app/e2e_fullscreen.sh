#!/usr/bin/env bash
# Full screen and back under a window manager (openbox): F11 then Esc, and
# F11 twice, give back the window the user had: the frame's place, the
# client's size, the title bar and the maximised state, also after the window
# was moved by hand, and when it was maximised. Each return is compared with
# the window before the first full screen of its kind, so that a move after a
# return shows in the next one.
# Usage: e2e_fullscreen.sh PROGRAM RENDERER PICTURE
set -uo pipefail
app=$1 renderer=$2 source=$3

. "$(dirname "$0")/../support/bare_x.sh" xdotool openbox xprop xwininfo xmessage
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
trap '[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null; cleanup' EXIT
start_wm

# A picture of 508x279: the view of another one.
picture=$work/p508.png
"$renderer" --view 508x279 "$source" "$picture" >/dev/null || fail "the renderer failed"
cd "$work"
"$app" "$picture" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"
until_ok 30 bash -c "xdotool getwindowname $win | grep -q '(508x279)'" || fail "the picture did not open"

# The window as the user sees it: the frame's left and top, the client's
# width and height, the title bar's height and 1 when maximised.
window() {
  local info x y w h l r t b state max=0
  info=$(xwininfo -id "$win") || return 1
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
  h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
  [ -n "${t:-}" ] || return 1
  state=$(xprop -id "$win" _NET_WM_STATE)
  grep -q _NET_WM_STATE_MAXIMIZED_VERT <<<"$state" && max=1
  echo "$((x - l)) $((y - t)) $w $h $t $max"
}
# Each number within 2 px, the same maximised state.
near() {
  local -a a=($1) b=($2)
  local i d
  for i in 0 1 2 3 4; do
    d=$((a[i] - b[i]))
    [ "${d#-}" -le 2 ] || return 1
  done
  [ "${a[5]}" = "${b[5]}" ]
}
is_full() { local -a g=($(window)); [ "${g[2]:-}" = 1920 ] && [ "${g[3]:-}" = 1080 ]; }
back_as() { near "$(window)" "$1"; }

# Full screen by F11 and back by $2 (Escape or F11): the window is $1 again.
round_trip() {
  local before=$1 leave=$2 what=$3
  xdotool windowfocus --sync "$win"
  xdotool key F11
  until_ok 20 is_full || fail "$what: no full screen ($(window))"
  xdotool key "$leave"
  until_ok 20 back_as "$before" ||
    fail "$what: the window came back as '$(window)', it was '$before' (frame x y, client w h, title bar, maximised)"
}

# The title bar of the window: a point on it, away from its buttons.
title_bar() {
  local -a g=($(window))
  tx=$((g[0] + g[2] / 3)) ty=$((g[1] + g[4] / 2))
}

until_ok 20 window || fail "no frame from the window manager"
# The window was shown before its frame was known: the sizing rule's outer
# size (560x399 for this picture) once the frame is there.
rule_sized() {
  local -a g=($(window))
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
  [ "${g[2]:-}" = $((560 - l - r)) ] && [ "${g[3]:-}" = $((399 - t - b)) ]
}
until_ok 20 rule_sized || fail "not sized by the rule with its frame: $(window)"
first=$(window)
round_trip "$first" Escape "F11, Esc"
round_trip "$first" F11 "F11, F11"

# Moved by hand: the title bar dragged.
title_bar
xdotool mousemove --sync "$tx" "$ty" mousedown 1
xdotool mousemove --sync $((tx + 150)) $((ty + 60))
xdotool mousemove --sync $((tx + 300)) $((ty + 120)) mouseup 1
moved_away() { ! near "$(window)" "$first"; }
until_ok 20 moved_away || fail "the drag did not move the window ($(window))"
moved=$(window)
round_trip "$moved" Escape "moved by hand, F11, Esc"
round_trip "$moved" F11 "moved by hand, F11, F11"

# Maximised (a double click on the title bar): it comes back maximised.
title_bar
xdotool mousemove --sync "$tx" "$ty" click --repeat 2 --delay 80 1
until_ok 20 bash -c "xprop -id $win _NET_WM_STATE | grep -q MAXIMIZED_VERT" || fail "no maximised window"
until_ok 20 bash -c "[ \"\$(xwininfo -id $win | awk '/^ *Width:/ { print \$NF }')\" -gt 1000 ]" || fail "not maximised"
maximised=$(window)
round_trip "$maximised" Escape "maximised, F11, Esc"
round_trip "$maximised" F11 "maximised, F11, F11"

exit_by_menu
echo "ok: full screen and back, moved by hand and maximised, under openbox"
