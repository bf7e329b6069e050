#!/usr/bin/python3
"""The snippet candidate list at the caret of mousepad's text.

Run with a runtime folder of its own under `dbus-run-session -- xvfb-run -a ...`:

  snippet_caret_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR]

Text expansion is on for mousepad, which has the focus and exposes its text
over AT-SPI. With the pointer far away in a corner, ";s" typed on mousepad's
third line shows the candidate list within 40 px of the caret, as AT-SPI
reports the caret to this script.
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

from desktop_checks import ProgramSession, Skip, check, geometry, run, run_check, wait_for, xdotool

TITLE = "^Marlovent$"
POPUP_WIDTH = 324
NEAR = 40


def popups():
    return [w for w in xdotool("search", "--onlyvisible", "--name", TITLE).split() if geometry(w)[2] == POPUP_WIDTH]


def mousepad_caret():
    """The caret of mousepad's focused text as AT-SPI reports it: x, y, height."""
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
        if app is None or "mousepad" not in (app.get_name() or "").lower():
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
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-caret-")
    session = ProgramSession(options, work)

    def caret_placement():
        if not shutil.which("mousepad"):
            raise Skip("no mousepad")
        session.invoke("create_snippet", json.dumps({"title": "Signature", "content": "Best regards", "trigger": ";sig"}))
        session.invoke("save_snippet_expansion_enabled", '{"enabled":true}')
        session.invoke("save_snippet_expansion_app_overrides", json.dumps(
            {"overrides": [{"appKey": "mousepad", "appLabel": "Mousepad", "enabled": True}]}))
        session.invoke("save_snippet_suggestion_min_chars", '{"chars":1}')
        session.window_manager()
        editor_env = dict(session.env)
        editor_env.pop("NO_AT_BRIDGE", None)
        session.start("mousepad", os.path.join(work, "note.txt"), env=editor_env)
        editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Mousepad").split(), 30)
        check(editor, "mousepad did not come up")
        editor = editor[-1]
        session.marlovent("--autostart")
        time.sleep(5)  # the page loads hidden; the reader child joins the accessibility bus
        xdotool("windowactivate", "--sync", editor)
        check(wait_for(lambda: xdotool("getactivewindow") == editor), "mousepad never got the focus")
        xdotool("mousemove", "1250", "780")
        # The first key starts the program's accessibility reader; it learns
        # the focused field from the next focus change, a new tab's.
        xdotool("type", "--delay", "80", "Hello")
        time.sleep(3)
        xdotool("key", "ctrl+n")
        time.sleep(2)
        xdotool("type", "--delay", "80", "Hi\n\n    ")
        xdotool("type", "--delay", "80", ";s")
        shown = wait_for(popups, 15)
        time.sleep(1.0)
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(options.shots, "snippet-caret.png"))
        check(shown, "no candidate list appeared for ;s")
        caret = mousepad_caret()
        if caret is None:
            raise Skip("mousepad's text is not on the accessibility bus")
        x, y, _, _ = geometry(shown[0])
        cx, cy, height = caret
        check(abs(x - cx) <= NEAR and abs(y - (cy + height)) <= NEAR,
              f"the list at {x},{y} is not within {NEAR} px of the caret at {cx},{cy}+{height}")

    try:
        return run_check("snippet caret system test", caret_placement)
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
