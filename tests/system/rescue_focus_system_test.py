#!/usr/bin/python3
"""Input rescue of the whole program when the keyboard focus moves, with
Debian's mousepad and xterm on a real X server, a window manager and the
accessibility bus.

Run under `dbus-run-session -- xvfb-run -a ...`:

  rescue_focus_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR] left|already-focused

left: with the capture interval at its longest (60 s), text typed into
mousepad just before xterm is brought to the front is kept, under
mousepad's window, while xterm stays in front.

already-focused: mousepad's text view holds the focus and the typed text
before the program starts; the program's own captures keep that text
without the focus ever moving.

The texts typed are read back through AT-SPI, independently of the program.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from desktop_checks import Failure, ProgramSession, Skip, check, wait_for, xdotool
from linux_apps_system_test import focused_text, shoot

LEFT_TEXT = "minutes of the budget meeting before switching"
ALREADY_TEXT = "draft letter typed before the program started"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=["left", "already-focused"])
    options = parser.parse_args()
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)
    for program in ("mousepad", "xterm", "xdotool"):
        if shutil.which(program) is None:
            print(f"rescue focus system test: skipped, no {program}")
            return 0

    work = tempfile.mkdtemp(prefix="marlovent-rescue-focus-")
    session = ProgramSession(options, work)
    try:
        def invoke(command, args):
            done = subprocess.run([options.invoke, session.data, command, json.dumps(args)], capture_output=True,
                                  text=True, timeout=60, env=session.env)
            check(done.returncode == 0, f"{command}: {done.stdout}{done.stderr}")
            return json.loads(done.stdout) if done.stdout.strip() else None

        def kept(word):
            return invoke("search_work_snapshots", {"query": word, "limit": 10})

        def start_program():
            program = subprocess.Popen([options.marlovent, "--autostart"], env=session.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
            session.children.append(program)
            first = program.stdout.readline().strip()
            if first != "marlovent: running on this X11 desktop":
                raise Skip(f"not the x11 platform: {first!r}")

        def start_editor():
            folder = os.path.join(work, "mousepad")
            os.makedirs(folder)
            # mousepad's own accessible tree, which the program's env leaves out.
            editor_env = {key: value for key, value in session.env.items() if key != "NO_AT_BRIDGE"}
            session.start("mousepad", os.path.join(folder, "draft.txt"), env=editor_env)
            editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "draft.txt").split(), 30)
            check(editor, "mousepad never showed")
            xdotool("windowactivate", "--sync", editor[0])
            check(wait_for(lambda: focused_text("mousepad") == "", 20), "mousepad's text view never had the focus")
            return editor[0]

        def type_into_editor(text):
            xdotool("type", "--delay", "20", text)
            check(wait_for(lambda: focused_text("mousepad") == text, 10),
                  f"typing did not reach mousepad: {focused_text('mousepad')!r}")

        def check_kept(word, seconds):
            found = wait_for(lambda: kept(word), seconds, interval=0.5)
            check(found, "input rescue kept nothing of mousepad's text")
            check(found[0]["appKey"] == "mousepad", f"the group's app key: {found[0]['appKey']!r}")
            check(found[0]["windowTitle"] and "draft.txt" in found[0]["windowTitle"],
                  f"the group's title: {found[0]['windowTitle']!r}")
            return found[0]

        session.window_manager()
        if options.case == "left":
            invoke("save_input_rescue_interval_seconds", {"seconds": 60})
            start_program()
            session.start("xterm", "-T", "Terminal in front", env=session.env)
            terminal = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Terminal in front").split(), 30)
            check(terminal, "xterm never showed")
            editor = start_editor()
            type_into_editor(LEFT_TEXT)
            xdotool("windowactivate", "--sync", terminal[0])
            group = check_kept("budget", 20)
            check(group["latestCaptureReason"] == "focus_lost", f"captured for {group['latestCaptureReason']!r}")
            check(xdotool("getactivewindow") == terminal[0], "xterm did not stay in front")
            check(xdotool("getactivewindow") != editor, "mousepad came back to the front")
        else:
            invoke("save_input_rescue_interval_seconds", {"seconds": 2})
            editor = start_editor()
            type_into_editor(ALREADY_TEXT)
            start_program()
            check_kept("letter", 30)
            check(xdotool("getactivewindow") == editor, "the focus moved away from mousepad")
        shoot(options.shots, f"rescue-focus-{options.case}.png")
        print(f"rescue focus system test ({options.case}): ok")
        return 0
    except Skip as skipped:
        print(f"rescue focus system test: skipped, {skipped}")
        return 0
    except Failure as failure:
        print(f"rescue focus system test failed: {failure}", file=sys.stderr)
        shoot(options.shots, f"rescue-focus-{options.case}-failure.png")
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
