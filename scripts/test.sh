#!/usr/bin/env bash
# Builds everything and runs every test; safe to run again.
# Usage: scripts/test.sh [quick]
#   quick: the release build and its tests only (the development tier).
#
# The tests mostly wait (for X servers, timers, the worker, child programs)
# while builds keep both processors busy, so each stage's tests run beside the
# next stage's build. Every part prints its time when it ends and the run
# ends with a table of them; a part's output is printed whole when it ends
# (a failure's with it). What each stage is for: README, "Testing".
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
case $mode in full | quick) ;; *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;; esac
jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
summary=()
total_start=$SECONDS

took() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
record() { summary+=("$(printf '%-22s %s%s' "$1" "$(took "$2")" "${3:+  ($3)}")"); }

# part NAME COMMAND...: runs in the foreground and prints its time. The
# command runs under set -e as it stands (not inside a condition, where bash
# would switch -e off), so its first failure ends the run; the trap says where.
current=
current_start=0
on_exit() {
  local rc=$?
  [ "$rc" = 0 ] || [ -z "$current" ] || echo "== $current FAILED after $(took $((SECONDS - current_start)))"
  # Nothing started in the background outlives the run.
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
}
trap on_exit EXIT
part() {
  current=$1 current_start=$SECONDS
  shift
  echo "== $current"
  "$@"
  record "$current" $((SECONDS - current_start))
  echo "== $current passed in $(took $((SECONDS - current_start)))"
  current=
}

# beside NAME COMMAND...: starts a part in the background, its output into
# a log; joined NAME waits for it, prints the log and its time, and ends the
# run if it failed.
declare -A bg_pid bg_start bg_with
beside() {
  local name=$1
  shift
  echo "== $name: started (beside what follows)"
  bg_start[$name]=$SECONDS
  ( set -euo pipefail; "$@" ) >"$logs/$name.log" 2>&1 &
  bg_pid[$name]=$!
}
joined() {
  local name=$1 with=${2:-} rc=0
  wait "${bg_pid[$name]}" || rc=$?
  local t=$((SECONDS - ${bg_start[$name]}))
  echo "== $name (output)"
  cat "$logs/$name.log"
  if [ "$rc" != 0 ]; then
    echo "== $name FAILED after $(took "$t")"
    exit 1
  fi
  record "$name" "$t" "${with:+beside $with}"
  echo "== $name passed in $(took "$t")"
}

part deps bash scripts/deps.sh test

# The 32-bit packages download while the release build compiles; they are
# installed only in their own stage, so that no library changes under a
# running build.
if [ "$mode" = full ]; then
  beside i386-download bash scripts/i386-deps.sh build/i386 --download-only
fi

# Warnings are errors in the project's own stages (PELMORA_WERROR), never in
# a plain build. Line tables are all the debug information a report needs.
release_build() {
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DPELMORA_WERROR=ON -DPELMORA_TESTS=ON -DPELMORA_BENCH=ON >/dev/null
  cmake --build build/release -j"$jobs"
}
release_tests() { ctest --test-dir build/release --output-on-failure -j"$jobs"; }

part release-build release_build
if [ "$mode" = quick ]; then
  part release-tests release_tests
  printf '%s\n' "${summary[@]}"
  echo "Quick tier passed in $(took $((SECONDS - total_start)))."
  exit 0
fi
beside release-tests release_tests

# AddressSanitizer and UndefinedBehaviorSanitizer over every test, at -O1:
# the same reports as at -O0, in much less time.
asan_build() {
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DPELMORA_SANITIZE=ON \
    -DPELMORA_WERROR=ON -DPELMORA_TESTS=ON -DPELMORA_BENCH=OFF >/dev/null
  cmake --build build/asan -j"$jobs"
}
asan_tests() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j"$jobs"
}
part asan-build asan_build
joined release-tests asan-build
beside asan-tests asan_tests

# ThreadSanitizer over the core tests and the tests labelled threads.
part tsan-build bash scripts/stage-tsan.sh build
joined asan-tests tsan-build
beside tsan-tests bash scripts/stage-tsan.sh test

# The fuzz targets: built with clang, then the gate's fixed executions.
part fuzz bash fuzz/run.sh build/fuzz gate
joined tsan-tests fuzz

# The 32-bit build: its tests under the emulator run beside the package build.
joined i386-download
part i386-build bash scripts/stage-i386.sh build
beside i386-tests bash scripts/stage-i386.sh test
part deb bash scripts/stage-deb.sh
joined i386-tests deb

echo "== times"
printf '%s\n' "${summary[@]}"
echo "All test stages passed in $(took $((SECONDS - total_start)))."
