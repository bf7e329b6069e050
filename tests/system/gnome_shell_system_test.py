#!/usr/bin/python3
"""The program on GNOME Shell on Wayland, through its Shell extension,
against GTK programs on Wayland.

Run inside a GNOME Shell session with the extension installed by the
program and enabled (tests/system/with_gnome_shell.sh):

  gnome_shell_system_test.py --marlovent PATH --field PATH CASE

The program runs with its web host (MARLOVENT_HOST=web), so that the check
calls the same commands its page does, on the gnome backend:

  capture     the first line and the settings page's desktop layer say the
              extension serves; text, Japanese text, HTML, a PNG image and a
              file list copied by a GTK 4 window on Wayland reach the
              history as their kinds; a copy with a password manager's hint
              does not
  copy-back   an item copied back from the history is what a GTK window on
              Wayland pastes, and it still is once the program has quit
  paste       `marlovent --show` takes the Wayland window in front as the
              paste target; an item pasted from the history lands in that
              GTK text field through the shell's virtual keyboard
  shortcuts   the launch and quick-paste shortcuts saved on the settings
              page are the shell's keybindings: a press of the launch key
              with a GTK text field on Wayland in front shows the main
              window and takes the field as the paste target; an item
              pasted from the history lands there through the shell's
              virtual keyboard; the quick-paste key shows the window
  fallback    without the extension enabled, the first line says that the
              program runs through XWayland and how to turn the extension
              on, and the page's desktop layer says it is off
  without-x   without the extension and without an X display, the program
              keeps running, says what it lacks, and its history answers

Screenshots through org.gnome.Shell.Screenshot go to $MARLOVENT_SCREENSHOTS
when it is set.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from desktop_checks import Failure, check, read, stop_children, wait_for
from wayland_system_test import RED_PIXEL_PNG, DesktopStream, Program, start_field

HERE = os.path.dirname(os.path.abspath(__file__))
GNOME_NOTICE = ("marlovent: running on GNOME on Wayland, through Marlovent's GNOME Shell extension: the clipboard, "
                "the window list, the paste keys and the shortcuts")
FALLBACK_NOTICE = ("marlovent: this Wayland desktop gives programs in the background no access to the clipboard, so "
                   "Marlovent runs through XWayland: it sees copies made in X11 programs only, and pastes only into "
                   "them")
# Modifiers by their keys (evdev codes), other keys by their keysyms.
NO_X_NOTICE = ("marlovent: this Wayland desktop gives programs in the background no access to the clipboard and "
               "there is no XWayland display, so Marlovent keeps its history, its window and its tray but sees no "
               "copies of other programs and pastes into none")
CONTROL, ALT, SHIFT = ("key", 29), ("key", 56), ("key", 42)


def shell_eval(script):
    """JavaScript run inside the shell (the tests' shell allows it)."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                           "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", script],
                          capture_output=True, text=True, timeout=30)
    check(done.returncode == 0 and done.stdout.startswith("(true"), f"Eval: {done.stdout}{done.stderr}")
    return done.stdout


KEYBOARD = ("const C = imports.gi.Clutter; global.__marloventTestKeys = global.__marloventTestKeys || "
            "C.get_default_backend().get_default_seat().create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE); ")


def press(*keysyms):
    """A person's press of the keys together, through a keyboard of the shell's own (the
    headless shell has none of its own, and without one no window takes the keyboard's focus)."""
    def event(key, state):
        kind, code = key if isinstance(key, tuple) else ("keyval", key)
        return f"['{kind}', {code}, {state}]"

    events = [event(k, 1) for k in keysyms] + [event(k, 0) for k in reversed(keysyms)]
    # One key at a time, as a person presses them.
    shell_eval(KEYBOARD + f"const events = [{', '.join(events)}]; let n = 0; "
               "imports.gi.GLib.timeout_add(0, 15, () => { const [kind, k, s] = events[n++]; "
               "global.__marloventTestKeys['notify_' + kind](imports.gi.GLib.get_monotonic_time(), k, s); "
               "return n < events.length; }); 'ok'")


def focused_title():
    answer = shell_eval("const w = global.display.get_focus_window(); w ? w.get_title() : ''")
    return answer.split("'")[1].strip('"') if "'" in answer else ""


def screenshot(work, name):
    path = os.path.join(os.environ.get("MARLOVENT_SCREENSHOTS") or work, name + ".png")
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell.Screenshot", "--object-path",
                           "/org/gnome/Shell/Screenshot", "--method", "org.gnome.Shell.Screenshot.Screenshot",
                           "false", "false", path], capture_output=True, text=True, timeout=60)
    check(done.returncode == 0 and os.path.exists(path), f"screenshot: {done.stdout}{done.stderr}")
    return path


class Client:
    """The GTK 4 window of gtk4_clipboard_client.py."""

    def __init__(self, work, mode, *args):
        shell_eval(KEYBOARD + "'ok'")
        self.folder = tempfile.mkdtemp(dir=work)
        self.child = subprocess.Popen([sys.executable, os.path.join(HERE, "gtk4_clipboard_client.py"), mode,
                                       self.folder, *args], stderr=subprocess.DEVNULL)

    def close(self):
        stop_children([self.child])


def copy(work, offers):
    """A GTK window that offers {type: bytes} and stays the owner; the caller closes it."""
    pairs = []
    for n, (mime, data) in enumerate(offers.items()):
        path = os.path.join(work, f"offer-{os.getpid()}-{len(os.listdir(work))}-{n}")
        with open(path, "wb") as out:
            out.write(data)
        pairs.append(f"{mime}={path}")
    client = Client(work, "copy", *pairs)
    check(wait_for(lambda: os.path.exists(os.path.join(client.folder, "copied")), 60),
          "the GTK window did not copy (it never had the focus)")
    return client


def paste_read(work, mime):
    """What a GTK window on Wayland reads from the clipboard as `mime`; None when nothing."""
    client = Client(work, "read", mime)
    try:
        check(wait_for(lambda: os.path.exists(os.path.join(client.folder, "read")) or
                       os.path.exists(os.path.join(client.folder, "none")), 60), "the GTK reader did not answer")
        path = os.path.join(client.folder, "read")
        return open(path, "rb").read() if os.path.exists(path) else None
    finally:
        client.close()


def copied_item(program, work, offers, text, seconds=30):
    client = copy(work, offers)
    try:
        return program.item_with(text, seconds)
    finally:
        client.close()


def check_gnome_layer(program):
    check(program.notice == GNOME_NOTICE, f"first line: {program.notice!r}")
    layer = program.page.call("get_desktop_layer", {})
    check(layer.get("ok") and layer["value"].get("layer") == "gnome" and layer["value"].get("gnomeExtension") ==
          "active", f"get_desktop_layer: {layer}")


def capture(options, work):
    program = Program(options, work)
    try:
        check_gnome_layer(program)
        item = copied_item(program, work, {"text/plain;charset=utf-8": b"copied on GNOME"}, "copied on GNOME")
        check(item and item["itemKind"] == "text", f"the text was not captured: {item}")
        japanese = "日本語のコピー、GNOMEで"
        item = copied_item(program, work, {"text/plain;charset=utf-8": japanese.encode()}, japanese)
        check(item, f"the Japanese text was not captured: {program.items()[:1]}")
        html = copied_item(program, work, {"text/html": b"<p>rich <b>gnome</b> text</p>",
                                           "text/plain;charset=utf-8": b"rich gnome text"}, "rich gnome text")
        check(html and html["itemKind"] == "rich_text" and html["richTextHasHtml"], f"the HTML: {html}")
        client = copy(work, {"image/png": RED_PIXEL_PNG})
        try:
            image = wait_for(lambda: next((i for i in program.items() if i["itemKind"] == "image"), None), 30)
            check(image and image["imageWidth"] == 1 and image["imageHeight"] == 1, f"the PNG: {program.items()[:1]}")
        finally:
            client.close()
        answer = program.page.call("save_file_history_enabled", {"enabled": True})
        check(answer.get("ok"), f"save_file_history_enabled: {answer}")
        listed = os.path.join(work, "listed on gnome.txt")
        with open(listed, "w", encoding="utf-8") as handle:
            handle.write("a file")
        uri = ("file://" + listed.replace(" ", "%20")).encode()
        files = copied_item(program, work, {"x-special/gnome-copied-files": b"copy\n" + uri,
                                            "text/uri-list": uri + b"\r\n"}, "listed on gnome.txt")
        check(files and files["itemKind"] == "file", f"the file list: {files}")
        # A password manager's copy carries its hint, and stays out of the history.
        client = copy(work, {"text/plain;charset=utf-8": b"hunter2-secret", "x-kde-passwordManagerHint": b"secret"})
        client.close()
        check(copied_item(program, work, {"text/plain;charset=utf-8": b"after the secret"}, "after the secret"),
              "the copy after the secret was not captured")
        kept = [i for i in program.items() if "hunter2-secret" in str(i)]
        check(not kept, f"the password manager's copy was kept: {kept}")
        screenshot(work, "gnome-capture")
    finally:
        program.close()


def copy_back(options, work):
    program = Program(options, work)
    try:
        check_gnome_layer(program)
        item = copied_item(program, work, {"text/plain;charset=utf-8": "back to GNOME, ü".encode()}, "back to GNOME")
        check(item, "the text was not captured")
        check(copied_item(program, work, {"text/plain;charset=utf-8": b"something else"}, "something else"),
              "the second copy was not captured")
        answer = program.page.call("copy_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"copy_clipboard_item: {answer}")
        got = wait_for(lambda: (paste_read(work, "text/plain;charset=utf-8") or b"").decode() == "back to GNOME, ü",
                       60)
        check(got, f"a GTK window pasted {paste_read(work, 'text/plain;charset=utf-8')!r}")
    finally:
        program.close()
    # The shell holds our copy: it outlives the program.
    got = paste_read(work, "text/plain;charset=utf-8")
    check(got == "back to GNOME, ü".encode(), f"once the program quit, a GTK window pasted {got!r}")


def paste(options, work):
    program = Program(options, work)
    try:
        check_gnome_layer(program)
        item = copied_item(program, work, {"text/plain;charset=utf-8": b"pasted on GNOME"}, "pasted on GNOME")
        check(item, "the copy was not captured")
        field, folder = start_field(options, work)
        program.children.append(field)
        check(wait_for(lambda: focused_title() == "marlovent paste target", 30), "the field did not take the focus")
        desktop = DesktopStream(program.page)
        program.show(options)
        # The running program took the request once its window shows.
        check(wait_for(lambda: desktop.shown("main"), 30), "--show did not show the main window")
        desktop.close()
        answer = program.page.call("paste_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"paste_clipboard_item: {answer}")
        text_file = os.path.join(folder, "text")
        check(wait_for(lambda: read(text_file) == "pasted on GNOME", 30), f"the field holds {read(text_file)!r}")
        screenshot(work, "gnome-paste")
    finally:
        program.close()


def shortcuts(options, work):
    program = Program(options, work)
    try:
        check_gnome_layer(program)
        for command, shortcut in (("save_launch_shortcut", "CommandOrControl+Alt+V"),
                                  ("save_quick_paste_shortcut", "CommandOrControl+Shift+Alt+V")):
            saved = program.page.call(command, {"shortcut": shortcut})
            check(saved.get("ok"), f"{command}: {saved}")
        item = copied_item(program, work, {"text/plain;charset=utf-8": b"after the shell's key"}, "after the shell")
        check(item, "the copy was not captured")
        field, folder = start_field(options, work)
        program.children.append(field)
        check(wait_for(lambda: focused_title() == "marlovent paste target", 30), "the field did not take the focus")
        desktop = DesktopStream(program.page)
        press(CONTROL, ALT, ord("v"))
        check(wait_for(lambda: desktop.shown("main"), 30), "the launch key did not show the main window")
        desktop.close()
        # The key took the field as the paste target: the paste lands there.
        answer = program.page.call("paste_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"paste_clipboard_item: {answer}")
        text_file = os.path.join(folder, "text")
        check(wait_for(lambda: read(text_file) == "after the shell's key", 30),
              f"after the launch key the field holds {read(text_file)!r}")
        hidden = program.page.call("hide_marlo_vent_from_ui", {})
        check(hidden.get("ok"), f"hide_marlo_vent_from_ui: {hidden}")
        desktop = DesktopStream(program.page)
        press(CONTROL, SHIFT, ALT, ord("v"))
        check(wait_for(lambda: desktop.snapshots and desktop.shown("main"), 30),
              "the quick-paste key did not bring the window back")
        desktop.close()
    finally:
        program.close()


def fallback(options, work):
    program = Program(options, work)
    try:
        check(program.notice.startswith(FALLBACK_NOTICE) and "gnome-extensions enable marlovent@marlovent.org" in
              program.notice, f"first line: {program.notice!r}")
        layer = program.page.call("get_desktop_layer", {})
        check(layer.get("ok") and layer["value"].get("layer") == "xwayland" and
              layer["value"].get("gnomeExtension") == "off", f"get_desktop_layer: {layer}")
    finally:
        program.close()


def without_x(options, work):
    # No XWayland display either: the program keeps what needs no desktop.
    os.environ.pop("DISPLAY", None)
    program = Program(options, work)
    try:
        check(program.notice.startswith(NO_X_NOTICE) and "gnome-extensions enable" in program.notice,
              f"first line: {program.notice!r}")
        check(program.page.call("list_items", {}).get("ok"), "the history does not answer")
    finally:
        program.close()


CASES = {"capture": capture, "copy-back": copy_back, "paste": paste, "shortcuts": shortcuts, "fallback": fallback,
         "without-x": without_x}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--field", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-gnome-test-")
    try:
        CASES[options.case](options, work)
    except Failure as failure:
        print(f"FAIL {options.case}: {failure}", file=sys.stderr)
        return 1
    print(f"ok {options.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
