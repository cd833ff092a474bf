#!/usr/bin/env bash
# Runs part K of N of a Qt Test program: the K-th share of its test
# functions, in their order, with the program's own set-up and tear-down.
# Usage: qtest_part.sh K N PROGRAM...   (PROGRAM may start with an emulator)
set -euo pipefail
k=$1 n=$2
shift 2
mapfile -t functions < <("$@" -functions | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
total=${#functions[@]}
[ "$total" -gt 0 ] || { echo "no test functions listed by $*"; exit 1; }
from=$(((k - 1) * total / n))
to=$((k * total / n))
echo "part $k of $n: test functions $((from + 1)) to $to of $total"
[ "$to" -gt "$from" ] || exit 0
exec "$@" "${functions[@]:from:to-from}"
