#!/usr/bin/python3
"""The gtk host on a real X server with a D-Bus session, as a person starts it.

Run under `dbus-run-session -- xvfb-run -a ...`:

  gtk_host_system_test.py --marlovent PATH --probe PATH --output DIR [CASE...]

Cases (all by default):
  autostart  "--autostart" starts hidden with the tray; its open item shows
             the window, its quit item ends the program with exit code 0
  shown      a start without it shows the main window; the screenshot of the
             window goes to DIR/main-window.png; quitting while it is shown
             exits 0
  page       the page comes from the embedded table, shows the main window's
             view and asks the back end for its version through its own
             command client and the bridge
  styles     the page's style sheet arrives as text/css and applies
  csp        the content security policy stops inline script and eval
  storage    the page's local storage survives a restart
  navigation off-origin loads and new windows are refused
  assets     the asset route serves a thumbnail inside its scope; the database,
             ".." paths (plain and percent-encoded) and a link out are refused
  appearance the page's prefers-color-scheme follows the GTK theme's dark
             preference and the desktop portal's color-scheme at start
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import struct
import time
import zlib

from desktop_checks import Failure, check

TITLE = "^Marlovent$"
TRAY_PATH = "/org/ayatana/NotificationItem/marlovent"
MENU_PATH = TRAY_PATH + "/Menu"
OPEN_LABEL = "Marloventを開く"
QUIT_LABEL = "Marloventを終了"
NOTICE = "marlovent: running on this X11 desktop"


# The ceiling of a wait for a state; each wait ends as soon as it is there.
PATIENCE = 60


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=30, **kwargs)


def gdbus(*args):
    result = run(["gdbus", "call", "--session", *args])
    return result.stdout if result.returncode == 0 else None


def bus_name_of(pid):
    names = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ListNames") or ""
    for name in re.findall(r"':1\.\d+'", names):
        name = name.strip("'")
        owner = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name) or ""
        match = re.search(r"uint32 (\d+)", owner)
        if match and int(match.group(1)) == pid:
            return name
    return None


def tray_name(pid):
    """The bus name that exports our tray icon and its menu."""
    name = bus_name_of(pid)
    if not name:
        return None
    properties = gdbus("--dest", name, "--object-path", TRAY_PATH, "--method",
                       "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem")
    return name if properties else None


def tray_properties(name):
    text = gdbus("--dest", name, "--object-path", TRAY_PATH, "--method",
                 "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem") or ""
    return dict(re.findall(r"'(\w+)': <'([^']*)'>", text))


def tray_items(name):
    """[(id, label)] of the tray menu, in order."""
    layout = gdbus("--dest", name, "--object-path", MENU_PATH, "--method",
                   "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]") or ""
    return [(int(i), label) for i, label in re.findall(r"<\((\d+), \{[^}]*'label': <'([^']*)'>", layout)]


def click(name, item_id):
    """Chooses a menu item; false when the call got no answer (the quit item
    may end the program before its answer leaves)."""
    return gdbus("--dest", name, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.Event",
                 "--", str(item_id), "clicked", "<0>", "0") is not None


def visible_windows():
    result = run(["xdotool", "search", "--onlyvisible", "--name", TITLE])
    return result.stdout.split()


class Program:
    """The real program over a data folder of its own."""

    def __init__(self, marlovent, home, *args):
        self.home = home
        env = dict(os.environ)
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"), "NO_AT_BRIDGE": "1"})
        for name in ("APPDATA", "MARLOVENT_HOST", "MARLOVENT_PLATFORM"):
            env.pop(name, None)
        self.out_path = os.path.join(home, "stdout.txt")
        self.err_path = os.path.join(home, "stderr.txt")
        self.process = subprocess.Popen([marlovent, *args], env=env, stdout=open(self.out_path, "w"),
                                        stderr=open(self.err_path, "w"), stdin=subprocess.DEVNULL)

    def first_line(self):
        with open(self.out_path, encoding="utf-8") as handle:
            return handle.readline().rstrip("\n")

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def start_with_tray(args, home):
    program = Program(args.marlovent, home, *args.program_args)
    name = wait_for(lambda: program.process.poll() is None and tray_name(program.process.pid), PATIENCE, "the tray icon")
    check(program.first_line() == NOTICE, f"first line of output: {program.first_line()!r}")
    return program, name


def quit_through_tray(program, name):
    items = dict((label, i) for i, label in tray_items(name))
    click(name, items[QUIT_LABEL])
    code = program.wait_exit(15)
    check(code == 0, f"quitting exited {code}; stderr: {program.stderr()[-2000:]}")


def case_autostart(args, home):
    args.program_args = ["--autostart"]
    program, name = start_with_tray(args, home)
    try:
        items = tray_items(name)
        check([label for _, label in items] == [OPEN_LABEL, QUIT_LABEL], f"tray menu: {items}")
        properties = tray_properties(name)
        check(properties.get("Id") == "marlovent", f"tray id: {properties}")
        check(properties.get("Title") == "Marlovent", f"tray title: {properties}")
        check(properties.get("IconName") == "marlovent", f"tray icon: {properties}")
        icon_dir = properties.get("IconThemePath", "")
        check(os.path.isfile(os.path.join(icon_dir, "marlovent.png")), f"tray icon file in {icon_dir!r}")
        time.sleep(1.5)
        check(visible_windows() == [], f"a window shows after --autostart: {visible_windows()}")
        check(click(name, dict((label, i) for i, label in items)[OPEN_LABEL]), "choosing the open item failed")
        wait_for(visible_windows, PATIENCE, "the main window after choosing the open item")
        quit_through_tray(program, name)
    finally:
        program.stop()


def distinct_colours(png):
    result = run(["identify", "-format", "%k", png])
    return int(result.stdout) if result.returncode == 0 and result.stdout.isdigit() else 0


def darkest(png):
    """The darkest channel value of the image, 0 (black) to 1 (white)."""
    result = run(["identify", "-format", "%[fx:minima]", png])
    try:
        return float(result.stdout) if result.returncode == 0 else 1.0
    except ValueError:
        return 1.0


def case_shown(args, home):
    args.program_args = []
    program, name = start_with_tray(args, home)
    try:
        windows = wait_for(visible_windows, PATIENCE, "the main window")
        check(len(windows) == 1, f"visible windows: {windows}")
        os.makedirs(args.output, exist_ok=True)
        shot = os.path.join(args.output, "main-window.png")

        def painted():
            capture = run(["import", "-window", windows[0], shot])
            # The page's background is light, even where it shades; only its
            # text and icons are dark, so a dark pixel means the view is drawn.
            return capture.returncode == 0 and distinct_colours(shot) > 8 and darkest(shot) < 0.4

        wait_for(painted, 60, "the page to paint in the main window")
        geometry = run(["identify", "-format", "%wx%h", shot]).stdout
        check(geometry == "440x600", f"main window size {geometry}")
        print(f"screenshot of the main window: {shot}")
        quit_through_tray(program, name)
    finally:
        program.stop()


def probe(args, home, check_name, **extra):
    env = dict(os.environ, HOME=home, NO_AT_BRIDGE="1", **extra)
    result = subprocess.run([args.probe, os.path.join(home, "data"), check_name], capture_output=True, text=True,
                            timeout=90, env=env)
    check(result.returncode == 0, f"probe {check_name} exited {result.returncode}: {result.stderr[-2000:]}")
    return json.loads(result.stdout.strip().splitlines()[-1])


def case_page(args, home):
    shown = probe(args, home, "version")
    check(shown == {"view": True, "version": "0.1.0", "origin": "marlovent://localhost",
                    "host": {"kind": "gtk", "label": "main"}}, f"the page shows {shown}")
    answer = probe(args, home, "invoke")
    check(answer == {"id": 7, "ok": True, "value": "0.1.0"}, f"the bridge answered {answer}")


def case_styles(args, home):
    styles = probe(args, home, "styles")
    check(styles == {"type": "text/css; charset=utf-8", "applied": True}, f"the page's style sheet: {styles}")


def case_csp(args, home):
    ran = probe(args, home, "csp")
    check(ran == {"inline": False, "eval": False}, f"script the policy should have stopped: {ran}")


def case_storage(args, home):
    check(probe(args, home, "storage-write") == "written", "writing local storage")
    check(probe(args, home, "storage-read") == "kept across runs", "local storage after a restart")


def case_navigation(args, home):
    stayed = probe(args, home, "navigation")
    check(stayed == {"href": "marlovent://localhost/index.html", "opened": False}, f"after navigating: {stayed}")


def one_pixel_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def case_assets(args, home):
    data = os.path.join(home, "data")
    os.makedirs(os.path.join(data, "clipboard-images", "thumbs"), exist_ok=True)
    outside = os.path.join(home, "outside.png")
    for path in (os.path.join(data, "clipboard-images", "thumbs", "probe.png"),
                 os.path.join(data, "probe-outside.png"), os.path.join(data, "marlovent.sqlite3"), outside):
        with open(path, "wb") as handle:
            handle.write(one_pixel_png())
    os.symlink(outside, os.path.join(data, "clipboard-images", "escape.png"))
    loaded = probe(args, home, "assets")
    check(loaded == {"thumbnail": "loaded", "database": "refused", "dotdot": "refused",
                     "encodedDotdot": "refused", "symlink": "refused"}, f"asset loads: {loaded}")


def case_appearance(args, home):
    # The GTK theme's own dark preference reaches the page with no portal
    # saying otherwise: GTK_THEME's variant, or settings.ini's preference.
    config = os.path.join(home, "config")
    os.makedirs(os.path.join(config, "gtk-3.0"))
    with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as out:
        out.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    from portal_checks import Portal
    cases = [
        ("no preference anywhere", 0, {}, False),
        ("the GTK theme's dark variant", 0, {"GTK_THEME": "Adwaita:dark"}, True),
        ("GTK's dark preference", 0, {"XDG_CONFIG_HOME": config}, True),
        ("the portal's dark over a light theme", 1, {}, True),
        ("the portal's light over GTK's dark preference", 2, {"XDG_CONFIG_HOME": config}, False),
    ]
    for what, scheme, env, dark in cases:
        os.environ["MARLOVENT_STANDIN_COLOR_SCHEME"] = str(scheme)
        portal = Portal(tempfile.mkdtemp(prefix="marlovent-portal-", dir=home))
        try:
            seen = probe(args, home, "appearance", **env)
        finally:
            portal.close()
        check(seen == {"dark": dark}, f"{what}: the page sees {seen}")


CASES = {
    "autostart": case_autostart,
    "shown": case_shown,
    "page": case_page,
    "styles": case_styles,
    "csp": case_csp,
    "storage": case_storage,
    "navigation": case_navigation,
    "assets": case_assets,
    "appearance": case_appearance,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("cases", nargs="*", default=list(CASES))
    args = parser.parse_args()
    for tool in ("gdbus", "xdotool", "import", "identify"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool} (scripts/deps/desktop.txt)")
            return 1
    passed = failed = 0
    for name in args.cases:
        home = tempfile.mkdtemp(prefix="marlovent-system-")
        try:
            CASES[name](args, home)
            print(f"PASS {name}")
            passed += 1
        except Failure as failure:
            print(f"FAIL {name}: {failure}")
            failed += 1
        finally:
            shutil.rmtree(home, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
