#!/bin/sh
# process_memory.sh MARLOVENT [process_memory.py options...]
#
# Resident and proportional memory of the program and its WebKit processes,
# window hidden, over generated histories (10,000 and 100,000 items unless
# --items says otherwise): on an X server of its own (Xvfb) with a window
# manager (openbox) and a D-Bus session, as a desktop would run it. See
# process_memory.py for the figures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
marlovent=$(realpath "$1")
shift
exec dbus-run-session -- xvfb-run -a -n 470 -s "-screen 0 1280x800x24" \
  /bin/sh "$here/../tests/system/with_window_manager.sh" "$(command -v openbox)" \
  /usr/bin/python3 "$here/process_memory.py" --marlovent "$marlovent" "$@"
