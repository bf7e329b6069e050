#!/bin/sh
# with_sway.sh COMMAND...
# Runs COMMAND in a Wayland session of its own: a headless sway (no GPU, no
# input devices, software rendering) with XWayland, in a runtime folder of
# its own, so that the tests never meet a person's session or another
# test's. COMMAND gets WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK and the
# XWayland DISPLAY of that session; its exit code is the script's.
#
# sway runs as an unprivileged user: as root, the user marlovent-tests
# (made here when missing); otherwise the caller. COMMAND runs as the
# caller, a client of that session like any other.
set -u

sway_bin=$(command -v sway) || { echo "with_sway.sh: sway is not installed" >&2; exit 1; }
runtime=$(mktemp -d "${TMPDIR:-/tmp}/marlovent-sway.XXXXXX") || exit 1
chmod 0700 "$runtime"

as_user=""
let_in=":"
if [ "$(id -u)" -eq 0 ]; then
  user=marlovent-tests
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
      id "$user" >/dev/null 2>&1 || { echo "with_sway.sh: cannot make the user $user" >&2; exit 1; }
  fi
  chown "$user:" "$runtime"
  as_user="setpriv --reuid=$user --regid=$user --clear-groups"
  # XWayland admits only the user of the session; the caller is another.
  let_in="xhost +si:localuser:root >/dev/null"
fi

# The session's environment reaches us through a file its first program
# writes: XWayland's display number is sway's choice.
cat >"$runtime/config" <<EOF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland enable
focus_follows_mouse no
exec /bin/sh $runtime/ready.sh
EOF
cat >"$runtime/ready.sh" <<EOF
$let_in
env > "$runtime/session.env.part" && mv "$runtime/session.env.part" "$runtime/session.env"
EOF
chmod 0644 "$runtime/config" "$runtime/ready.sh"

env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  LANG="${LANG:-C.UTF-8}" $as_user "$sway_bin" -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
sway_pid=$!

finish() {
  kill "$sway_pid" 2>/dev/null
  wait "$sway_pid" 2>/dev/null
  # A GTK program on Wayland starts the desktop portal on its session bus,
  # and the document portal beside it mounts its file system here.
  [ -d "$runtime/doc" ] && fusermount3 -uz "$runtime/doc" 2>/dev/null
  rm -rf "$runtime"
}

# Up to 40 s: a loaded machine starts sway slowly.
tries=0
while [ ! -f "$runtime/session.env" ]; do
  tries=$((tries + 1))
  if [ "$tries" -ge 400 ] || ! kill -0 "$sway_pid" 2>/dev/null; then
    echo "with_sway.sh: sway did not come up" >&2
    cat "$runtime/sway.log" >&2
    finish
    exit 1
  fi
  sleep 0.1
done

value() { sed -n "s/^$1=//p" "$runtime/session.env" | head -n 1; }
WAYLAND_DISPLAY=$(value WAYLAND_DISPLAY)
DISPLAY=$(value DISPLAY)
SWAYSOCK=$(value SWAYSOCK)
XDG_RUNTIME_DIR=$runtime
export WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_RUNTIME_DIR
# A session that says what it is, as a desktop's login does.
XDG_SESSION_TYPE=wayland
XDG_CURRENT_DESKTOP=sway
export XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
unset XAUTHORITY

"$@"
code=$?
finish
exit "$code"
