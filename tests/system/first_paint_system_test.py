#!/usr/bin/python3
"""What the main window shows from the moment it maps, and a start beside an
X tray, on a real X server with a window manager (openbox).

Run under `dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" ...`:

  first_paint_system_test.py --marlovent PATH --invoke PATH --wm PATH
                             --frames PATH [--output DIR] CASE

Cases:
  start   the program's start shows the main window: every picture of the
          screen from the first one with any of the window in it shows the
          page painted (its text and icons), never an empty window; then a
          click outside hides it and the launch shortcut shows it again
  summon  started with --autostart (the page loads hidden), then summoned
          by the launch shortcut twice, hidden by a click outside between:
          neither show has an empty frame
  tray    beside a panel with an X tray (trayer) and a session bus with no
          StatusNotifierWatcher: the start prints no GTK critical line or
          warning, the icon sits in the tray, and its menu opens the window

--frames is marlovent-screen-frames, which paints the root a colour of its
own and tells each change of the screen; the pictures of a failing case are
kept in --output.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from desktop_checks import Failure, ProgramSession, check, run, wait_for, xdotool

TITLE = "^Marlovent$"
SHORTCUT = "Ctrl+Alt+M"
SCREEN = (1280, 800)
PANEL_HEIGHT = 24
# Text and icons of the page: an empty window, in the GTK theme's or the
# page's background, has none of them.
PAINTED_DARK_PIXELS = 150


def main_windows():
    """Our visible windows of the main window's size (the tray icon has the same title)."""
    found = []
    for window in xdotool("search", "--onlyvisible", "--name", TITLE).split():
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                      if "=" in line)
        if int(values.get("WIDTH", 0)) >= 300 and int(values.get("HEIGHT", 0)) >= 300:
            found.append(window)
    return found


class Frames:
    """marlovent-screen-frames in the background, its lines gathered."""

    def __init__(self, tool, folder, seconds, skip_top=0):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.process = subprocess.Popen([tool, str(seconds), folder, str(skip_top)], stdout=subprocess.PIPE,
                                        text=True)
        self.frames = []  # (ms, shown, dark, colours)
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        check(self.ready.wait(20), "the screen watcher did not start")

    def _read(self):
        for line in self.process.stdout:
            parts = line.split()
            if parts and parts[0] == "ready":
                self.ready.set()
            elif len(parts) == 5 and parts[0] == "frame":
                self.frames.append(tuple(int(value) for value in parts[1:]))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.reader.join(timeout=5)
        return list(self.frames)


def shows(frames):
    """The runs of frames in which some of the window shows, each from its first frame on."""
    runs, current = [], None
    for frame in frames:
        if frame[1] == 0:
            current = None
            continue
        if current is None:
            current = []
            runs.append(current)
        current.append(frame)
    return runs


def check_no_empty_frame(frames, expected_shows, what):
    runs = shows(frames)
    check(len(runs) == expected_shows,
          f"{what}: the window showed {len(runs)} times, not {expected_shows}; frames {frames[:12]}")
    for run_frames in runs:
        for ms, shown, dark, colours in run_frames:
            check(dark >= PAINTED_DARK_PIXELS and colours > 8,
                  f"{what}: {ms} ms after the watch began the window showed without its page "
                  f"({shown} pixels, {dark} dark, {colours} colours)")


class Session(ProgramSession):
    """The window manager, the program and whatever else a case starts."""

    def __init__(self, options, work):
        super().__init__(options, work)
        self.frames_dir = os.path.join(work, "frames")

    def start(self, *argv):
        return super().start(*argv, stdin=subprocess.DEVNULL, env=self.env)

    def frames(self, seconds, skip_top=0):
        return Frames(self.options.frames, self.frames_dir, seconds, skip_top)

    def keep_pictures(self, case):
        if not self.options.output:
            return
        target = os.path.join(self.options.output, f"first_paint.{case}")
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target, exist_ok=True)
        for picture in sorted(glob.glob(os.path.join(self.frames_dir, "*.ppm"))):
            shutil.copy(picture, target)
        if os.path.exists(self.err_path):
            shutil.copy(self.err_path, target)


def case_start(session):
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.window_manager()
    frames = session.frames(seconds=60)
    session.marlovent()
    check(wait_for(lambda: any(frame[2] >= PAINTED_DARK_PIXELS for frame in frames.frames)),
          "the main window never showed its page")
    # The page's first list and its later frames follow within moments.
    time.sleep(3)
    check_no_empty_frame(frames.stop(), 1, "start")
    # The outside-click watcher and the shortcuts start once the window has
    # painted: a click outside hides it, the launch shortcut brings it back.
    xdotool("mousemove", str(SCREEN[0] - 10), str(SCREEN[1] - 10), "click", "1")
    check(wait_for(lambda: not main_windows()), "a click outside did not hide the main window after the start")
    xdotool("key", "ctrl+alt+m")
    check(wait_for(main_windows), "the launch shortcut did not show the main window after the start")


def case_summon(session):
    session.invoke("save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
    session.window_manager()
    session.marlovent("--autostart")
    # The page loads hidden and the shortcut registers; copies give the
    # list cards to draw.
    time.sleep(4)
    for index in range(3):
        subprocess.run(["xclip", "-selection", "clipboard"], input=f"summoned text {index}", text=True,
                       check=True, timeout=10)
        time.sleep(0.6)
    check(not main_windows(), "the main window shows after --autostart")
    frames = session.frames(seconds=60)
    for _ in range(2):
        xdotool("key", "ctrl+alt+m")
        check(wait_for(main_windows), "the launch shortcut did not show the main window")
        check(wait_for(lambda: frames.frames[-1][2] >= PAINTED_DARK_PIXELS), "the summoned window never painted")
        time.sleep(1.5)
        # A click outside the program's windows hides it again.
        xdotool("mousemove", str(SCREEN[0] - 10), str(SCREEN[1] - 10), "click", "1")
        check(wait_for(lambda: not main_windows()), "a click outside did not hide the main window")
        time.sleep(1.0)
    check_no_empty_frame(frames.stop(), 2, "summon")


def embedded_icon():
    """Our window inside trayer's panel, as the X window tree shows it."""
    tree = run("xwininfo", "-root", "-tree").splitlines()
    inside_panel = False
    for line in tree:
        if '"panel"' in line and "trayer" in line:
            inside_panel = True
        elif inside_panel and '"Marlovent"' in line:
            return line.split()[0]
    return None


def case_tray(session):
    session.window_manager()
    session.start("trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                  "--height", str(PANEL_HEIGHT))
    check(wait_for(lambda: '"panel"' in run("xwininfo", "-root", "-tree")), "trayer did not come up")
    session.marlovent("--autostart")
    icon = wait_for(embedded_icon)
    check(icon, "the tray icon did not appear in the X tray")
    time.sleep(3)
    warnings = [line for line in session.stderr().splitlines() if "-CRITICAL" in line or "-WARNING" in line]
    check(not warnings, f"the start warned: {warnings[:3]}")
    # The icon sits at the panel's right end; its menu's first item opens
    # the window.
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", icon).splitlines()
                    if "=" in line)
    x, y = int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
    xdotool("mousemove", str(x), str(y), "click", "1")
    time.sleep(1.0)
    xdotool("mousemove", str(x - 60), str(y + 20), "click", "1")
    check(wait_for(main_windows), "the tray menu's first item did not open the main window")


CASES = {"start": case_start, "summon": case_summon, "tray": case_tray}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--frames", required=True)
    parser.add_argument("--output")
    parser.add_argument("case", choices=list(CASES))
    options = parser.parse_args()
    for tool in ("xdotool", "xprop", "xwininfo", "xclip", "trayer"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}")
            return 1
    work = tempfile.mkdtemp(prefix="marlovent-first-paint-")
    session = Session(options, work)
    try:
        CASES[options.case](session)
        print(f"PASS {options.case}")
        return 0
    except Failure as failure:
        session.keep_pictures(options.case)
        print(f"FAIL {options.case}: {failure}")
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
