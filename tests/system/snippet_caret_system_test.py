#!/usr/bin/python3
"""The snippet candidate list at the caret of mousepad's text.

Run with a runtime folder of its own under `dbus-run-session -- xvfb-run -a ...`:

  snippet_caret_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR] [mousepad|chromium]

Text expansion is on for the application, which has the focus and exposes
its text over AT-SPI. With the pointer far away in a corner, ";s" typed on
the third line of its text shows the candidate list within 40 px of the
caret, as AT-SPI reports the caret to this script.

In mousepad the lines under the caret are full of text, and what the list
covers is read from the screen's pixels: the difference between the screen
with the list and the same screen once Escape has hidden it. Below the
caret's line that box is the list's own window and nothing more, whether or
not a compositing manager runs (this desktop has none, so any part of the
window the list does not fill shows as an opaque box over the text).

mousepad has the focus before the program starts and the focus never
moves: the program must find the focused field by itself. Chromium shows a
local page with a textarea (with the switch that makes it expose its
accessible tree).
"""
import argparse
import json
import subprocess
import os
import shutil
import sys
import tempfile
import time

from desktop_checks import PATIENCE, ProgramSession, Skip, check, geometry, run, run_check, wait_for, xdotool
from linux_apps_system_test import focused_text

TITLE = "^Marlovent$"
POPUP_WIDTH = 324
NEAR = 40
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Caret page</title>
<style>body{margin:0} textarea{position:fixed;left:0;top:0;width:100%;height:80%;font-size:18px}</style></head>
<body><textarea aria-label="Note"></textarea></body></html>
"""


# What the list's window may cover beyond its rows: a row and the list's
# padding per candidate, one row here, with a pixel of rounding.
ROW = 40
PADDING = 16
SLACK = 2
FILLER = "\n" + "\n".join("MWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMW" for _ in range(30)) + "\n"


def screen_pixels():
    """The root window as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, timeout=30, check=True).stdout
    parts = data.split(maxsplit=4)
    check(parts[0] == b"P6" and parts[3] == b"255", "the screenshot is no 8-bit PPM")
    return int(parts[1]), int(parts[2]), parts[4]


def changed_box(before, after, top):
    """The bounding box (x, y, width, height) of the pixels that differ
    between two screenshots at or below the row `top`, or None."""
    width, height, a = before
    _, _, b = after
    stride = width * 3
    rows = [y for y in range(max(0, top), height) if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]
    if not rows:
        return None
    columns = [x for x in range(width) if any(a[y * stride + x * 3:y * stride + x * 3 + 3] != b[y * stride + x * 3:y * stride + x * 3 + 3] for y in rows)]
    return columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1


def popups():
    return [w for w in xdotool("search", "--onlyvisible", "--name", TITLE).split() if geometry(w)[2] == POPUP_WIDTH]


def focused_caret(app_name):
    """The caret of the focused text of the application named `app_name`
    as AT-SPI reports it: x, y, height."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def focused_in(node, depth=0):
        if node is None or depth > 40:
            return None
        if node.get_state_set().contains(Atspi.StateType.FOCUSED) and node.get_text_iface() is not None:
            return node
        for index in range(node.get_child_count()):
            found = focused_in(node.get_child_at_index(index), depth + 1)
            if found is not None:
                return found
        return None

    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app_name not in (app.get_name() or "").lower():
            continue
        field = focused_in(app)
        if field is None:
            continue
        text = field.get_text_iface()
        offset = text.get_caret_offset()
        box = text.get_character_extents(offset - 1, Atspi.CoordType.SCREEN)
        return box.x + box.width, box.y, box.height
    return None


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("app", nargs="?", choices=["mousepad", "chromium"], default="mousepad")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-caret-")
    session = ProgramSession(options, work)

    def expansion_on_for(app_key, label):
        session.invoke("create_snippet", json.dumps({"title": "Signature", "content": "Best regards", "trigger": ";sig"}))
        session.invoke("save_snippet_expansion_enabled", '{"enabled":true}')
        session.invoke("save_snippet_expansion_app_overrides", json.dumps(
            {"overrides": [{"appKey": app_key, "appLabel": label, "enabled": True}]}))
        session.invoke("save_snippet_suggestion_min_chars", '{"chars":1}')

    def app_env():
        env = dict(session.env)
        env.pop("NO_AT_BRIDGE", None)
        return env

    def open_mousepad():
        if not shutil.which("mousepad"):
            raise Skip("no mousepad")
        expansion_on_for("mousepad", "Mousepad")
        session.window_manager()
        note = os.path.join(work, "note.txt")
        with open(note, "w", encoding="utf-8") as handle:
            handle.write(FILLER)
        session.start("mousepad", note, env=app_env())
        editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Mousepad").split())
        check(editor, "mousepad did not come up")
        editor = editor[-1]
        xdotool("windowactivate", "--sync", editor)
        check(wait_for(lambda: xdotool("getactivewindow") == editor), "mousepad never got the focus")
        session.marlovent("--autostart")
        time.sleep(5)  # the page loads hidden; the reader child joins the accessibility bus
        check(xdotool("getactivewindow") == editor, "mousepad lost the focus")

    def open_chromium():
        if not shutil.which("chromium"):
            raise Skip("no chromium")
        expansion_on_for("chromium", "Chromium")
        session.window_manager()
        session.marlovent("--autostart")
        time.sleep(5)
        page = os.path.join(work, "page.html")
        with open(page, "w", encoding="utf-8") as handle:
            handle.write(PAGE)
        session.start("chromium", "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--no-sandbox",
                      "--force-renderer-accessibility", f"--user-data-dir={os.path.join(work, 'chromium')}",
                      "--window-position=0,0", "--window-size=900,600", f"--app=file://{page}", env=app_env())
        browser = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Caret page").split(), 60)
        check(browser, "Chromium never showed the page")
        xdotool("windowactivate", "--sync", browser[0])
        xdotool("mousemove", "--window", browser[0], "450", "150")
        xdotool("click", "1")
        check(wait_for(lambda: focused_text("chromium") == ""),
              "Chromium's textarea never had the focus")

    def typed_until_shown():
        """Types ";s" until the candidate list shows: a program still
        starting (slower in some locales) has no keyboard hook yet."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            xdotool("type", "--delay", "80", ";s")
            shown = wait_for(popups, 5)
            if shown:
                return shown
            xdotool("key", "BackSpace", "BackSpace")
        return []

    def caret_placement():
        open_mousepad() if options.app == "mousepad" else open_chromium()
        xdotool("mousemove", "1250", "780")
        xdotool("type", "--delay", "80", "Hi\n\n    ")
        shown = typed_until_shown()
        time.sleep(1.0)
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(options.shots, f"snippet-caret-{options.app}.png"))
        check(shown, "no candidate list appeared for ;s")
        caret = focused_caret(options.app)
        if caret is None:
            raise Skip(f"{options.app}'s text is not on the accessibility bus")
        x, y, _, _ = geometry(shown[0])
        cx, cy, height = caret
        check(abs(x - cx) <= NEAR and abs(y - (cy + height)) <= NEAR,
              f"the list at {x},{y} is not within {NEAR} px of the caret at {cx},{cy}+{height}")
        if options.app == "mousepad":
            covered_box(cy + height + 2)

    def covered_box(top):
        """The box the list covers over mousepad's text, from the pixels."""
        with_list = screen_pixels()
        xdotool("key", "Escape")
        check(wait_for(lambda: not popups()), "Escape left the candidate list up")
        time.sleep(0.5)
        without = screen_pixels()
        box = changed_box(with_list, without, top)
        check(box is not None, "the list changed no pixel below the caret")
        _, _, width, height = box
        check(width <= POPUP_WIDTH + SLACK and height <= PADDING + ROW + SLACK,
              f"the list covers {width} x {height} px of the text below the caret, more than its "
              f"{POPUP_WIDTH} x {PADDING + ROW} px window")

    try:
        return run_check(f"snippet caret system test ({options.app})", caret_placement)
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
