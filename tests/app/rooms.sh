#!/usr/bin/env bash
# The window's rooms depend one way: start -> window -> the features (folder,
# playback, actions, facts) -> work. A file that includes a header of its own
# room, or of a room below, passes; one that reaches up or sideways fails.
# Usage: rooms.sh APP_DIR
set -euo pipefail
app=$1
declare -A level=([start]=4 [window]=3 [folder]=2 [playback]=2 [actions]=2 [facts]=2 [work]=1)
declare -A room
for r in "${!level[@]}"; do
  for f in "$app/$r"/*; do room[$(basename "$f")]=$r; done
done
bad=0
for r in "${!level[@]}"; do
  for f in "$app/$r"/*.h "$app/$r"/*.cpp; do
    [ -e "$f" ] || continue
    while IFS= read -r inc; do
      to=${room[$inc]:-}
      [ -n "$to" ] && [ "$to" != "$r" ] || continue
      if (( level[$to] >= level[$r] )); then
        echo "FAIL: $r/$(basename "$f") includes $to/$inc"
        bad=1
      fi
    done < <(sed -n 's/^#include "\(.*\)".*/\1/p' "$f")
  done
done
exit $bad
