#!/usr/bin/python3
"""Input rescue of the whole program when the keyboard focus moves, with
Debian's mousepad and xterm on a real X server, a window manager and the
accessibility bus.

Run under `dbus-run-session -- xvfb-run -a ...`:

  rescue_focus_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR] left|left-chromium|already-focused

left: with the capture interval at its longest (60 s), text typed into
mousepad just before xterm is brought to the front is kept, under
mousepad's window, while xterm stays in front.

left-chromium: the same with Chromium's textarea, which (unlike GTK) says
nothing when its window goes to the back.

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
from linux_apps_system_test import CHROMIUM_SIZE, PAGE, focused_text, shoot

LEFT_TEXT = "minutes of the budget meeting before switching"
BROWSER_TEXT = "reply about the invoice before switching"
ALREADY_TEXT = "draft letter typed before the program started"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=["left", "left-chromium", "already-focused"])
    options = parser.parse_args()
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)
    needed = ("chromium", "xterm", "xdotool") if options.case == "left-chromium" else ("mousepad", "xterm", "xdotool")
    for program in needed:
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

        def check_kept(word, seconds, app_key="mousepad", title="draft.txt"):
            found = wait_for(lambda: kept(word), seconds, interval=0.5)
            check(found, f"input rescue kept nothing of {app_key}'s text")
            check(found[0]["appKey"] == app_key, f"the group's app key: {found[0]['appKey']!r}")
            check(found[0]["windowTitle"] and title in found[0]["windowTitle"],
                  f"the group's title: {found[0]['windowTitle']!r}")
            return found[0]

        def start_terminal():
            session.start("xterm", "-T", "Terminal in front", env=session.env)
            terminal = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Terminal in front").split(), 30)
            check(terminal, "xterm never showed")
            return terminal[0]

        def start_browser():
            page = os.path.join(work, "page.html")
            with open(page, "w", encoding="utf-8") as handle:
                handle.write(PAGE)
            browser_env = {key: value for key, value in session.env.items() if key != "NO_AT_BRIDGE"}
            session.start("chromium", "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--no-sandbox",
                          "--force-renderer-accessibility", f"--user-data-dir={os.path.join(work, 'chromium')}",
                          "--window-position=0,0", f"--window-size={CHROMIUM_SIZE[0]},{CHROMIUM_SIZE[1]}",
                          f"--app=file://{page}", env=browser_env)
            browser = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Draft page").split(), 60)
            check(browser, "Chromium never showed the page")
            xdotool("windowactivate", "--sync", browser[0])
            xdotool("mousemove", "--window", browser[0], str(CHROMIUM_SIZE[0] // 2), str(CHROMIUM_SIZE[1] // 4))
            xdotool("click", "1")
            check(wait_for(lambda: focused_text("chromium") == "", 30), "Chromium's textarea never had the focus")
            return browser[0]

        session.window_manager()
        if options.case == "left":
            invoke("save_input_rescue_interval_seconds", {"seconds": 60})
            start_program()
            terminal = start_terminal()
            start_editor()
            type_into_editor(LEFT_TEXT)
            xdotool("windowactivate", "--sync", terminal)
            group = check_kept("budget", 20)
            check(group["latestCaptureReason"] == "focus_lost", f"captured for {group['latestCaptureReason']!r}")
            check(xdotool("getactivewindow") == terminal, "xterm did not stay in front")
        elif options.case == "left-chromium":
            invoke("save_input_rescue_interval_seconds", {"seconds": 60})
            start_program()
            terminal = start_terminal()
            start_browser()
            xdotool("type", "--delay", "20", BROWSER_TEXT)
            check(wait_for(lambda: focused_text("chromium") == BROWSER_TEXT, 10), "typing did not reach the textarea")
            xdotool("windowactivate", "--sync", terminal)
            group = check_kept("invoice", 20, app_key="chromium", title="Draft page")
            check(group["latestCaptureReason"] == "focus_lost", f"captured for {group['latestCaptureReason']!r}")
            check(xdotool("getactivewindow") == terminal, "xterm did not stay in front")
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
