# The checks of the install and package scripts: `check DESCRIPTION COMMAND...`
# runs the command, counts it in $passed or $failed, and on failure prints the
# description and what the command said. Sourced, not run.
passed=0 failed=0
check() {
  local what=$1; shift
  local out
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
  else
    echo "FAILED: $what"; [ -z "$out" ] || echo "$out"; failed=$((failed + 1))
  fi
}
