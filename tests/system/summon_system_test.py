#!/usr/bin/python3
"""The launch shortcut on a real X server with a window manager.

Run under `dbus-run-session -- xvfb-run -a ...`:

  summon_system_test.py --marlovent PATH --invoke PATH --field PATH --wm PATH

A small GTK text field of another process has the keyboard focus; the
program started with "--autostart" keeps its window hidden. The stored
launch shortcut, typed with xdotool (XTest, as a keyboard would), shows the
main window while the field keeps the focus: typing afterwards still lands
in the field; a click outside the program's windows hides it again.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import Failure, check, wait_for, xdotool, read, stop_children

TITLE = "^Marlovent$"
SHORTCUT = "Ctrl+Alt+M"


def visible_main_windows():
    return xdotool("search", "--onlyvisible", "--name", TITLE).split()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--field", required=True)
    parser.add_argument("--wm", required=True)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-summon-")
    children = []
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), NO_AT_BRIDGE="1")
        data = os.path.join(env["XDG_DATA_HOME"], "com.marlovent.app")
        stored = subprocess.run([options.invoke, data, "save_launch_shortcut", '{"shortcut":"%s"}' % SHORTCUT],
                                capture_output=True, text=True, timeout=60)
        check(stored.returncode == 0, f"storing the shortcut: {stored.stdout}{stored.stderr}")

        children.append(subprocess.Popen([options.wm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        field_dir = os.path.join(work, "field")
        os.makedirs(field_dir)
        children.append(subprocess.Popen([options.field, field_dir], env=env))
        field = wait_for(lambda: read(os.path.join(field_dir, "xid")))
        check(field, "the text field never showed")
        field = field.strip()
        check(wait_for(lambda: xdotool("getactivewindow") == field), "the text field never got the focus")

        program = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        children.append(program)
        first = program.stdout.readline().strip()
        check(first == "marlovent: running on this X11 desktop", f"first line of output: {first!r}")
        # The page loads hidden; give the shortcut registration time to land.
        time.sleep(3)
        check(not visible_main_windows(), "the main window shows although started with --autostart")
        check(xdotool("getactivewindow") == field, "the start took the focus from the text field")

        xdotool("key", "ctrl+alt+m")
        check(wait_for(visible_main_windows), "the launch shortcut did not show the main window")
        time.sleep(0.5)
        check(xdotool("getactivewindow") == field, "the main window took the focus from the text field")
        xdotool("type", "--delay", "40", "kept")
        check(wait_for(lambda: read(os.path.join(field_dir, "text")) == "kept"),
              f"typing after the shortcut did not reach the field: {read(os.path.join(field_dir, 'text'))!r}")
        # A left click outside the program's windows hides them again.
        xdotool("mousemove", "1270", "790", "click", "1")
        check(wait_for(lambda: not visible_main_windows()), "a click outside did not hide the main window")
        print("summon system test: ok")
        return 0
    except Failure as failure:
        print(f"summon system test failed: {failure}", file=sys.stderr)
        return 1
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
