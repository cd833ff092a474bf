#!/usr/bin/env bash
# The program's command line without a window system: --help and --version
# print and exit 0, wrong usage exits 2 with the usage on stderr only.
# Usage: cli.sh PROGRAM VERSION
set -u
app=$1 version=$2
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failed=0
expect() {  # expect WHAT STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
  local what=$1 status=$2 outpat=$3 errpat=$4; shift 4
  local out err rc
  out=$("$app" "$@" 2>/tmp/cli-err.$$); rc=$?
  err=$(cat /tmp/cli-err.$$); rm -f /tmp/cli-err.$$
  if [ "$rc" != "$status" ] || ! [[ "$out" =~ $outpat ]] || ! [[ "$err" =~ $errpat ]]; then
    echo "FAILED: $what: status $rc, stdout '$out', stderr '$err'"; failed=1
  fi
}
expect "--version" 0 "^PelmoraAmber ${version//./\\.}$" '^$' --version
expect "--help" 0 '^Usage: pelmora-amber \[FILE\]' '^$' --help
expect "--help lists the keys" 0 $'\n  F  .*\n  F11 ' '^$' --help
expect "-h with a file" 0 '^Usage: ' '^$' picture.png -h
expect "unknown option" 2 '^$' 'unknown option --zoom.*Usage: pelmora-amber' --zoom 2 a.png
expect "unknown short option" 2 '^$' 'unknown option -x' -x
[ "$failed" = 0 ] && echo "ok: command line"
exit $failed
