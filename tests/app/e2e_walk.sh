#!/usr/bin/env bash
# The real program under a bare X server (1920x1080, no window manager): a
# folder walked with the keys and the mouse's back and forward buttons, the
# caption and the pixels on screen checked against the headless renderer's
# view of each picture, and the ends, where nothing changes.
# Usage: e2e_walk.sh PROGRAM RENDERER PROBE DATA BITNESS
set -uo pipefail
app=$1 renderer=$2 probe=$3 data=$4 bits=$5

. "$(dirname "$0")/../support/bare_x.sh" xdotool

# The walk's order: numbers by value, letter case ignored; hidden files and
# other extensions are not pictures of the walk.
folder="$work/folder"
mkdir "$folder"
cp "$data/jpeg/valid/exif-orientation_Portrait_1.jpg" "$folder/shot1.jpg"
cp "$data/jpeg/valid/jpg-cmyk-2.jpg" "$folder/shot2.jpg"
cp "$data/png/valid/basn2c16.png" "$folder/Shot10.png"
cp "$data/png/valid/basn2c08.png" "$folder/.shot0.png"
echo "not a picture" >"$folder/shot3.txt"

declare -A size
for name in shot1.jpg shot2.jpg Shot10.png; do
  read -r pw ph < <("$probe" size "$folder/$name") || fail "the probe could not read $name"
  size[$name]="${pw}x$ph"
  # The viewport at 100 % within the screen less 200 each way.
  vw=$(( pw < 1720 ? pw : 1720 )) vh=$(( ph < 880 ? ph : 880 ))
  "$renderer" --view "${vw}x$vh" "$folder/$name" "$work/$name.view.png" >/dev/null ||
    fail "the renderer could not render $name"
done

cd "$work"
"$app" "$folder/shot2.jpg" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"

caption_is() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }
found=""
look() { "$probe" grab "$work/screen.png" && found=$("$probe" find "$work/screen.png" "$1"); }
# The caption of the picture and its view, pixel for pixel, at the image
# control's place in the window (no frame without a window manager).
shows() {  # shows NAME WHAT
  local title="PelmoraAmber($bits) $1 (${size[$1]}) 【画像ﾄﾞﾗｯｸﾞで移動】"
  until_ok 30 caption_is "$title" || fail "$2: caption '$(xdotool getwindowname "$win")', wanted '$title'"
  until_ok 20 look "$work/$1.view.png" || {
    cp "$work/screen.png" "${TMPDIR:-/tmp}/pelmora-e2e-walk-screen.png" 2>/dev/null
    fail "$2: the view of $1 is not on the screen (kept in ${TMPDIR:-/tmp}/pelmora-e2e-walk-screen.png)"
  }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  read -r fx fy <<<"$found"
  [ "$fx" -eq $((X + 6)) ] && [ "$fy" -ge $((Y + 56)) ] && [ "$fy" -le $((Y + 96)) ] ||
    fail "$2: view of $1 at $fx,$fy, window at $X,$Y"
}
key() { xdotool windowfocus --sync "$win"; xdotool key --clearmodifiers "$1"; }
button() {  # over the picture
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove --sync $((X + 20)) $((Y + 80))
  xdotool click "$1"
}
# At an end the key changes nothing: the caption stays, and once the note
# has gone by itself the same view is on screen.
stays() {  # stays NAME WHAT
  sleep 0.5
  shows "$1" "$2"
}

shows shot2.jpg "start"
key Next;      shows Shot10.png "PageDown"
key space;     stays Shot10.png "Space at the last"
key Prior;     shows shot2.jpg "PageUp"
key BackSpace; shows shot1.jpg "BackSpace"
key Home;      stays shot1.jpg "Home at the first"
key End;       shows Shot10.png "End"
button 8;      shows shot2.jpg "mouse back"
button 9;      shows Shot10.png "mouse forward"
key Home;      shows shot1.jpg "Home"
key space;     shows shot2.jpg "Space"

kill "$apid"; wait "$apid" 2>/dev/null; apid=""
echo "ok: walked shot1.jpg, shot2.jpg, Shot10.png with the keys and the mouse buttons"
