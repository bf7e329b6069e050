#!/bin/sh
# with_window_manager.sh WM COMMAND...
# Runs COMMAND on the current display with the window manager WM beside it,
# once WM has announced itself the EWMH way (up to 40 s: openbox takes many
# seconds on a loaded machine), and ends the manager afterwards; COMMAND's
# exit code is the script's.
wm="$1"
shift
"$wm" >/dev/null 2>&1 &
wm_pid=$!
tries=0
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 400 ]; then
    echo "with_window_manager.sh: $wm did not come up" >&2
    break
  fi
  sleep 0.1
done
"$@"
code=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit "$code"
