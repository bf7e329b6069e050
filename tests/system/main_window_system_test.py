#!/usr/bin/python3
"""The main window of the real program under a window manager (openbox).

Run under `dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" ...`:

  main_window_system_test.py --marlovent PATH --invoke PATH --wm PATH CASE

Cases:
  first-frame  the window maps once its page has rendered, so it shows empty
               only for the web view's first paint, not for the page's load;
               the start prints no GTK critical warning
  header-click a click on the header shorter than a drag start leaves the
               window where it was; a real drag still moves it and ends with
               the release
  placement    summoned by the launch shortcut from one terminal, then from
               another, the window comes back at the same place, inside the
               screen
  quick-paste-place
               with the position mode "前回の位置", quick paste at the pointer
               in the bottom right corner, closed with Escape or a paste,
               leaves the main window at its own last place, before and
               after a restart
  card-menu    summoned by the launch shortcut over mousepad, a click on a
               card's menu button opens the menu with the keyboard: Down
               and Escape move and close it, Enter runs the marked entry
               (copy), and mousepad gets none of the keys
  resting-tooltip
               hidden with its × and summoned by the launch shortcut under
               a pointer resting on the settings button, the window shows
               that button's tooltip only once the pointer moves
  tooltip      pointing at a header button shows the page's tooltip only, no
               second window of WebKit's
  no-tray      without a D-Bus session the program says once that there is
               no tray, and closing the window leaves it open
  tiling       under a tiling window manager (i3, --tiler) the window floats
               at its own size, and the terminal tiled before it keeps the
               whole screen
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import (CONTROL_ALT, Failure, ProgramSession, check, key_grabbed, run, wait_for,
                            window_manager_up, xdotool)

TITLE = "^Marlovent$"
SHORTCUT = "Ctrl+Alt+M"
QUICK_PASTE_SHORTCUT = "Ctrl+Alt+V"
SCREEN = (1600, 1000)
# Where the second history card's menu button sits from the window's right
# edge and top, at the window's own size.
MENU_BUTTON_RIGHT = 31
SECOND_CARD_MENU_TOP = 135
SETTINGS_BUTTON_RIGHT = 49


def visible_main_windows():
    return xdotool("search", "--onlyvisible", "--name", TITLE).split()


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                  if "=" in line)
    return (int(values.get("X", -1)), int(values.get("Y", -1)), int(values.get("WIDTH", 0)),
            int(values.get("HEIGHT", 0)))


def darkest(png):
    """The darkest channel value of the image, 0 (black) to 1 (white)."""
    try:
        return float(run("identify", "-format", "%[fx:minima]", png) or 1.0)
    except ValueError:
        return 1.0


def painted(window, shot):
    # The page's background is light; only its text and icons are dark.
    return run("import", "-window", window, shot) is not None and os.path.exists(shot) and darkest(shot) < 0.4


class Session(ProgramSession):
    """The window manager, the program and whatever else a case starts."""

    def terminal(self, left, top, columns=80, rows=24):
        before = set(xdotool("search", "--onlyvisible", "--class", "XTerm").split())
        self.start("xterm", "-geometry", f"{columns}x{rows}+{left}+{top}", "-e", "sleep", "600")
        found = wait_for(lambda: set(xdotool("search", "--onlyvisible", "--class", "XTerm").split()) - before)
        check(found, "xterm did not come up")
        return next(iter(found))

    def main_window(self):
        windows = wait_for(visible_main_windows)
        check(len(windows) == 1, f"visible main windows: {windows}")
        return windows[0]


def no_critical_lines(session):
    criticals = [line for line in session.stderr().splitlines() if "-CRITICAL" in line or "-WARNING" in line]
    check(not criticals, f"the program warned: {criticals[:3]}")


def case_first_frame(session):
    session.window_manager()
    started = time.monotonic()
    session.marlovent()
    windows = wait_for(visible_main_windows, interval=0.02)
    check(windows, "the main window never showed")
    mapped = time.monotonic()
    # Pictures of the window from the moment it maps until the page shows in
    # one. The window waits for its page's first render before it maps, so
    # what is left is the web view's first paint, which is quicker than the
    # load the window used to show empty (1.5 s and more here). Both grow
    # with the machine's load, so they are compared with each other.
    shot = os.path.join(session.work, "first.png")
    blank = None
    while time.monotonic() - mapped < 20:
        run("import", "-window", windows[0], shot)
        if darkest(shot) < 0.4:
            blank = time.monotonic() - mapped
            break
    check(blank is not None, "the page never painted")
    loading = mapped - started
    # A little slack: on a busy machine the first paint alone can take
    # nearly as long as the load.
    check(blank < loading + 0.3,
          f"the window showed empty for {blank:.2f} s after it mapped, {loading:.2f} s after the start")
    time.sleep(1.0)
    no_critical_lines(session)


def case_header_click(session):
    session.window_manager()
    session.marlovent()
    window = session.main_window()
    check(wait_for(lambda: painted(window, os.path.join(session.work, "shot.png"))), "the page never painted")
    x, y, _, _ = geometry(window)
    grip = (x + 120, y + 19)
    # xdotool's click: press and release within about a millisecond.
    xdotool("mousemove", str(grip[0]), str(grip[1]), "click", "1")
    time.sleep(0.4)
    for dx, dy in ((300, 200), (420, 300), (150, 350)):
        xdotool("mousemove", str(grip[0] + dx), str(grip[1] + dy))
        time.sleep(0.3)
    check(geometry(window)[:2] == (x, y), f"a click moved the window from {(x, y)} to {geometry(window)[:2]}")

    # A real drag: press, move, release.
    xdotool("mousemove", str(grip[0]), str(grip[1]))
    xdotool("mousedown", "1")
    time.sleep(0.5)
    for step in range(1, 11):
        xdotool("mousemove", str(grip[0] + 20 * step), str(grip[1] + 10 * step))
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", "1")
    time.sleep(0.5)
    moved = geometry(window)[:2]
    check(abs(moved[0] - (x + 200)) <= 4 and abs(moved[1] - (y + 100)) <= 4,
          f"the drag moved the window from {(x, y)} to {moved}, not by (200, 100)")
    xdotool("mousemove", str(grip[0] + 400), str(grip[1] + 300))
    time.sleep(0.5)
    check(geometry(window)[:2] == moved, "the window still follows the pointer after the release")


def case_placement(session):
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.window_manager()
    session.marlovent("--autostart")
    small = session.terminal(0, 0)
    check(wait_for(lambda: key_grabbed("m", CONTROL_ALT)), "the launch shortcut was never registered")
    check(not visible_main_windows(), "the main window shows after --autostart")
    places = []

    def summon_from(terminal):
        xdotool("windowactivate", "--sync", terminal)
        check(wait_for(lambda: xdotool("getactivewindow") == terminal), "a terminal did not take the focus")
        xdotool("key", "ctrl+alt+m")
        window = session.main_window()
        time.sleep(0.5)
        x, y, width, height = geometry(window)
        check(0 <= x and x + width <= SCREEN[0] and 0 <= y and y + height <= SCREEN[1],
              f"the window at {(x, y, width, height)} leaves the screen")
        places.append((x, y))
        # A click outside the program's windows hides it again.
        xdotool("mousemove", "1590", "990", "click", "1")
        check(wait_for(lambda: not visible_main_windows()), "a click outside did not hide the main window")

    summon_from(small)
    # A large terminal now covers where the window was: a window manager
    # placing it anew would put it in the free space beside.
    large = session.terminal(0, 0, columns=180, rows=70)
    summon_from(large)
    summon_from(small)
    check(len(set(places)) == 1, f"the window came back at different places: {places}")
    no_critical_lines(session)


def case_quick_paste_place(session):
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.invoke("save_quick_paste_shortcut", '{"shortcut":"%s"}' % QUICK_PASTE_SHORTCUT)
    session.invoke("save_open_position_mode", '{"mode":"last"}')
    session.window_manager()
    session.marlovent("--autostart")
    terminal = session.terminal(0, 0)
    session.copy("quick paste candidate")
    check(wait_for(lambda: key_grabbed("m", CONTROL_ALT) and key_grabbed("v", CONTROL_ALT)),
          "the shortcuts were never registered")

    def summon(leave_open=False):
        xdotool("windowactivate", "--sync", terminal)
        check(wait_for(lambda: xdotool("getactivewindow") == terminal), "the terminal did not take the focus")
        xdotool("mousemove", "300", "300")
        xdotool("key", "ctrl+alt+m")
        window = session.main_window()
        time.sleep(0.5)
        place = geometry(window)[:2]
        if leave_open:
            return place
        xdotool("mousemove", "5", "990", "click", "1")
        check(wait_for(lambda: not visible_main_windows()), "a click outside did not hide the main window")
        return place

    def quick_paste(close_key):
        xdotool("windowactivate", "--sync", terminal)
        check(wait_for(lambda: xdotool("getactivewindow") == terminal), "the terminal did not take the focus")
        xdotool("mousemove", str(SCREEN[0] - 10), str(SCREEN[1] - 10))
        xdotool("key", "ctrl+alt+v")
        shown = wait_for(lambda: [w for w in visible_main_windows() if geometry(w)[2] == 360])
        check(shown, "the quick-paste view never showed")
        x, y, _, _ = geometry(shown[0])
        check(x > SCREEN[0] // 2, f"quick paste at {(x, y)}, not beside the pointer")
        time.sleep(1.0)
        xdotool("key", close_key)
        check(wait_for(lambda: not visible_main_windows()), f"{close_key} did not hide the quick-paste view")
        time.sleep(1.0)  # the page reports the place as the window hides

    own = summon()
    check(own[0] < SCREEN[0] // 2, f"the main window first showed at {own}, where quick paste will")
    for key in ("Escape", "1"):
        quick_paste(key)
        place = summon()
        check(place == own, f"after quick paste closed with {key} the main window came at {place}, not {own}")
    # Quick paste asked for while the main window is open takes that window
    # over; closed, the main window still comes back at its own place.
    for key in ("Escape", "1"):
        summon(leave_open=True)
        quick_paste(key)
        place = summon()
        check(place == own,
              f"after quick paste over the open main window closed with {key} it came at {place}, not {own}")
    session.program.terminate()
    session.program.wait(timeout=20)
    session.marlovent("--autostart")
    time.sleep(4)
    place = summon()
    check(place == own, f"after a restart the main window came at {place}, not {own}")
    no_critical_lines(session)


def case_card_menu(session):
    if not shutil.which("mousepad"):
        raise Failure("no mousepad")
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.window_manager()
    note = os.path.join(session.work, "note.txt")
    with open(note, "w", encoding="utf-8") as handle:
        handle.write("A\n")
    session.start("mousepad", note, env=session.env)
    editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Mousepad").split())
    check(editor, "mousepad did not come up")
    editor = editor[-1]
    session.marlovent("--autostart")
    for text in ("alpha", "beta"):
        session.copy(text)
    check(wait_for(lambda: key_grabbed("m", CONTROL_ALT)), "the launch shortcut was never registered")
    xdotool("windowactivate", "--sync", editor)
    check(wait_for(lambda: xdotool("getactivewindow") == editor), "mousepad never got the focus")
    xdotool("key", "ctrl+alt+m")
    window = session.main_window()
    shot = os.path.join(session.work, "shot.png")
    # Painted, not the black of a web view that has not drawn yet.
    check(wait_for(lambda: painted(window, shot) and float(run("identify", "-format", "%[fx:maxima]", shot) or 0) > 0.8),
          "the page never painted")
    check(xdotool("getactivewindow") == editor, "the summoned window took the focus from mousepad")
    x, y, width, _ = geometry(window)

    def shoot(name):
        if session.options.shots:
            os.makedirs(session.options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(session.options.shots, name))

    def open_menu_of_second_card():
        xdotool("mousemove", str(x + width - MENU_BUTTON_RIGHT), str(y + SECOND_CARD_MENU_TOP), "click", "1")
        check(wait_for(lambda: xdotool("getactivewindow") == window),
              f"opening the card menu at {(x, y, width)} did not take the keyboard")
        time.sleep(0.5)

    shoot("card-menu-summoned.png")
    open_menu_of_second_card()
    shoot("card-menu-open.png")
    # Down and back up, then Escape: the menu closes and the clipboard keeps "beta".
    xdotool("key", "Down", "Up", "Escape")
    time.sleep(0.5)
    shoot("card-menu-escaped.png")
    check(subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                         timeout=30).stdout == "beta", "Escape ran an entry of the menu")
    open_menu_of_second_card()
    # Enter runs the first entry, which copies the card's text.
    xdotool("key", "Return")
    check(wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                          text=True, timeout=30).stdout == "alpha"),
          "Enter in the card menu did not copy the card's text")
    time.sleep(0.5)
    check(not xdotool("getwindowname", editor).startswith("*"), "mousepad got keys meant for the card menu")
    with open(note, encoding="utf-8") as handle:
        check(handle.read() == "A\n", "mousepad's file changed")


def case_resting_tooltip(session):
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.window_manager()
    terminal = session.terminal(500, 300)
    session.marlovent("--autostart")
    session.copy("alpha")
    check(wait_for(lambda: key_grabbed("m", CONTROL_ALT)), "the launch shortcut was never registered")
    xdotool("windowactivate", "--sync", terminal)
    xdotool("key", "ctrl+alt+m")
    window = session.main_window()
    shot = os.path.join(session.work, "shot.png")
    check(wait_for(lambda: painted(window, shot) and float(run("identify", "-format", "%[fx:maxima]", shot) or 0) > 0.8),
          "the page never painted")
    x, y, width, _ = geometry(window)
    gear = (x + width - SETTINGS_BUTTON_RIGHT, y + 19)
    xdotool("mousemove", str(x + width - 24), str(y + 19), "click", "1")
    check(wait_for(lambda: not visible_main_windows()), "the × did not hide the window")
    xdotool("mousemove", str(gear[0]), str(gear[1]))
    xdotool("key", "ctrl+alt+m")
    window = session.main_window()
    # Where the tooltip shows, left of the button.
    crop = f"90x30+{width - SETTINGS_BUTTON_RIGHT - 100}+6"

    def tooltip_area(name):
        path = os.path.join(session.work, name)
        run("import", "-window", window, "-crop", crop, path)
        return run("identify", "-format", "%#", path)

    time.sleep(1.5)
    resting = tooltip_area("resting.png")
    xdotool("mousemove", str(gear[0]), str(gear[1] + 120))
    xdotool("mousemove", str(gear[0]), str(gear[1]))
    time.sleep(1.5)
    moved = tooltip_area("moved.png")
    check(resting and moved, "no screenshot of the header")
    check(resting != moved, "the settings tooltip showed under the resting pointer (or not even after a move)")


def our_visible_windows(pid):
    return xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "").split()


def case_tooltip(session):
    session.window_manager()
    program = session.marlovent()
    window = session.main_window()
    check(wait_for(lambda: painted(window, os.path.join(session.work, "shot.png"))), "the page never painted")
    before = our_visible_windows(program.pid)
    x, y, width, _ = geometry(window)
    # The header's buttons sit at its right end; the last one closes the window.
    for offset in (60, 96, 132):
        xdotool("mousemove", str(x + width - offset), str(y + 19))
        time.sleep(1.5)
        after = our_visible_windows(program.pid)
        check(after == before, f"pointing at a header button opened windows {sorted(set(after) - set(before))}")


def case_no_tray(session):
    session.window_manager()
    runtime = os.path.join(session.work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(session.env, XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    session.marlovent(env=env)
    window = session.main_window()
    check(wait_for(lambda: painted(window, os.path.join(session.work, "shot.png"))), "the page never painted")
    notices = [line for line in session.stderr().splitlines() if "no system tray" in line]
    check(len(notices) == 1, f"the tray notice on standard error: {notices}")
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--window", window, "alt+F4")
    time.sleep(1.5)
    check(visible_main_windows() == [window], "closing the window without a tray hid it")


def floating(tree, window):
    """Whether i3's layout tree holds `window` (an X id) as a floating window:
    None when the tree does not hold it."""
    def walk(node, inside_floating):
        if node.get("window") == window:
            return inside_floating or node.get("floating") in ("auto_on", "user_on")
        for child in node.get("nodes", []):
            found = walk(child, inside_floating)
            if found is not None:
                return found
        for child in node.get("floating_nodes", []):
            found = walk(child, True)
            if found is not None:
                return found
        return None
    return walk(tree, False)


def case_tiling(session):
    check(session.options.tiler, "no tiling window manager given (--tiler)")
    config = os.path.join(session.work, "i3.config")
    with open(config, "w", encoding="utf-8") as handle:
        # No bar: the terminal's tile is the whole screen. Without the
        # version line i3 takes the file for an old one and adds a bar.
        handle.write("# i3 config file (v4)\nfont pango:monospace 8\n")
    session.start(session.options.tiler, "-c", config)
    check(wait_for(window_manager_up), "i3 did not come up")
    terminal = session.terminal(0, 0)
    check(wait_for(lambda: geometry(terminal)[2] >= SCREEN[0] - 10), f"xterm is not tiled: {geometry(terminal)}")
    tiled = geometry(terminal)
    session.marlovent()
    window = session.main_window()
    check(wait_for(lambda: painted(window, os.path.join(session.work, "shot.png"))), "the page never painted")
    time.sleep(1)
    if session.options.shots:
        run("import", "-window", "root", os.path.join(session.options.shots, "main-window-tiling.png"))
    tree = json.loads(run("i3-msg", "-t", "get_tree") or "{}")
    check(floating(tree, int(window)) is True, f"i3 tiled the main window: {floating(tree, int(window))}")
    _, _, width, height = geometry(window)
    check((width, height) == (440, 600), f"the main window is {width}x{height}, not its own 440x600")
    check(geometry(terminal) == tiled, f"the terminal was re-tiled from {tiled} to {geometry(terminal)}")


CASES = {
    "first-frame": case_first_frame,
    "header-click": case_header_click,
    "placement": case_placement,
    "quick-paste-place": case_quick_paste_place,
    "card-menu": case_card_menu,
    "resting-tooltip": case_resting_tooltip,
    "tooltip": case_tooltip,
    "no-tray": case_no_tray,
    "tiling": case_tiling,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--tiler", default="")
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=list(CASES))
    options = parser.parse_args()
    for tool in ("xdotool", "xprop", "xterm", "import", "identify"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}")
            return 1
    work = tempfile.mkdtemp(prefix="marlovent-main-window-")
    session = Session(options, work)
    try:
        CASES[options.case](session)
        print(f"PASS {options.case}")
        return 0
    except Failure as failure:
        print(f"FAIL {options.case}: {failure}")
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
