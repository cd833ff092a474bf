#!/usr/bin/env bash
# The real program under a bare X server (1920x1080, no window manager)
# playing a GIF of four plain frames of 400 ms that loops for ever: each
# frame's view is found on the screen, one pixel of the picture is watched,
# its colours follow the frames' order, and a loop (one colour back to the
# same colour) lasts the delays' sum, 1600 ms, within 20 %: the median of the
# loops seen, so that one late grab on a busy machine does not decide.
# Usage: e2e_playback.sh PROGRAM RENDERER PROBE
set -uo pipefail
app=$1 renderer=$2 probe=$3

. "$(dirname "$0")/../support/bare_x.sh" xdotool

gif="$work/moving.gif"
"$probe" moving "$gif" || fail "the probe could not write the GIF"
for k in 0 1 2 3; do
  "$renderer" --frame "$k" --view 64x64 "$gif" "$work/frame$k.png" >/dev/null ||
    fail "the renderer could not render frame $k"
done

cd "$work"
"$app" "$gif" >"$work/app.log" 2>&1 &
apid=$!
until_ok 30 find_window || no_window "no main window"

# Where the picture is: any frame's view, pixel for pixel.
found=""
look() {
  "$probe" grab "$work/screen.png" || return 1
  for k in 0 1 2 3; do
    found=$("$probe" find "$work/screen.png" "$work/frame$k.png") && return 0
  done
  return 1
}
until_ok 30 look || fail "no frame's view on the screen"
read -r fx fy <<<"$found"

# Each frame's colour at the watched pixel, as the renderer makes it.
colours=()
for k in 0 1 2 3; do
  colours+=("$("$probe" pixel "$work/frame$k.png" 32 32)") || fail "no colour for frame $k"
done
[ "${#colours[@]}" -eq 4 ] || fail "no colours for the frames"

"$probe" watch $((fx + 32)) $((fy + 32)) 9000 >"$work/watch.txt" || fail "the probe could not watch the screen"

python3 - "$work/watch.txt" "${colours[@]}" <<'EOF' || fail "$(cat "$work/watch.txt" | tr '\n' ' ')"
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
colours = sys.argv[2:]
seen = [(int(t), colours.index(c)) for t, c in lines if c in colours]
others = [c for _, c in lines if c not in colours]
if others:
    sys.exit('not a frame\'s colour: %s' % ' '.join(sorted(set(others))))
# The frames in order, round the loop; none skipped at 400 ms a frame.
for (_, a), (_, b) in zip(seen, seen[1:]):
    if b != (a + 1) % 4:
        sys.exit('frame %d after frame %d' % (b, a))
starts = [t for t, k in seen[1:] if k == seen[1][1]]  # the first change seen is a whole frame's start
loops = sorted(b - a for a, b in zip(starts, starts[1:]))
if len(loops) < 2:
    sys.exit('fewer than two whole loops seen')
median = loops[len(loops) // 2]
print('loops (ms):', loops, 'median', median)
if abs(median - 1600) > 320:
    sys.exit('a loop lasted %d ms, not 1600 within 20 %%' % median)
EOF

kill "$apid"; wait "$apid" 2>/dev/null; apid=""
echo "ok: four frames in order, a loop in $(grep -c . "$work/watch.txt") changes watched"
