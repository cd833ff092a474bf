#!/usr/bin/env bash
# The first view of a picture opened at start, as a user sees it: the real
# program on a bare X server (1920x1080), `--timing`, a fresh process for
# every open. Three baseline JPEGs (quality 90, 4:2:0) of the benchmarks'
# picture: 16x16, whose first view stands for the start-up and is taken off
# the others, 1720x880 (the largest view at 100 %) and 4000x3000, against
# djpeg's whole decode of the 4000x3000 file (a process of its own, writing
# to /dev/null) in the same rounds. Medians; the load average before and after.
# Each first view twice: once its paint has gone out to the X server, and once
# the server has answered a request sent after it (the paint on the screen).
# The server does not reset when its last client goes (-noreset), as a
# desktop's does not: a reset starts a keymap compiler, and that fork leaves
# the server's own memory copy-on-write, so that the next program's first
# large paint pays the server a fault a page (about 30 ms for 1720x880 here).
#   bench/first_view_x11.sh [ROUNDS] [PROGRAM...]   (5 rounds; build/release's program)
# More than one program (a build before a change, say) take turns in each round.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
shift || true
build=build/release
progs=("$@")
[ ${#progs[@]} -gt 0 ] || progs=("$build/app/pelmora-amber")

need=()
command -v cjpeg >/dev/null && command -v djpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
cmake --build "$build" --target bench_picture_ppm pelmora-amber >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each picture alone in its folder: nothing is decoded ahead.
for size in 16x16 1720x880 4000x3000; do
  mkdir "$work/$size"
  "$build/bench/bench_picture_ppm" "${size%x*}" "${size#*x}" "$work/p.ppm"
  cjpeg -quality 90 -sample 2x2 -outfile "$work/$size/p.jpg" "$work/p.ppm"
done
rm -f "$work/p.ppm"

cat >"$work/rounds.sh" <<'ROUNDS'
#!/usr/bin/env bash
# Inside the X server: ROUNDS WORK PROGRAM...
# Every picture in turn by every program, the programs' order turned by one
# each round: what an open follows (the end of the process before it) is
# then the same for all.
rounds=$1 work=$2
shift 2
progs=("$@")
first_view() { # PROGRAM FILE: the first view's milliseconds after the start, handed over and on the screen ("-" when not told)
  # Read from a pipe, not polled: a poll's processes would take a core from
  # the program they time, on a machine of two.
  local fifo=$work/timing.fifo pid line
  rm -f "$fifo"
  mkfifo "$fifo"
  exec 3<>"$fifo"
  "$1" --timing "$2" 2>"$fifo" >/dev/null &
  pid=$!
  line=$(timeout 30 grep -m1 '^timing:' <&3)
  exec 3<&-
  sed -n 's/^timing: first-view-ms=\([0-9.]*\).*/\1/p' <<<"$line" | tr '\n' ' '
  sed -n 's/.* on-screen-ms=\([0-9.]*\).*/\1/p; t; s/^timing:.*/-/p' <<<"$line"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}
for r in $(seq "$rounds"); do
  for size in 16x16 1720x880 4000x3000; do
    for k in $(seq 0 $((${#progs[@]} - 1))); do
      p=${progs[$(( (k + r) % ${#progs[@]} ))]}
      echo "$r $p $size $(first_view "$p" "$work/$size/p.jpg")"
    done
  done
  t0=$(date +%s%N)
  djpeg -outfile /dev/null "$work/4000x3000/p.jpg"
  t1=$(date +%s%N)
  echo "$r djpeg $(( (t1 - t0) / 1000 ))"
done
ROUNDS
chmod +x "$work/rounds.sh"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s '-screen 0 1920x1080x24 -noreset' "$work/rounds.sh" "$rounds" "$work" "${progs[@]}" 2>/dev/null >"$work/out.txt"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v order="${progs[*]}" '
function med(a, n,   i, j, t) {
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$2 == "djpeg" { d[++nd] = $3 / 1000; next }
BEGIN { np = split(order, name, " ") }
NF == 5 { v[$1, $2, $3] = $4; if ($5 != "-") s[$1, $2, $3] = $5; if ($1 > nr) nr = $1 }
END {
  dj = med(d, nd)
  printf "djpeg, whole decode of the 4000x3000 JPEG: %.1f ms (median of %d)\n", dj, nd
  for (q = 1; q <= np; q++) {
    k = name[q]; n = 0
    split("", a); split("", b); split("", c)
    for (r = 1; r <= nr; r++) {
      if (!((r, k, "16x16") in v) || !((r, k, "1720x880") in v) || !((r, k, "4000x3000") in v)) continue
      n++; a[n] = v[r, k, "16x16"]; b[n] = v[r, k, "1720x880"] - a[n]; c[n] = v[r, k, "4000x3000"] - a[n]
    }
    x = med(a, n); y = med(b, n); z = med(c, n)
    printf "%s (%d rounds)\n  16x16 first view %.1f ms after the start\n  1720x880: %.1f ms after the 16x16 one\n  4000x3000: %.1f ms after the 16x16 one, %.2fx djpeg\n", k, n, x, y, z, z / dj
    # The same on the screen: once the X server has copied the paint.
    n = 0
    split("", a); split("", b); split("", c)
    for (r = 1; r <= nr; r++) {
      if (!((r, k, "16x16") in s) || !((r, k, "1720x880") in s) || !((r, k, "4000x3000") in s)) continue
      n++; a[n] = s[r, k, "16x16"]; b[n] = s[r, k, "1720x880"] - a[n]; c[n] = s[r, k, "4000x3000"] - a[n]
    }
    if (n == 0) continue
    x = med(a, n); y = med(b, n); z = med(c, n)
    printf "  on the screen (%d rounds): 16x16 %.1f ms after the start; 1720x880 %.1f ms and 4000x3000 %.1f ms (%.2fx djpeg) after the 16x16 one\n", n, x, y, z, z / dj
  }
  # Runs minutes apart differ by more than the programs do: the difference
  # to the first program within each round, where both met the same machine.
  for (q = 2; q <= np; q++) {
    k = name[q]; f = name[1]
    split("", b); split("", c); split("", e); split("", g); n = 0; m = 0
    for (r = 1; r <= nr; r++) {
      if (!((r, k, "16x16") in v) || !((r, f, "16x16") in v) || !((r, k, "1720x880") in v) || !((r, f, "1720x880") in v) || !((r, k, "4000x3000") in v) || !((r, f, "4000x3000") in v)) continue
      n++
      b[n] = (v[r, k, "1720x880"] - v[r, k, "16x16"]) - (v[r, f, "1720x880"] - v[r, f, "16x16"])
      c[n] = (v[r, k, "4000x3000"] - v[r, k, "16x16"]) - (v[r, f, "4000x3000"] - v[r, f, "16x16"])
      if (!((r, k, "16x16") in s) || !((r, f, "16x16") in s) || !((r, k, "1720x880") in s) || !((r, f, "1720x880") in s) || !((r, k, "4000x3000") in s) || !((r, f, "4000x3000") in s)) continue
      m++
      e[m] = (s[r, k, "1720x880"] - s[r, k, "16x16"]) - (s[r, f, "1720x880"] - s[r, f, "16x16"])
      g[m] = (s[r, k, "4000x3000"] - s[r, k, "16x16"]) - (s[r, f, "4000x3000"] - s[r, f, "16x16"])
    }
    if (n > 0) printf "%s against %s, median of the differences within rounds (%d rounds): 1720x880 %+.1f ms, 4000x3000 %+.1f ms\n", k, f, n, med(b, n), med(c, n)
    if (m > 0) printf "  on the screen (%d rounds): 1720x880 %+.1f ms, 4000x3000 %+.1f ms\n", m, med(e, m), med(g, m)
  }
}' "$work/out.txt"
