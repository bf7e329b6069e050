#!/usr/bin/python3
"""Text expansion of the whole program on a real X server with a window manager.

Run under `dbus-run-session -- xvfb-run -a ...`:

  expansion_system_test.py --marlovent PATH --invoke PATH --field PATH --wm PATH [--shots DIR]

The snippet ";sig" = "Best regards" is stored and text expansion is on for
the GTK text field of the tests (another process), which has the keyboard
focus. xdotool types there; its keys arrive through XTEST as a remote
desktop's do and count as a person's, while the program's own keys are
still told apart. ";s" shows the candidate popup beside the pointer and the field
keeps the focus, opaque in the page's background where no compositing manager
runs; "Hello ;sig" and Space leave "Hello Best regards"; a second
";sig" is accepted with Enter, which the field never gets. Screenshots of
the popup and of the expanded text go to --shots when `import` (ImageMagick)
is there.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import Failure, Skip, check, wait_for, xdotool, geometry, read, stop_children

TITLE = "^Marlovent$"
POPUP_WIDTH = 324
POINTER = (200, 150)


def popups():
    """The visible candidate popups: the program's windows of the popup's width."""
    return [w for w in xdotool("search", "--onlyvisible", "--name", TITLE).split() if geometry(w)[2] == POPUP_WIDTH]


def shoot(shots, name):
    if shots and shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(shots, name)], capture_output=True, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--field", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)

    work = tempfile.mkdtemp(prefix="marlovent-expansion-")
    children = []
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), NO_AT_BRIDGE="1")
        data = os.path.join(env["XDG_DATA_HOME"], "com.marlovent.app")

        def invoke(command, args):
            done = subprocess.run([options.invoke, data, command, json.dumps(args)], capture_output=True, text=True,
                                  timeout=60)
            check(done.returncode == 0, f"{command}: {done.stdout}{done.stderr}")
            return json.loads(done.stdout) if done.stdout.strip() else None

        invoke("create_snippet", {"title": "Signature", "content": "Best regards", "trigger": ";sig"})
        invoke("save_snippet_expansion_enabled", {"enabled": True})
        invoke("save_snippet_expansion_app_overrides", {"overrides": [
            {"appKey": os.path.basename(options.field), "appLabel": "Text field", "enabled": True}]})
        invoke("save_snippet_suggestion_min_chars", {"chars": 1})
        # Space accepts the exact row of a shown list only with this switch.
        invoke("save_snippet_suggestion_use_space_to_expand_exact_match", {"enabled": True})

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
        if first != "marlovent: running on this X11 desktop":
            raise Skip(f"not the x11 platform: {first!r}")
        # The page loads hidden; the popup listens from its page.
        time.sleep(4)
        check(xdotool("getactivewindow") == field, "the start took the focus from the text field")

        def text():
            return read(os.path.join(field_dir, "text"))

        xdotool("mousemove", str(POINTER[0]), str(POINTER[1]))
        xdotool("type", "--delay", "60", "Hello ;s")
        check(wait_for(lambda: text() == "Hello ;s"), f"typing did not reach the field: {text()!r}")
        shown = wait_for(popups)
        time.sleep(1.0)
        shoot(options.shots, "gtk-snippet-candidates.png")
        check(shown, "no candidate popup appeared for ;s")
        x, y, _, height = geometry(shown[0])
        px, py = POINTER
        check(px < x <= px + 60 and py < y <= py + 80,
              f"the popup at {x},{y} is not beside the pointer at {px},{py}")
        check(height > 0, "the popup has no height")
        # No compositing manager runs: the popup is opaque in the page's
        # background, its corners never the black of clear pixels.
        corner = os.path.join(work, "popup.png")
        subprocess.run(["import", "-window", shown[0], corner], capture_output=True, timeout=30)
        brightest = subprocess.run(["convert", corner, "-crop", "4x4+0+0", "+repage", "-format", "%[fx:maxima]",
                                    "info:"], capture_output=True, text=True, timeout=30).stdout.strip()
        check(float(brightest or 0) > 0.5, f"the popup's corner is black ({brightest})")
        check(xdotool("getwindowfocus") == field, "the popup took the focus from the text field")

        xdotool("type", "--delay", "60", "ig")
        xdotool("key", "space")
        check(wait_for(lambda: text() == "Hello Best regards"),
              f"the trigger was not replaced: {text()!r}")
        check(wait_for(lambda: not popups()), "the popup stayed after the expansion")
        shoot(options.shots, "gtk-snippet-expanded.png")
        check(xdotool("getwindowfocus") == field, "the expansion took the focus from the text field")
        # Our own keys are not typed text: nothing of them starts another
        # expansion, and typing goes on in the field.
        xdotool("type", "--delay", "60", "! ;sig")
        check(wait_for(popups), "no candidate popup for the second ;sig")
        # Enter accepts the row; the grab keeps it from the field.
        xdotool("key", "Return")
        check(wait_for(lambda: text() == "Hello Best regards! Best regards"),
              f"Enter did not expand the trigger: {text()!r}")
        check(wait_for(lambda: not popups()), "the popup stayed after the second expansion")
        check(read(os.path.join(field_dir, "activated")) is None, "the Enter that accepted the row reached the field")
        # With no list shown, Enter is the field's again.
        xdotool("key", "Return")
        check(wait_for(lambda: read(os.path.join(field_dir, "activated")) == "enter\n"),
              "a plain Enter did not reach the field")
        used = wait_for(lambda: [s for s in invoke("list_snippets", {})
                                 if s["trigger"] == ";sig" and s["useCount"] == 2])
        check(used, "the expansions were not counted as uses of the snippet")
        print("expansion system test: ok")
        return 0
    except Skip as skipped:
        print(f"expansion system test: skipped, {skipped}")
        return 0
    except Failure as failure:
        print(f"expansion system test failed: {failure}", file=sys.stderr)
        return 1
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
