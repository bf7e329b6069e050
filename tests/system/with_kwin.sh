#!/bin/sh
# with_kwin.sh COMMAND...
# Runs COMMAND in a KDE Wayland session of its own: a headless KWin (one
# virtual screen, XWayland) on a private session bus, with KDE's desktop
# portal and the global shortcuts KWin carries, in a runtime folder of its
# own. COMMAND gets WAYLAND_DISPLAY, DISPLAY, XDG_RUNTIME_DIR,
# XDG_CURRENT_DESKTOP and DBUS_SESSION_BUS_ADDRESS of that session; its exit
# code is the script's.
#
# The session runs as an unprivileged user, as a person's does: as root, the
# user marlovent-tests (made here when missing), with COMMAND as that user
# too, so that it reaches the session's bus; otherwise the caller. KWin's
# binary carries a file capability that an unprivileged start may not
# take, so a copy without it runs; the copy keeps its name, which KWin's Qt
# platform plugin insists on.
set -u

kwin_bin=$(command -v kwin_wayland) || { echo "with_kwin.sh: kwin_wayland is not installed" >&2; exit 1; }
portal_kde=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
[ -x "$portal_kde" ] || portal_kde=$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde 2>/dev/null | head -n 1)
[ -x "$portal_kde" ] || { echo "with_kwin.sh: xdg-desktop-portal-kde is not installed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
runtime=$(mktemp -d "${TMPDIR:-/tmp}/marlovent-kwin.XXXXXX") || exit 1
chmod 0755 "$runtime"

as_user=""
if [ "$(id -u)" -eq 0 ]; then
  user=marlovent-tests
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
      id "$user" >/dev/null 2>&1 || { echo "with_kwin.sh: cannot make the user $user" >&2; exit 1; }
  fi
  as_user="setpriv --reuid=$user --regid=$user --clear-groups"
fi

mkdir -p "$runtime/bin" "$runtime/run" "$runtime/home/.config" "$runtime/data/applications" "$runtime/services"
cp "$kwin_bin" "$runtime/bin/kwin_wayland"
# Five idle minutes would lock the screen in the middle of a test.
printf '[Daemon]\nAutolock=false\nLockOnResume=false\n' >"$runtime/home/.config/kscreenlockerrc"
# The bus starts the accessibility bus and no other service: what the
# session needs, it starts itself.
for service in /usr/share/dbus-1/services/org.a11y.Bus.service; do
  [ -f "$service" ] && cp "$service" "$runtime/services/"
done
sed "s|<type>session</type>|&<servicedir>$runtime/services</servicedir>|" "$here/private-bus.conf" \
  >"$runtime/bus.conf"

# The session's first program, as a desktop's login starts it: KWin hands it
# WAYLAND_DISPLAY and XWayland's DISPLAY, and ends with it.
cat >"$runtime/session.sh" <<EOF
#!/bin/sh
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR
QT_QPA_PLATFORM=wayland QT_LOGGING_RULES="${MARLOVENT_KWIN_LOG_RULES:-}" "$portal_kde" >"$runtime/portal-kde.log" 2>&1 &
portal_pid=\$!
frontend_pid=""
# Up to 60 s: a loaded machine starts KDE's portal slowly. The desktop
# portal reads what KDE's side offers once, as it starts: after it.
tries=0
on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner "string:\$1" \\
    >/dev/null 2>&1
}
until on_bus org.freedesktop.impl.portal.desktop.kde && on_bus org.freedesktop.portal.Desktop; do
  if [ -z "\$frontend_pid" ] && on_bus org.freedesktop.impl.portal.desktop.kde; then
    /usr/libexec/xdg-desktop-portal >"$runtime/portal.log" 2>&1 &
    frontend_pid=\$!
  fi
  tries=\$((tries + 1))
  if [ "\$tries" -ge 600 ] || ! kill -0 "\$portal_pid" 2>/dev/null; then
    echo "with_kwin.sh: xdg-desktop-portal-kde did not come up" >&2
    cat "$runtime/portal-kde.log" "$runtime/portal.log" >&2
    echo 1 >"$runtime/code"
    kill "\$portal_pid" "\$frontend_pid" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
. "$runtime/command.sh" >&3 2>&4
echo \$? >"$runtime/code"
kill "\$portal_pid" "\$frontend_pid" 2>/dev/null
wait "\$portal_pid" "\$frontend_pid" 2>/dev/null
EOF
# The command, each word quoted for the shell.
for word in "$@"; do
  printf "'%s' " "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
done >"$runtime/command.sh"
# The command writes where the caller reads (3 and 4), KWin to its log.
cat >"$runtime/bus-session.sh" <<EOF
#!/bin/sh
exec 3>&1 4>&2
# The tests may take screenshots over D-Bus to show what the screen held.
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \\
exec "$runtime/bin/kwin_wayland" --virtual --xwayland --width 1280 --height 800 --socket wt-kde-session \\
  --exit-with-session "/bin/sh $runtime/session.sh" >"$runtime/kwin.log" 2>&1
EOF
chmod -R a+rX "$runtime"
[ -n "$as_user" ] && chown -R "$user:" "$runtime"
chmod 0700 "$runtime/run"

env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime/run" \
  XDG_CONFIG_HOME="$runtime/home/.config" XDG_DATA_HOME="$runtime/data" \
  XDG_DATA_DIRS="$runtime/data:/usr/local/share:/usr/share" XDG_SESSION_TYPE=wayland \
  XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5\
  LANG="${LANG:-C.UTF-8}" \
  $as_user dbus-run-session --config-file="$runtime/bus.conf" -- /bin/sh "$runtime/bus-session.sh"
code=$(cat "$runtime/code" 2>/dev/null)
if [ -z "$code" ]; then
  echo "with_kwin.sh: the session ended before its command did" >&2
  cat "$runtime/kwin.log" >&2
  code=1
fi
[ -n "${MARLOVENT_KWIN_LOGS:-}" ] && cat "$runtime"/*.log >&2
[ -d "$runtime/run/doc" ] && fusermount3 -uz "$runtime/run/doc" 2>/dev/null
rm -rf "$runtime"
exit "$code"
