#!/bin/bash
# Runs as root inside a fresh minimal Debian root file system into which
# only the package (and what its Depends pull) was installed: the program's
# libraries are all there, then, under Xvfb, the program starts from its
# desktop entry's Exec line, keeps a copy made with xclip, answers --show,
# and an autostart entry left for a program that is gone starts
# /usr/bin/marlovent after the next start. Last, the updater's install step
# replaces the package for real (as root it runs apt-get itself).
#
#   package_root_check.sh NEXT_DEB [TESTS_PROGRAM]
set -euo pipefail
next_deb=$1
tests_program=${2:-}

fail() {
  echo "package check: $*" >&2
  [[ -f /tmp/marlovent.log ]] && sed 's/^/  marlovent: /' /tmp/marlovent.log >&2
  exit 1
}
step() { echo "package check: $*"; }
# Waits up to a minute for a command to succeed; the machine may be busy.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + 60))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "gave up waiting for $what"
    sleep 0.2
  done
}

step "the installed files find their libraries"
for program in /usr/bin/marlovent /usr/libexec/marlovent/marlovent-a11y-reader; do
  [[ -x $program ]] || fail "$program is not installed"
  missing=$(ldd "$program" | grep 'not found' || true)
  [[ -z $missing ]] || fail "$program lacks: $missing"
done
/usr/bin/marlovent --help | grep -q -- '--quick-paste' || fail "--help does not list the options"
[[ -f /usr/share/man/man1/marlovent.1.gz ]] || fail "no manual page"
[[ -f /usr/share/icons/hicolor/symbolic/apps/marlovent-symbolic.svg ]] || fail "no symbolic icon"

step "the GNOME Shell extension is there for every user and answers the installed program"
extension=/usr/share/gnome-shell/extensions/marlovent@marlovent.org
for file in metadata.json extension.js schemas/gschemas.compiled; do
  [[ -f $extension/$file ]] || fail "the extension lacks $file"
done
[[ $(cat "$extension/program") == /usr/bin/marlovent ]] || fail "the extension answers $(cat "$extension/program")"
home=$(mktemp -d)
said=$(HOME=$home XDG_DATA_HOME= /usr/bin/marlovent --install-gnome-extension) ||
  fail "--install-gnome-extension failed: $said"
[[ $said == *"installed for every user in $extension"* ]] || fail "--install-gnome-extension said: $said"
[[ -z $(ls -A "$home") ]] || fail "--install-gnome-extension wrote into the home folder: $(ls -A "$home")"

step "the test tools (only now, so that they cannot stand in for a missing dependency)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth xclip sqlite3 x11-utils >/dev/null

export HOME=/root XDG_CONFIG_HOME=/root/.config XDG_DATA_HOME=/root/.local/share
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
database=$XDG_DATA_HOME/com.marlovent.app/marlovent.sqlite3
entry=$XDG_CONFIG_HOME/autostart/marlovent.desktop

Xvfb :57 -screen 0 1280x800x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:57
wait_for "the X server" xdpyinfo
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>/tmp/dbus.pid)
export DBUS_SESSION_BUS_ADDRESS

program=
stop_program() {
  [[ -n $program ]] || return 0
  kill -TERM "$program" 2>/dev/null || true
  local deadline=$((SECONDS + 60))
  while kill -0 "$program" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end on SIGTERM"
    sleep 0.2
  done
  program=
}
trap 'stop_program; kill "$xvfb" "$(cat /tmp/dbus.pid)" 2>/dev/null || true' EXIT

main_window() { xwininfo -root -tree | awk '/"Marlovent"/ {print $1; exit}'; }
window_shown() {
  local id
  id=$(main_window)
  [[ -n $id ]] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}
stored() {
  [[ $(sqlite3 -readonly "$database" ".timeout 5000" \
    "SELECT count(*) FROM clipboard_items WHERE content = '$1'" 2>/dev/null) == 1 ]]
}

step "the program starts from its desktop entry's Exec line"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/marlovent.desktop | sed 's/ %[A-Za-z]//g')
[[ -n $exec_line ]] || fail "the desktop entry has no Exec line"
bash -c "exec $exec_line" >/tmp/marlovent.log 2>&1 &
program=$!
wait_for "the main window" window_shown
wm_class=$(xprop -id "$(main_window)" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"/\1/p')
startup_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/marlovent.desktop)
[[ $wm_class == "$startup_class" ]] || fail "the window's class is '$wm_class', the entry's StartupWMClass '$startup_class'"

step "a copy made with xclip is kept"
text="copied in the package check $$"
printf '%s' "$text" | xclip -selection clipboard
wait_for "the copy in the history" stored "$text"

step "--show answers"
/usr/bin/marlovent --show || fail "--show failed"
wait_for "the main window after --show" window_shown

step "an autostart entry for a program that is gone starts the installed one"
stop_program
sqlite3 "$database" "INSERT OR REPLACE INTO app_settings (key, value, updated_at)
                     VALUES ('auto_start_enabled', 'true', '2026-01-01T00:00:00Z')"
mkdir -p "$(dirname "$entry")"
printf '[Desktop Entry]\nType=Application\nName=Marlovent\nExec="/gone/build/marlovent" "--autostart"\nX-GNOME-Autostart-enabled=true\n' >"$entry"
/usr/bin/marlovent --autostart >/tmp/marlovent.log 2>&1 &
program=$!
wait_for "the entry to be rewritten" grep -q '^Exec="/usr/bin/marlovent" "--autostart"$' "$entry"
grep -q '^X-GNOME-Autostart-enabled=true$' "$entry" || fail "the entry lacks X-GNOME-Autostart-enabled"
! grep -q '^OnlyShowIn=' "$entry" || fail "the entry limits its desktops"
stop_program

if [[ -n $tests_program ]]; then
  step "the updater's install step replaces the package as root"
  MARLOVENT_NEXT_PACKAGE=$next_deb "$tests_program" --gtest_filter='PackageInstallAsRoot.*' ||
    fail "the real install failed"
  [[ $(dpkg-query -W -f='${Version}' marlovent) == "$(dpkg-deb -f "$next_deb" Version)" ]] ||
    fail "the package was not replaced"
fi
step "all passed"
