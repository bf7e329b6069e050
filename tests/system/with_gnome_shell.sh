#!/bin/sh
# with_gnome_shell.sh [--before COMMAND] [--enable UUID] COMMAND...
# Runs COMMAND inside a GNOME Shell session of its own: headless, one
# virtual monitor of 1600x1000, on a session bus of its own, with its own
# home, runtime and settings folders, so that the tests never meet a
# person's session or another test's. The shell runs in a private mount
# namespace with a system bus of its own on a fresh /run/dbus, and
# /run/systemd hidden: without a login manager it runs as a plain
# compositor, where the host's would end it.
#
# --before COMMAND runs in the session's environment before the shell
# starts (to install an extension into the home folder); --enable UUID
# (repeated) names an extension the shell enables as it starts. The tests'
# own extension that lets them take screenshots is always there. COMMAND gets
# WAYLAND_DISPLAY, DISPLAY (XWayland's), XDG_RUNTIME_DIR, HOME and the
# session bus; its exit code is the script's.
#
# Everything runs as an unprivileged user: as root, the user
# marlovent-tests (made here when missing); otherwise the caller.
set -u

before=""
enable="'gnome-unsafe-mode@marlovent.org'"
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    --enable) enable="${enable:+$enable, }'$2'"; shift 2 ;;
    *) break ;;
  esac
done

shell_bin=$(command -v gnome-shell) || { echo "with_gnome_shell.sh: gnome-shell is not installed" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "with_gnome_shell.sh: needs root for its mount namespace" >&2; exit 1; }
user=marlovent-tests
if ! id "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id "$user" >/dev/null 2>&1 || { echo "with_gnome_shell.sh: cannot make the user $user" >&2; exit 1; }
fi
runtime=$(mktemp -d "${TMPDIR:-/tmp}/marlovent-gnome.XXXXXX") || exit 1
chmod 0755 "$runtime"
mkdir -m 0700 "$runtime/run" "$runtime/home"
chown "$user:" "$runtime/run" "$runtime/home"

cat >"$runtime/session.sh" <<EOF
#!/bin/sh
mkdir -p "\$XDG_DATA_HOME/gnome-shell/extensions" &&
  cp -r "$(cd "$(dirname "$0")" && pwd)/gnome-unsafe-mode@marlovent.org" "\$XDG_DATA_HOME/gnome-shell/extensions/" || exit 1
if [ -f "$runtime/before.sh" ]; then /bin/sh "$runtime/before.sh" || exit 1; fi
if [ -n "$enable" ]; then
  gsettings set org.gnome.shell enabled-extensions "[$enable]" || exit 1
fi
gsettings set org.gnome.desktop.interface enable-animations false
"$shell_bin" --wayland --headless --virtual-monitor 1600x1000 --wayland-display wt-gnome-shell \
  >"$runtime/home/shell.log" 2>&1 &
shell_pid=\$!
# Up to 60 s: a loaded machine starts the shell and XWayland slowly. Ready
# once its D-Bus interface answers.
tries=0
until gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion >/dev/null 2>&1 &&
    [ -S "\$XDG_RUNTIME_DIR/wt-gnome-shell" ]; do
  tries=\$((tries + 1))
  if [ "\$tries" -ge 600 ] || ! kill -0 "\$shell_pid" 2>/dev/null; then
    echo "with_gnome_shell.sh: gnome-shell did not come up" >&2
    cat "$runtime/home/shell.log" >&2
    kill "\$shell_pid" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
WAYLAND_DISPLAY=wt-gnome-shell
DISPLAY=\$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$runtime/home/shell.log" | head -n 1)
GNOME_SHELL_LOG=$runtime/home/shell.log
export WAYLAND_DISPLAY DISPLAY GNOME_SHELL_LOG
"\$@"
code=\$?
kill "\$shell_pid" 2>/dev/null
wait "\$shell_pid" 2>/dev/null
exit "\$code"
EOF

[ -n "$before" ] && printf '%s\n' "$before" >"$runtime/before.sh"

cat >"$runtime/namespace.sh" <<EOF
#!/bin/sh
mount --make-rprivate / || exit 1
mount -t tmpfs tmpfs /run/systemd || exit 1
mount -t tmpfs tmpfs /run/dbus || exit 1
system_bus=\$(dbus-daemon --system --fork --nopidfile --print-pid) || exit 1
setpriv --reuid=$user --regid=$user --clear-groups \
  env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=\${LANG:-C.UTF-8} HOME=$runtime/home \
  XDG_RUNTIME_DIR=$runtime/run XDG_CONFIG_HOME=$runtime/home/.config XDG_DATA_HOME=$runtime/home/.local/share \
  XDG_CACHE_HOME=$runtime/home/.cache XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome \
  dbus-run-session -- /bin/sh "$runtime/session.sh" "\$@"
code=\$?
kill "\$system_bus"
exit "\$code"
EOF
chmod 0755 "$runtime/session.sh" "$runtime/namespace.sh"

LANG="${LANG:-C.UTF-8}" unshare -m --propagation private /bin/sh "$runtime/namespace.sh" "$@"
code=$?
rm -rf "$runtime"
exit "$code"
