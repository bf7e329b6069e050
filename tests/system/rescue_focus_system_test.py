#!/usr/bin/python3
"""Input rescue of the whole program when the keyboard focus moves, with
Debian's mousepad and xterm on a real X server, a window manager and the
accessibility bus.

Run under `dbus-run-session -- xvfb-run -a ...`:

  rescue_focus_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR] left|left-chromium|already-focused|quiet

left: with the capture interval at its longest (60 s), text typed into
mousepad just before xterm is brought to the front is kept, under
mousepad's window, while xterm stays in front.

left-chromium: the same with Chromium's textarea, which (unlike GTK) says
nothing when its window goes to the back.

already-focused: mousepad's text view holds the focus and the typed text
before the program starts; the program's own captures keep that text
without the focus ever moving.

quiet: at the default 5 s interval, text typed into mousepad is kept in
exactly one snapshot, and then, while nothing changes, neither the capture
worker nor the accessibility reader wakes: a capture would only read the same
text again.

The texts typed are read back through AT-SPI, independently of the program.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import PATIENCE, Failure, ProgramSession, Skip, check, wait_for, xdotool
from linux_apps_system_test import CHROMIUM_SIZE, PAGE, focused_text, shoot

LEFT_TEXT = "minutes of the budget meeting before switching"
BROWSER_TEXT = "reply about the invoice before switching"
ALREADY_TEXT = "draft letter typed before the program started"
QUIET_TEXT = "quarterly forecast typed once and left alone"
# Voluntary switches of the capture worker and the reader over QUIET_SECONDS
# with nothing changing. One 5 s capture costs the two of them about 14, so
# three in 15 s give 40 or more; a quiet pair gives a handful at most.
QUIET_SECONDS = 15
QUIET_LIMIT = 8


def capture_threads_switches(program_pid):
    """The voluntary context switches of the capture worker thread of the
    program and of every thread of its accessibility reader child."""
    def switches(status):
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        return fields.get("Name", "").strip(), int(fields.get("voluntary_ctxt_switches", "0"))

    def read_status(path):
        try:
            with open(path, encoding="utf-8") as handle:
                return handle.read()
        except OSError:
            return ""

    total = 0
    for task in os.listdir(f"/proc/{program_pid}/task"):
        name, count = switches(read_status(f"/proc/{program_pid}/task/{task}/status"))
        if name.startswith("marlovent-work"):
            total += count
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        status = read_status(f"/proc/{entry}/status")
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        if fields.get("PPid", "").strip() != str(program_pid) or not fields.get("Name", "").strip().startswith(
                "marlovent-a11y"):
            continue
        for task in os.listdir(f"/proc/{entry}/task"):
            total += switches(read_status(f"/proc/{entry}/task/{task}/status"))[1]
    return total


def quiet_for(program_pid, seconds, limit):
    """Whether the capture threads added at most `limit` switches over one
    window of `seconds`, trying a few windows (the first may still hold the
    capture of a change)."""
    for _ in range(4):
        before = capture_threads_switches(program_pid)
        time.sleep(seconds)
        added = capture_threads_switches(program_pid) - before
        if added <= limit:
            return True, added
    return False, added


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=["left", "left-chromium", "already-focused", "quiet"])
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
            return program

        def start_editor():
            folder = os.path.join(work, "mousepad")
            os.makedirs(folder)
            # mousepad's own accessible tree, which the program's env leaves out.
            editor_env = {key: value for key, value in session.env.items() if key != "NO_AT_BRIDGE"}
            session.start("mousepad", os.path.join(folder, "draft.txt"), env=editor_env)
            editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "draft.txt").split())
            check(editor, "mousepad never showed")
            xdotool("windowactivate", "--sync", editor[0])
            check(wait_for(lambda: focused_text("mousepad") == ""), "mousepad's text view never had the focus")
            return editor[0]

        def type_into_editor(text):
            xdotool("type", "--delay", "20", text)
            check(wait_for(lambda: focused_text("mousepad") == text),
                  f"typing did not reach mousepad: {focused_text('mousepad')!r}")

        def check_kept(word, seconds=PATIENCE, app_key="mousepad", title="draft.txt"):
            found = wait_for(lambda: kept(word), seconds, interval=0.5)
            check(found, f"input rescue kept nothing of {app_key}'s text")
            check(found[0]["appKey"] == app_key, f"the group's app key: {found[0]['appKey']!r}")
            check(found[0]["windowTitle"] and title in found[0]["windowTitle"],
                  f"the group's title: {found[0]['windowTitle']!r}")
            return found[0]

        def start_terminal():
            session.start("xterm", "-T", "Terminal in front", env=session.env)
            terminal = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Terminal in front").split())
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
            check(wait_for(lambda: focused_text("chromium") == ""), "Chromium's textarea never had the focus")
            return browser[0]

        session.window_manager()
        if options.case == "left":
            invoke("save_input_rescue_interval_seconds", {"seconds": 60})
            start_program()
            terminal = start_terminal()
            start_editor()
            type_into_editor(LEFT_TEXT)
            xdotool("windowactivate", "--sync", terminal)
            group = check_kept("budget")
            check(group["latestCaptureReason"] == "focus_lost", f"captured for {group['latestCaptureReason']!r}")
            check(xdotool("getactivewindow") == terminal, "xterm did not stay in front")
        elif options.case == "left-chromium":
            invoke("save_input_rescue_interval_seconds", {"seconds": 60})
            start_program()
            terminal = start_terminal()
            start_browser()
            xdotool("type", "--delay", "20", BROWSER_TEXT)
            check(wait_for(lambda: focused_text("chromium") == BROWSER_TEXT), "typing did not reach the textarea")
            xdotool("windowactivate", "--sync", terminal)
            group = check_kept("invoice", app_key="chromium", title="Draft page")
            check(group["latestCaptureReason"] == "focus_lost", f"captured for {group['latestCaptureReason']!r}")
            check(xdotool("getactivewindow") == terminal, "xterm did not stay in front")
        elif options.case == "quiet":
            invoke("save_input_rescue_interval_seconds", {"seconds": 5})
            program = start_program()
            start_editor()
            # The focus move's own capture and interval pass before typing, so
            # that no capture falls inside it.
            settled, added = quiet_for(program.pid, 6, QUIET_LIMIT)
            check(settled, f"the capture threads never settled with mousepad focused: {added} switches in 6 s")
            type_into_editor(QUIET_TEXT)
            group = check_kept("forecast")
            settled, added = quiet_for(program.pid, QUIET_SECONDS, QUIET_LIMIT)
            check(settled, f"idle, the capture threads woke {added} times in {QUIET_SECONDS} s")
            kept_now = kept("forecast")
            check(len(kept_now) == 1, f"{len(kept_now)} groups of the text")
            check(kept_now[0]["versionCount"] == 1 and kept_now[0]["latestContentLength"] == len(QUIET_TEXT),
                  f"not one snapshot of the whole text: {kept_now[0]['versionCount']} versions, "
                  f"{kept_now[0]['latestContentLength']} characters")
            check(kept_now[0]["id"] == group["id"], "the text moved to another group")
            print(f"rescue focus system test (quiet): {added} switches in {QUIET_SECONDS} s idle")
        else:
            invoke("save_input_rescue_interval_seconds", {"seconds": 2})
            editor = start_editor()
            type_into_editor(ALREADY_TEXT)
            start_program()
            check_kept("letter")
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
