#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage; safe to run again.
# Usage: scripts/test.sh [quick]
#   quick: the release build and its tests only (the development tier).
# Every stage prints its time when it ends, and the run ends with a table of
# them. What each stage is for: README, "Testing".
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
case $mode in full | quick) ;; *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;; esac
jobs=$(nproc)
mkdir -p build
summary=()
total_start=$SECONDS

# stage NAME COMMAND...: runs one stage, then prints its time. The command
# runs under set -e as it stands (not inside a condition, where bash would
# switch -e off), so its first failure ends the run; the trap names the stage.
current=
current_start=0
trap 'rc=$?; [ "$rc" = 0 ] || [ -z "$current" ] || echo "== $current FAILED after $((SECONDS - current_start)) s"' EXIT
stage() {
  current=$1 current_start=$SECONDS
  shift
  echo "== $current"
  "$@"
  local t=$((SECONDS - current_start))
  summary+=("$(printf '%-10s %3d min %02d s' "$current" $((t / 60)) $((t % 60)))")
  echo "== $current passed in $((t / 60)) min $((t % 60)) s"
  current=
}

stage deps bash scripts/deps.sh test

# The 32-bit packages download while the release build compiles (one waits
# for the network, the other for the processors); they are installed only in
# their own stage, so that no library changes under a running build.
i386_deps_pid=
if [ "$mode" = full ]; then
  bash scripts/i386-deps.sh build/i386 --download-only >build/i386-deps.log 2>&1 &
  i386_deps_pid=$!
fi

# Warnings are errors in the project's own stages (PELMORA_WERROR), never in
# a plain build. Line tables are all the debug information a test report needs.
release() {
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DPELMORA_WERROR=ON -DPELMORA_TESTS=ON -DPELMORA_BENCH=ON >/dev/null
  cmake --build build/release -j"$jobs"
  ctest --test-dir build/release --output-on-failure -j"$jobs"
}
stage release release

if [ "$mode" = quick ]; then
  printf '%s\n' "${summary[@]}"
  echo "Quick tier passed in $(((SECONDS - total_start) / 60)) min $(((SECONDS - total_start) % 60)) s."
  exit 0
fi

# AddressSanitizer and UndefinedBehaviorSanitizer over every test, at -O1:
# the same reports as -O0, in a fraction of the time.
asan() {
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DPELMORA_SANITIZE=ON \
    -DPELMORA_WERROR=ON -DPELMORA_TESTS=ON -DPELMORA_BENCH=OFF >/dev/null
  cmake --build build/asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j"$jobs"
}
stage asan asan

# The stages in scripts/test.d, in the order of their names. The 32-bit one
# first waits for its packages.
for s in scripts/test.d/*.sh; do
  [ -e "$s" ] || continue
  name=$(basename "$s" .sh)
  name=${name#*-}
  if [ "$name" = i386 ] && [ -n "$i386_deps_pid" ]; then
    wait "$i386_deps_pid" || { cat build/i386-deps.log; echo "== i386 packages FAILED"; exit 1; }
    i386_deps_pid=
  fi
  stage "$name" bash "$s"
done

echo "== stage times"
printf '%s\n' "${summary[@]}"
t=$((SECONDS - total_start))
echo "All test stages passed in $((t / 60)) min $((t % 60)) s."
