#!/bin/sh
# with_mutter.sh COMMAND...
# Runs COMMAND in a Wayland session of Mutter's of its own: headless, one
# virtual monitor, XWayland, in a runtime folder of its own and on a
# private session bus (Mutter needs one). Mutter gives programs in the
# background no clipboard protocol, which is what the tests meet it for.
# COMMAND gets WAYLAND_DISPLAY, DISPLAY and XAUTHORITY of that session, and
# its exit code is the script's.
set -u

mutter_bin=$(command -v mutter) || { echo "with_mutter.sh: mutter is not installed" >&2; exit 1; }
runtime=$(mktemp -d "${TMPDIR:-/tmp}/marlovent-mutter.XXXXXX") || exit 1
chmod 0700 "$runtime"

cat >"$runtime/session.sh" <<EOF2
#!/bin/sh
HOME="$runtime" "$mutter_bin" --headless --wayland --virtual-monitor 1280x800 --wayland-display marlovent-mutter \
  >"$runtime/mutter.log" 2>&1 &
mutter_pid=\$!
# Up to 40 s: a loaded machine starts Mutter and XWayland slowly.
tries=0
display=""
while [ -z "\$display" ] || [ ! -S "$runtime/marlovent-mutter" ]; do
  tries=\$((tries + 1))
  if [ "\$tries" -ge 400 ] || ! kill -0 "\$mutter_pid" 2>/dev/null; then
    echo "with_mutter.sh: mutter did not come up" >&2
    cat "$runtime/mutter.log" >&2
    kill "\$mutter_pid" 2>/dev/null
    exit 1
  fi
  sleep 0.1
  display=\$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$runtime/mutter.log" | head -n 1)
done
WAYLAND_DISPLAY=marlovent-mutter
DISPLAY=\$display
XAUTHORITY=\$(ls "$runtime"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
XDG_SESSION_TYPE=wayland
XDG_CURRENT_DESKTOP=GNOME
export WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
"\$@"
code=\$?
kill "\$mutter_pid" 2>/dev/null
wait "\$mutter_pid" 2>/dev/null
exit "\$code"
EOF2

# The bus starts the accessibility bus, which the program's X11 side needs,
# and no other service: the document portal, started with the desktop
# portal, would leave a file system mounted in the runtime folder.
mkdir "$runtime/services"
for service in /usr/share/dbus-1/services/org.a11y.Bus.service; do
  [ -f "$service" ] && cp "$service" "$runtime/services/"
done
sed "s|<type>session</type>|&<servicedir>$runtime/services</servicedir>|" "$(dirname "$0")/private-bus.conf" \
  >"$runtime/bus.conf"
env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY XDG_RUNTIME_DIR="$runtime" \
  dbus-run-session --config-file="$runtime/bus.conf" -- /bin/sh "$runtime/session.sh" "$@"
code=$?
rm -rf "$runtime"
exit "$code"
