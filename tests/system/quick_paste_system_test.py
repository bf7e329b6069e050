#!/usr/bin/python3
"""Quick paste's keys while mousepad keeps the focus.

Run under `dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" ...`:

  quick_paste_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR]

Five texts are copied ("kiwi", "first", "second", "kale", "third": the
newest is the first candidate) and mousepad edits a file with the focus. The quick-paste
shortcut shows the view beside the pointer without taking the focus; `2`
pastes the second candidate into mousepad, which never gets the `2`. The
view again, then Escape: it hides and mousepad gets nothing. A third time a
press on its search field activates the window, "fir" is typed there and
Enter pastes "first". Ctrl+S saves mousepad's text for the checks.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

from desktop_checks import ProgramSession, check, geometry, read, run, run_check, wait_for, xdotool

TITLE = "^Marlovent$"
SHORTCUT = "Ctrl+Alt+V"
QUICK_PASTE_WIDTH = 360


def quick_paste_windows():
    return [w for w in xdotool("search", "--onlyvisible", "--name", TITLE).split()
            if abs(geometry(w)[2] - QUICK_PASTE_WIDTH) <= 2]


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()
    if not shutil.which("mousepad"):
        print("quick paste system test: skipped, no mousepad")
        return 0
    work = tempfile.mkdtemp(prefix="marlovent-quick-paste-")
    session = ProgramSession(options, work)
    note = os.path.join(work, "note.txt")

    def saved_text(window, expected):
        """Saves mousepad's text and waits for it to be `expected`."""
        # A paste still on its way would meet the Ctrl of the save: mousepad
        # marks its title once the text changed (a few seconds for none).
        wait_for(lambda: xdotool("getwindowname", window).startswith("*"))
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "ctrl+s")
        return wait_for(lambda: read(note) == expected)

    def shoot(name):
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(options.shots, name))

    def quick_paste():
        session.invoke("save_quick_paste_shortcut", '{"shortcut":"%s"}' % SHORTCUT)
        session.window_manager()
        with open(note, "w", encoding="utf-8") as handle:
            handle.write("")
        session.start("mousepad", note, env=session.env)
        editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Mousepad").split())
        check(editor, "mousepad did not come up")
        editor = editor[-1]
        session.marlovent("--autostart")
        for text in ("kiwi", "first", "second", "kale", "third"):
            session.copy(text)
        time.sleep(5)  # the page loads hidden and the shortcut registers
        xdotool("windowactivate", "--sync", editor)
        check(wait_for(lambda: xdotool("getactivewindow") == editor), "mousepad never got the focus")
        xdotool("type", "--delay", "80", "A:")
        check(saved_text(editor, "A:"), f"typing did not reach mousepad: {read(note)!r}")

        xdotool("mousemove", "300", "300")
        xdotool("key", "ctrl+alt+v")
        shown = wait_for(quick_paste_windows)
        time.sleep(1.0)
        shoot("quick-paste-shown.png")
        check(shown, "the quick-paste view never showed")
        check(xdotool("getactivewindow") == editor, "the quick-paste view took the focus from mousepad")
        xdotool("key", "2")
        check(wait_for(lambda: not quick_paste_windows()), "the view stayed after 2")
        check(saved_text(editor, "A:kale"),
              f"2 did not paste the second candidate alone into mousepad: {read(note)!r}")

        xdotool("key", "ctrl+alt+v")
        check(wait_for(quick_paste_windows), "the quick-paste view never showed again")
        time.sleep(1.0)
        xdotool("key", "Escape")
        check(wait_for(lambda: not quick_paste_windows()), "Escape did not hide the view")
        time.sleep(0.5)
        check(saved_text(editor, "A:kale"), f"mousepad got keys of the view: {read(note)!r}")

        # A press on the view's search field activates the window, so the
        # field takes typing as any field does; Enter pastes the match.
        xdotool("key", "ctrl+alt+v")
        shown = wait_for(quick_paste_windows)
        check(shown, "the quick-paste view never showed a third time")
        time.sleep(1.0)
        x, y, _, _ = geometry(shown[0])
        xdotool("mousemove", str(x + 100), str(y + 60), "click", "1")
        check(wait_for(lambda: xdotool("getactivewindow") == shown[0]),
              "a press on the search field did not activate the window")
        xdotool("type", "--delay", "120", "fir")
        time.sleep(1.0)
        shoot("quick-paste-search.png")
        xdotool("key", "Return")
        check(wait_for(lambda: not quick_paste_windows()), "the view stayed after Enter")
        check(saved_text(editor, "A:kalefirst"), f"the searched candidate was not pasted: {read(note)!r}")

        # Typed while mousepad has the focus, "k" filters the view ("kale",
        # "kiwi"); a press on an empty part of the view leaves the search
        # field, and `2` there pastes the second match.
        xdotool("key", "ctrl+alt+v")
        shown = wait_for(quick_paste_windows)
        check(shown, "the quick-paste view never showed a fourth time")
        time.sleep(1.0)
        xdotool("type", "--delay", "120", "k")
        time.sleep(1.0)
        x, y, width, height = geometry(shown[0])
        xdotool("mousemove", str(x + width - 12), str(y + height - 6), "click", "1")
        time.sleep(1.0)
        shoot("quick-paste-filtered.png")
        xdotool("key", "2")
        check(wait_for(lambda: not quick_paste_windows()), "the view stayed after 2 outside its field")
        check(saved_text(editor, "A:kalefirstkiwi"),
              f"2 outside the field did not paste the second match: {read(note)!r}")
        shoot("quick-paste-done.png")

    try:
        code = run_check("quick paste system test", quick_paste)
        if code != 0:
            shoot("quick-paste-failed.png")
        return code
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
