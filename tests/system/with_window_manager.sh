#!/bin/sh
# with_window_manager.sh WM COMMAND...
# Runs COMMAND on the current display with the window manager WM beside it,
# and ends the manager afterwards; COMMAND's exit code is the script's.
wm="$1"
shift
"$wm" >/dev/null 2>&1 &
wm_pid=$!
"$@"
code=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit "$code"
