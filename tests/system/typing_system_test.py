#!/usr/bin/python3
"""Typing into the main window's search field on a Japanese desktop.

Run under `dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" ...`:

  typing_system_test.py --marlovent PATH --invoke PATH --wm PATH --locales DIR --shots DIR CASE

With LANG=ja_JP.UTF-8 (generated into --locales when the system lacks it)
three texts are copied, the search field is opened with a click and "ban"
is typed: the window must show the typed text and the list filtered to the
one matching card, without a resize. Cases: which input method runs.

  none    no input-method server
  ibus    ibus-daemon running
  fcitx5  fcitx5 running
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import ProgramSession, Skip, check, geometry, japanese_locale, run, run_check, wait_for, xdotool

TITLE = "^Marlovent$"
TEXTS = ("apple pie", "banana split", "cherry tart")


def bus_name_owned(env, name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True, timeout=30, env=env).stdout
    return "true" in out


def darkest(png, box):
    """The darkest channel value (0 black .. 1 white) inside box (x, y, w, h) of the image."""
    x, y, w, h = box
    value = run("convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%[fx:minima]", "info:")
    try:
        return float(value)
    except ValueError:
        return 1.0


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm", "locales", "shots"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("case", choices=("none", "ibus", "fcitx5"))
    options = parser.parse_args()
    os.makedirs(options.shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="marlovent-typing-")
    session = ProgramSession(options, work)

    def typing():
        japanese_locale(session.env, options.locales)
        for name in ("GTK_IM_MODULE", "XMODIFIERS", "QT_IM_MODULE"):
            session.env.pop(name, None)
        if options.case == "ibus":
            if not shutil.which("ibus-daemon"):
                raise Skip("no ibus-daemon")
            session.start("ibus-daemon", "--panel=disable", "--replace", env=session.env)
            check(wait_for(lambda: bus_name_owned(session.env, "org.freedesktop.IBus")), "IBus never came up")
            session.env["XMODIFIERS"] = "@im=ibus"
        elif options.case == "fcitx5":
            if not shutil.which("fcitx5"):
                raise Skip("no fcitx5")
            session.start("fcitx5", "--replace", env=session.env)
            check(wait_for(lambda: bus_name_owned(session.env, "org.fcitx.Fcitx5")), "Fcitx 5 never came up")
            session.env["XMODIFIERS"] = "@im=fcitx"
        session.window_manager()
        session.marlovent()
        windows = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", TITLE).split())
        check(windows, "the main window never showed")
        window = windows[0]
        for text in TEXTS:
            session.copy(text)
        x, y, width, _ = geometry(window)
        shot = os.path.join(options.shots, f"typing-{options.case}.png")

        def listed(count, top):
            """The list shows `count` rows of text from `top` (window-relative) down."""
            run("import", "-window", "root", shot)
            rows = [(x + 12, y + top + 62 * i, width - 60, 50) for i in range(3)]
            return all((darkest(shot, row) < 0.4) == (i < count) for i, row in enumerate(rows))

        check(wait_for(lambda: listed(3, 46)), "the three copies never showed in the list")
        # The header's search button opens the field with the focus in it;
        # an input method's context settles a moment after that.
        xdotool("mousemove", str(x + width - 198), str(y + 18), "click", "1")
        if options.case == "fcitx5":
            # Fcitx answers 1 or 2 once an input context of a window has
            # the focus, 0 while none has.
            def context_focused():
                done = subprocess.run(["fcitx5-remote"], capture_output=True, text=True, timeout=30, env=session.env)
                return done.stdout.strip() in ("1", "2")

            check(wait_for(context_focused), "the search field's input context never took the focus")
        else:
            time.sleep(2.5)
        field = (x + 40, y + 52, width - 140, 26)
        xdotool("type", "--delay", "120", "ban")
        # "an" alone, should an input method drop the first key, finds the
        # same card; the field must show dark text and one row only.
        shown = wait_for(lambda: listed(1, 100) and darkest(shot, field) < 0.4)
        run("import", "-window", "root", shot)
        check(shown, f"the typed text or the filtered list never showed (screenshot {shot})")

    try:
        return run_check(f"typing system test ({options.case})", typing)
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
