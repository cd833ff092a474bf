#!/usr/bin/env bash
# Clipin from another program under a bare X server (no window manager):
# xclip holds the clipboard with one encoded picture, the Clipin button is
# clicked, and the caption and message boxes tell what the program did.
# Pictures cut short and one over the pixel limit must be refused quickly
# with a message, the caption unchanged; whole ones are taken. Last, Clipout
# then Clipin takes the program's own picture back.
# Usage: e2e_clipboard.sh PROGRAM FIXTURES BITNESS
set -uo pipefail
app=$1 fixtures=$2 bits=$3

. "$(dirname "$0")/../support/bare_x.sh" xdotool xclip

"$fixtures" "$work" || fail "could not write the test pictures"

cd "$work"
"$app" >"$work/app.log" 2>&1 &
apid=$!
until_ok 60 find_window || no_window "no main window"
# With no window manager the window keeps its laid-out height: 261 plus the menu bar.
eval "$(xdotool getwindowgeometry --shell "$win")"
bar_y=$(( HEIGHT - 261 + 13 ))
clipin_x=71 clipout_x=117 # centres of the buttons on the upper tool bar

# Message boxes are counted, not closed: each refusal adds one.
boxes() { xdotool search --onlyvisible --pid "$apid" --name '^確認$' | wc -l; }
more_boxes_than() { [ "$(boxes)" -gt "$1" ]; }
caption() { xdotool getwindowname "$win"; }
caption_is() { [ "$(caption)" = "$1" ]; }
click() { xdotool mousemove --window "$win" "$1" "$bar_y" click 1; }

# Offers FILE as TYPE from xclip, which keeps running until it is stopped.
offer() {
  [ -n "$cpid" ] && { kill "$cpid" 2>/dev/null; wait "$cpid" 2>/dev/null; }
  xclip -quiet -selection clipboard -t "$2" -i "$1" 2>/dev/null &
  cpid=$!
  until_ok 30 bash -c "xclip -selection clipboard -o -t TARGETS | grep -qx '$2'" || fail "xclip does not offer $2"
}

# A refusal: a message box soon, the caption as it was.
refused() {
  local file=$1 type=$2 before shown
  before=$(caption) shown=$(boxes)
  offer "$file" "$type"
  local start=$SECONDS
  click $clipin_x
  until_ok 60 more_boxes_than "$shown" || fail "$file as $type: no message (caption now '$(caption)')"
  local took=$((SECONDS - start))
  # Room for a busy machine twice as slow; decoding the picture would take far longer.
  [ "$took" -le 30 ] || fail "$file as $type: the message took $took s"
  caption_is "$before" || fail "$file as $type: caption changed to '$(caption)'"
  echo "ok: $file as $type refused in ${took} s"
}

taken() {
  local file=$1 type=$2 want="PelmoraAmber($bits) Clipboard ($3) 【ドラッグで移動】"
  local shown
  shown=$(boxes)
  offer "$file" "$type"
  click $clipin_x
  until_ok 30 caption_is "$want" || fail "$file as $type: caption '$(caption)', wanted '$want'"
  more_boxes_than "$shown" && fail "$file as $type: a message box"
  echo "ok: $file as $type taken"
}

refused cut.bmp image/bmp
refused cut.jpg image/jpeg
refused huge.png image/png
taken whole.bmp image/bmp 120x90
taken whole.png image/png 100x75
refused cut.bmp image/bmp # a refusal after a picture keeps that picture's caption

# The program's own picture comes back through Qt's image: zoomed in first
# (the ＋ button), the view it takes back is larger than the picture.
kill "$cpid" 2>/dev/null; wait "$cpid" 2>/dev/null; cpid=""
xdotool mousemove --window "$win" 10 $((bar_y + 26)) click 1
# A Clipout that arrives while the zoom still redraws is refused; it is
# clicked again until the clipboard (empty since its owner went) offers a PNG.
offer_png() {
  click $clipout_x
  until_ok 5 bash -c "xclip -selection clipboard -o -t TARGETS | grep -qx image/png"
}
until_ok 60 offer_png || fail "Clipout offered no PNG"
shown=$(boxes)
click $clipin_x
own() { case "$(caption)" in "PelmoraAmber($bits) Clipboard (100x75)"*) return 1 ;;
                            "PelmoraAmber($bits) Clipboard ("*) return 0 ;; *) return 1 ;; esac; }
until_ok 30 own || fail "Clipout then Clipin: caption '$(caption)'"
more_boxes_than "$shown" && fail "Clipout then Clipin: a message box"
echo "ok: Clipout then Clipin: $(caption)"
