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

. "$(dirname "$0")/../support/bare_x.sh" xdotool
# No desktop: Qt's own file dialog, the one the keys below are typed into.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME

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
until_ok 60 find_window || no_window "no main window"
[ "$(xdotool getwindowname "$win")" = "$title0" ] || fail "start caption: $(xdotool getwindowname "$win")"

xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+o
dialog=""
find_dialog() {
  dialog=$(xdotool search --onlyvisible --pid "$apid" --name . | grep -vx "$win" | head -n1)
  [ -n "$dialog" ]
}
until_ok 60 find_dialog || fail "Ctrl+O showed no dialog"
# The dialog takes keys only once its name box is up, later under load: the
# name is typed again (over what arrived) until the dialog takes it and goes.
dialog_gone() { ! xdotool search --onlyvisible --pid "$apid" --name . | grep -qx "$dialog"; }
enter_name() {
  dialog_gone && return 0
  xdotool windowfocus --sync "$dialog" || return 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$picture"
  xdotool key Return
  until_ok 10 dialog_gone
}
until_ok 120 enter_name || fail "the open dialog did not take the name"

caption_is() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }

# The view on screen, pixel for pixel, at the image control's place.
found=""
look() { "$probe" grab "$work/screen.png" && found=$("$probe" find "$work/screen.png" "$1"); }
view_shown() {  # view_shown VIEW.png WHAT
  until_ok 60 look "$1" || {
    cp "$work/screen.png" "${TMPDIR:-/tmp}/pelmora-e2e-screen.png" 2>/dev/null
    fail "$2: the rendered view is not on the screen (screen kept in ${TMPDIR:-/tmp}/pelmora-e2e-screen.png)"
  }
  read -r fx fy <<<"$found"
  [ "$fx" -eq $((ex + $(k 6))) ] && [ "$fy" -ge $((ey + $(k 56))) ] && [ "$fy" -le $((ey + $(k 96))) ] ||
    fail "$2: view found at $fx,$fy"
}

# After an open: the caption, the window at its start place (logical), moved
# left and up only as far as it takes to stay on the screen (no window
# manager: no frame), and the view.
opened_as() {  # opened_as NAME WHAT
  title="PelmoraAmber($bits) $1 (${pw}x${ph}) 【画像ﾄﾞﾗｯｸﾞで移動】"
  until_ok 60 caption_is "$title" ||
    fail "$2: caption '$(xdotool getwindowname "$win")', wanted '$title'"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  lw=$(awk -v n=$ww -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
  lh=$(awk -v n=$wh -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
  lsw=$(awk -v n=$sw -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
  lsh=$(awk -v n=$sh -v s=$scale 'BEGIN { printf "%d", n / s + 0.5 }')
  lx=$(( 197 + lw > lsw ? (lsw - lw > 0 ? lsw - lw : 0) : 197 ))
  ly=$(( 111 + lh > lsh ? (lsh - lh > 0 ? lsh - lh : 0) : 111 ))
  ex=$(k $lx) ey=$(k $ly)
  [ "$X,$Y,$WIDTH,$HEIGHT" = "$ex,$ey,$ww,$wh" ] ||
    fail "$2: window at $X,$Y size ${WIDTH}x$HEIGHT, wanted $ex,$ey ${ww}x$wh"
  view_shown "$work/view.png" "$2"
}

opened_as "$(basename "$picture")" "open dialog"
exit_by_menu
echo "ok at scale $scale: $title, window ${WIDTH}x$HEIGHT at $X,$Y, view ${vw}x$vh at $fx,$fy"

# Second start, the picture given by a relative name that is not UTF-8: the
# caption shows the odd byte as U+FFFD. With --timing, which changes nothing
# else, one line of times on stderr once the picture is whole.
ln -s "$picture" "$work/"$'caf\xe9.jpg'
QT_SCALE_FACTOR=$scale "$app" --timing $'caf\xe9.jpg' >"$work/app.log" 2>&1 &
apid=$!
until_ok 60 find_window || no_window "no main window after a start with a file"
opened_as "caf�.jpg" "argument"
timing='^timing: first-view-ms=[0-9]+(\.[0-9]+)? decode-end-ms=[0-9]+(\.[0-9]+)? on-screen-ms=[0-9]+(\.[0-9]+)?$'
until_ok 20 grep -Eq "$timing" "$work/app.log" || fail "--timing printed no times"
[ "$(grep -c '^timing:' "$work/app.log")" = 1 ] || fail "--timing printed more than one line"

if [ "$scale" = 1 ]; then
  # The + key (Shift and = on this keyboard) zooms to 110 %; a wheel notch
  # down at (55, 22) of the view comes back to 100 % about that point:
  # offset (55 - 50, 22 - 20).
  "$renderer" --ratio 110 "$picture" "$work/view110.png" >/dev/null ||
    fail "the renderer could not render at 110 %"
  "$renderer" --offset 5,2 "$picture" "$work/wheel.png" >/dev/null ||
    fail "the renderer could not render the offset"
  xdotool windowfocus --sync "$win"
  xdotool key --clearmodifiers plus
  view_shown "$work/view110.png" "+ key"
  xdotool mousemove --sync $((fx + 55)) $((fy + 22))
  xdotool click 5
  view_shown "$work/wheel.png" "wheel"
  # Without a window manager F11 changes nothing: the next zoom step still
  # sizes the window by the rule (90 %: a 1080x880 view, the window 1110x1000).
  "$renderer" --ratio 90 --offset 5,2 "$picture" "$work/view90.png" >/dev/null ||
    fail "the renderer could not render at 90 %"
  xdotool mousemove --sync 0 0
  # The keys are still with the window, also when the redraw showed its
  # progress dialog: both keys reach it, in order, so the new view proves
  # that F11 was taken first.
  has_keys() { [ "$(xdotool getwindowfocus)" = "$win" ]; }
  until_ok 20 has_keys || fail "after the wheel's redraw the keys are with window $(xdotool getwindowfocus), not $win"
  xdotool key --clearmodifiers F11 minus
  view_shown "$work/view90.png" "- key after F11"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "${WIDTH}x$HEIGHT" = 1110x1000 ] || fail "F11 without a window manager: window ${WIDTH}x$HEIGHT"
fi
exit_by_menu
echo "ok at scale $scale: started with a file"

if [ "$scale" = 1 ]; then
  # A large baseline JPEG shows its first view before its last row is
  # decoded; that view stays, and it is the renderer's view of the whole
  # picture, pixel for pixel.
  "$renderer" --ratio 1000 --view 8000x6000 "$picture" "$work/big.jpg" >/dev/null ||
    fail "the renderer could not write a large JPEG"
  pw=8000 ph=6000 vw=1720 vh=880 ww=1750 wh=1000
  "$renderer" --view "${vw}x$vh" "$work/big.jpg" "$work/view.png" >/dev/null ||
    fail "the renderer could not render the large JPEG"
  QT_SCALE_FACTOR=$scale "$app" --timing "$work/big.jpg" >"$work/app.log" 2>&1 &
  apid=$!
  until_ok 60 find_window || no_window "no main window after a start with a large file"
  opened_as "big.jpg" "large JPEG"
  until_ok 60 grep -Eq "$timing" "$work/app.log" || fail "--timing printed no times for the large JPEG"
  look "$work/view.png" || fail "large JPEG: the view changed after its first paint"
  exit_by_menu
  echo "ok: large JPEG, $(grep '^timing:' "$work/app.log")"
fi
