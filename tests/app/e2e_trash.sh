#!/usr/bin/env bash
# The real program under a bare X server with a fresh HOME: Delete moves the
# shown picture to the home trash (with its info file) and shows the next,
# Ctrl+Z brings it back with its bytes and time, Shift+Delete asks and Escape
# keeps the file, R turns a JPEG file and Ctrl+Z gives its bytes back.
# Usage: e2e_trash.sh PROGRAM PROBE DATA BITNESS
set -uo pipefail
app=$1 probe=$2 data=$3 bits=$4

. "$(dirname "$0")/../support/bare_x.sh" xdotool

export HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
folder="$work/folder"
mkdir "$folder"
cp "$data/jpeg/valid/exif-orientation_Portrait_1.jpg" "$folder/a.jpg"
cp "$data/png/valid/basn2c08.png" "$folder/b.png"
cp "$data/png/valid/basn2c16.png" "$folder/c.png"
touch -d '2001-02-03 04:05:06' "$folder/b.png"
cp -p "$folder/b.png" "$work/b.orig"
cp -p "$folder/a.jpg" "$work/a.orig"
declare -A size
for name in a.jpg b.png c.png; do
  read -r pw ph < <("$probe" size "$folder/$name") || fail "the probe could not read $name"
  size[$name]="${pw}x$ph"
done

cd "$work"
"$app" "$folder/b.png" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"

caption_is() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }
shows() {  # shows NAME SIZE WHAT
  local title="PelmoraAmber($bits) $1 ($2) 【画像ﾄﾞﾗｯｸﾞで移動】"
  until_ok 30 caption_is "$title" || fail "$3: caption '$(xdotool getwindowname "$win")', wanted '$title'"
}
key() { xdotool windowfocus --sync "$win"; xdotool key --clearmodifiers "$1"; }
trash="$HOME/.local/share/Trash"

shows b.png "${size[b.png]}" "start"
key Delete
shows c.png "${size[c.png]}" "Delete"
[ ! -e "$folder/b.png" ] || fail "b.png is still in its folder"
cmp -s "$trash/files/b.png" "$work/b.orig" || fail "b.png is not in the trash whole"
info=$(cat "$trash/info/b.png.trashinfo") || fail "no info file"
[[ "$info" =~ ^\[Trash\ Info\]$'\n'Path=${folder//\//\\/}/b\.png$'\n'DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
  fail "info file: $info"

key ctrl+z
shows b.png "${size[b.png]}" "Ctrl+Z"
cmp -s "$folder/b.png" "$work/b.orig" || fail "b.png came back changed"
[ "$(stat -c %Y "$folder/b.png")" = "$(stat -c %Y "$work/b.orig")" ] || fail "b.png came back with another time"
[ ! -e "$trash/info/b.png.trashinfo" ] || fail "the info file stayed"

before=$(popups)
key shift+Delete
until_ok 20 more_popups_than "$before" || fail "Shift+Delete asked nothing"
xdotool key Escape
until_ok 20 bash -c "! { [ \$(xdotool search --onlyvisible --pid $apid --class . | grep -cvx $win) -gt $before ]; }" ||
  fail "the question stayed after Escape"
[ -e "$folder/b.png" ] || fail "Escape deleted b.png"
shows b.png "${size[b.png]}" "Escape"

key Prior
shows a.jpg "${size[a.jpg]}" "PageUp"
key r
read -r w h <<<"${size[a.jpg]//x/ }"
shows a.jpg "${h}x$w" "R"
until_ok 20 bash -c "! cmp -s '$folder/a.jpg' '$work/a.orig'" || fail "R left the JPEG file as it was"
key ctrl+z
shows a.jpg "${size[a.jpg]}" "Ctrl+Z after R"
until_ok 20 cmp -s "$folder/a.jpg" "$work/a.orig" || fail "Ctrl+Z did not give the JPEG's bytes back"
# The file work runs in order: by now a deletion after the Escape would be done.
cmp -s "$folder/b.png" "$work/b.orig" || fail "b.png changed after the Escape"

kill "$apid"; wait "$apid" 2>/dev/null; apid=""
echo "ok: trash, undo, a question kept by Escape and a lossless turn undone under X"
