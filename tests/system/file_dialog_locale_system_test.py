#!/usr/bin/python3
"""The backup's save dialog speaks the desktop's language.

Run with a runtime folder of its own under `dbus-run-session -- xvfb-run -a ...`:

  file_dialog_locale_system_test.py --marlovent PATH --invoke PATH --wm PATH --locales DIR [--shots DIR]

With LANG=ja_JP.UTF-8 (generated into --locales when the system lacks it)
the program is used as a person would, through its page's accessible
buttons: settings, the data category, "バックアップを作成", "作成する". The
file chooser that opens must carry GTK's own Japanese words, as GTK's
message catalogue gives them to this script: its title and its two
buttons, never the English "Save" and "Cancel". Its cancel button closes
it again.
"""
import argparse
import gettext
import os
import shutil
import sys
import tempfile
import time

from desktop_checks import ProgramSession, check, japanese_locale, run, run_check, wait_for, xdotool

GTK_CATALOGUE = "/usr/share/locale/ja/LC_MESSAGES/gtk30.mo"


def atspi():
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    return Atspi


def nodes(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:  # an element that went away while walking
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        yield from nodes(child, depth + 1)


def program_node(matches):
    """The first accessible of the program that `matches` (role, name)."""
    desktop = atspi().get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != "marlovent":
            continue
        for node in nodes(app):
            try:
                if matches(node.get_role_name(), node.get_name() or ""):
                    return node
            except Exception:
                continue
    return None


def press(role, name, label=None):
    """Presses the program's control of that role whose name is `name` (or
    starts with it, for a list item), as a pointer would."""
    found = wait_for(lambda: program_node(lambda r, n: r == role and (n == name or n.startswith(name + " "))),
                     interval=0.3)
    check(found, f"no {role} {label or name!r} in the program's window")
    action = found.get_action_iface()
    if action is not None and action.get_n_actions() > 0:
        action.do_action(0)
        return
    box = found.get_extents(atspi().CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm", "locales"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-file-dialog-")
    session = ProgramSession(options, work)

    def shoot(name):
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(options.shots, name))

    def save_dialog():
        check(os.path.exists(GTK_CATALOGUE), f"GTK's Japanese catalogue is missing: {GTK_CATALOGUE}")
        with open(GTK_CATALOGUE, "rb") as handle:
            gtk = gettext.GNUTranslations(handle)
        # What GTK shows: the mnemonic's underscore goes, its letter stays.
        expected = {word: gtk.gettext(word).replace("_", "") for word in ("_Save", "_Cancel")}
        title = gtk.gettext("Select a filename")
        check(expected["_Save"] != "Save" and title != "Select a filename", f"GTK's catalogue lacks the words: {expected}")

        japanese_locale(session.env, options.locales)
        session.env.pop("NO_AT_BRIDGE", None)  # GTK's own widgets on the accessibility bus
        session.window_manager()
        session.marlovent()
        press("push button", "設定")
        press("combo box", "設定", "category chooser")
        press("list item", "プライバシー/データ")
        press("combo box", "バックアップを作成")  # a button that opens a dialog
        press("push button", "作成する")
        chooser = wait_for(lambda: program_node(lambda r, n: r == "file chooser" and n != "File Chooser Widget"),
                           interval=0.3)
        check(chooser, "the save dialog never opened")
        time.sleep(1.0)
        shoot("file-dialog-ja.png")
        buttons = sorted({node.get_name() for node in nodes(chooser)
                          if node.get_role_name() == "push button" and node.get_name()})
        check(chooser.get_name() == title, f"the dialog's title is {chooser.get_name()!r}, not GTK's {title!r}")
        for word in ("_Save", "_Cancel"):
            check(expected[word] in buttons, f"no button {expected[word]!r} (GTK's {word}) among {buttons}")
        check("Save" not in buttons and "Cancel" not in buttons, f"English buttons: {buttons}")
        cancel = next(node for node in nodes(chooser)
                      if node.get_role_name() == "push button" and node.get_name() == expected["_Cancel"])
        cancel.get_action_iface().do_action(0)
        check(wait_for(lambda: program_node(lambda r, n: r == "file chooser" and n == title) is None),
              "the cancel button left the dialog open")

    try:
        code = run_check("file dialog locale system test", save_dialog)
        if code != 0:
            shoot("file-dialog-ja-failed.png")
        return code
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
