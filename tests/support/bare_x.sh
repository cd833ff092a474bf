# Sourced by the end-to-end tests: a bare X server of their own (1920x1080,
# no window manager) and the shell helpers around it.
# Usage: . bare_x.sh TOOL...   (the tools the test needs besides Xvfb)
for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps-test.txt)"; exit 1; }
done

work=$(mktemp -d)
xpid="" apid="" cpid=""
cleanup() {
  [ -n "$cpid" ] && kill "$cpid" 2>/dev/null
  [ -n "$apid" ] && kill "$apid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program output"; cat "$work/app.log" 2>/dev/null; exit 1; }

# Waits up to $1 seconds for a command to succeed.
until_ok() {
  local t=$1; shift
  local end=$((SECONDS + t))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

# The server picks a free display itself; -noreset keeps it up between the
# program's starts (a reset under load refuses the next client).
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
until_ok 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# Qt and the X libraries keep caches to the end of the process.
export ASAN_OPTIONS=detect_leaks=0

# A window manager of the test's own (openbox), into $wmpid; the test kills
# it. Ready once it has managed a window: just after its start it may leave
# the events it has read unhandled until another one comes (a map request of
# the program's then waits for ever), so each look brings one.
wmpid=""
start_wm() {
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wmpid=$!
  until_ok 20 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start: $(cat "$work/wm.log")"
  xmessage -name pelmora-wm-probe ready >/dev/null 2>&1 &
  local probe=$!
  until_ok 20 wm_manages 1 || fail "openbox manages no window: $(cat "$work/wm.log")"
  kill "$probe"
  wait "$probe" 2>/dev/null
  until_ok 20 wm_manages 0 || fail "openbox still manages a window that has gone"
}
# wm_manages N: the window manager has N windows, after a nudge.
wm_manages() {
  xprop -root -f _PELMORA_NUDGE 32c -set _PELMORA_NUDGE 1 || return 1
  [ "$(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | wc -l)" -eq "$1" ]
}

# The program's ($apid) main window, by its caption, into $win.
win=""
find_window() { win=$(xdotool search --onlyvisible --pid "$apid" --name '^PelmoraAmber' | head -n1); [ -n "$win" ]; }

# Why no main window came: whether the program still runs (and where each of
# its threads waits) or how it ended, and what windows it has.
no_window() {
  local what=$1 t
  if kill -0 "$apid" 2>/dev/null; then
    what+=" (the program runs;"
    for t in /proc/"$apid"/task/*; do
      what+=" $(cat "$t/comm" 2>/dev/null):$(cut -d' ' -f3 "$t/stat" 2>/dev/null)/$(cat "$t/wchan" 2>/dev/null)"
    done
    what+="; windows:"
    for t in $(xdotool search --pid "$apid" --name . 2>/dev/null); do
      what+=" '$(xdotool getwindowname "$t" 2>/dev/null)' $(xwininfo -id "$t" 2>/dev/null | awk '/Map State/ {print $3}')"
    done
    what+=")"
  else
    wait "$apid"
    what+=" (the program ended with status $?)"
  fi
  fail "$what"
}

# The program's visible windows besides the main one (menus, dialogs).
popups() { xdotool search --onlyvisible --pid "$apid" --class . 2>/dev/null | grep -cvx "$win"; }
more_popups_than() { [ "$(popups)" -gt "$1" ]; }

# Exit through the menu of window $win (program $apid): File, then Exit.
exit_by_menu() {
  xdotool windowfocus --sync "$win"
  local before
  before=$(popups)
  xdotool key --clearmodifiers alt+f
  # The key goes to the menu once it is up; a popup that cannot be seen here
  # costs the wait, not the test.
  until_ok 10 more_popups_than "$before" || true
  xdotool key x
  until_ok 60 bash -c "! kill -0 $apid" || fail "the program did not end after the exit action"
  wait "$apid"; rc=$?
  apid=""
  [ "$rc" -eq 0 ] || fail "exit code $rc"
}
