#!/usr/bin/python3
"""The program on a Wayland desktop, against native Wayland programs.

Run inside a Wayland session (tests/system/with_sway.sh):

  wayland_system_test.py --marlovent PATH --field PATH CASE

The program runs with its web host (MARLOVENT_HOST=web), so that the check
calls the same commands its page does, on the wayland backend:

  capture     the first line names the Wayland desktop, and so does the
              desktop layer the settings page reads; text, HTML, a PNG
              image and a file list copied with wl-copy while a Wayland
              window has the focus reach the history as their kinds
  burst       40 texts copied 0.1 s apart all reach the history, in order
  copy-back   an item copied back from the history is what wl-paste reads,
              in each of its types
  portal-shortcuts
              with the desktop's shortcut portal on the session bus (the
              real xdg-desktop-portal over the stand-in desktop of
              portal_standin.py; run on a private bus, dbus-run-session),
              the program asks it at start to bind both shortcuts, with
              the stored one as the key it suggests, and grabs none
              itself; the page reads the keys the desktop bound; a press of
              the show key, with a Wayland window in front, takes that
              window as the paste target as the X11 shortcut does, so a
              paste from the history lands in it
  xwayland-fallback
              under a compositor without a clipboard protocol (Mutter, in
              tests/system/with_mutter.sh): the first line says so and that
              the program runs through XWayland, the page's desktop layer
              is xwayland, never x11, and a copy made in an X11 program
              reaches the history
  owner-gone  a text, an HTML copy and a PNG image, each copied by a
              wl-copy that then quits, are still what wl-paste reads, with
              every type of the item; a clear of what the program offered
              again stays a clear
  quit        what the program put on the clipboard is still what wl-paste
              reads, in each of its types, once the program has quit; its
              keeper ends when another program copies
  screen-ocr  with screen OCR switched on for mousepad, the words a mousepad
              window on Wayland shows in front reach input rescue through a
              copy of the screen
  paste       `marlovent --show`, run as a compositor's key binding runs it,
              reaches the running program and takes the window in front as
              the paste target; an item pasted from the history then (what
              a click on its card does) lands in that GTK text field on
              Wayland
  paste-xwayland  the same into an X11 GTK text field under XWayland
"""
import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from desktop_checks import Failure, WebPage, check, read, stop_children, wait_for
from portal_checks import Portal

NO_CLIPBOARD_NOTICE = ("marlovent: this Wayland desktop gives programs in the background no access to the clipboard, "
                       "so Marlovent runs through XWayland: it sees copies made in X11 programs only, and pastes "
                       "only into them")
WAYLAND_NOTICE = ("marlovent: running on this Wayland desktop, through the compositor's clipboard, window list "
                  "and virtual keyboard")
# The smallest PNG: one opaque red pixel.
RED_PIXEL_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de"
    "0000000c4944415408d763f8cfc000000301010018dd8db00000000049454e44ae426082")


class Program:
    """The program with its web host over a data folder of its own."""

    def __init__(self, options, work):
        self.children = []
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, MARLOVENT_HOST="web",
                        NO_AT_BRIDGE="1")
        self.env.pop("MARLOVENT_PLATFORM", None)
        child = subprocess.Popen([options.marlovent, "--autostart"], env=self.env, stdout=subprocess.PIPE,
                                 stderr=open(os.path.join(work, "stderr.txt"), "w"), text=True)
        self.children.append(child)
        self.notice = child.stdout.readline().strip()
        url = wait_for(lambda: re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", child.stdout.readline() or ""),
                       30)
        check(url, f"the web host printed no address (first line {self.notice!r})")
        self.page = WebPage(int(url.group(1)), url.group(2))

    def items(self):
        answer = self.page.call("list_items", {})
        check(answer.get("ok"), f"list_items: {answer}")
        return answer["value"]

    def item_with(self, text, seconds=20):
        """The history item whose text or file list holds `text`, once it is there."""
        def found():
            for item in self.items():
                if text in str(item):
                    return item
            return None
        return wait_for(found, seconds)

    def show(self, options):
        """`marlovent --show` as a second start hands it over and ends."""
        done = subprocess.run([options.marlovent, "--show"], env=self.env, capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 0, f"--show ended with {done.returncode}: {done.stdout}{done.stderr}")

    def close(self):
        stop_children(self.children)


def wl_copy(data, mime=None):
    argv = ["wl-copy"] + (["--type", mime] if mime else [])
    done = subprocess.run(argv, input=data if isinstance(data, bytes) else data.encode(), timeout=30)
    check(done.returncode == 0, f"wl-copy {mime or ''} failed")


def wl_paste(mime=None):
    argv = ["wl-paste", "--no-newline"] + (["--type", mime] if mime else [])
    done = subprocess.run(argv, capture_output=True, timeout=30)
    return done.stdout if done.returncode == 0 else None


def wl_types():
    done = subprocess.run(["wl-paste", "--list-types"], capture_output=True, text=True, timeout=30)
    return done.stdout.split()


def start_field(options, work, x11=False):
    """The GTK text field on Wayland (or an X11 one under XWayland), in front with the focus."""
    folder = os.path.join(work, "field")
    os.makedirs(folder)
    argv = [options.field, folder] + ([] if x11 else ["wayland"])
    child = subprocess.Popen(argv, env=dict(os.environ, GDK_BACKEND="x11" if x11 else "wayland"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_for(lambda: os.path.exists(os.path.join(folder, "xid")), 30), "the text field did not come up")
    return child, folder


def capture(options, work):
    program = Program(options, work)
    try:
        check(program.notice == WAYLAND_NOTICE, f"first line: {program.notice!r}")
        # What the settings page asks to know which switches this desktop can serve.
        layer = program.page.call("get_desktop_layer", {})
        # sway copies the screen and tells where the focused window is.
        expected = {"layer": "wayland", "screenCopy": True, "gnomeExtension": "none"}
        check(layer.get("ok") and layer.get("value") == expected, f"get_desktop_layer: {layer}")
        field, _ = start_field(options, work)
        program.children.append(field)
        wl_copy("copied in a Wayland session")
        check(program.item_with("copied in a Wayland session"), "the text copied with wl-copy was not captured")
        wl_copy("<p>rich <b>wayland</b> text</p>", "text/html")
        html = program.item_with("wayland</b>")
        check(html and html["itemKind"] == "rich_text" and html["richTextHasHtml"],
              f"the HTML copied with wl-copy was not captured as HTML: {html}")
        wl_copy(RED_PIXEL_PNG, "image/png")
        image = wait_for(lambda: next((i for i in program.items() if i["itemKind"] == "image"), None), 20)
        check(image and image["imageWidth"] == 1 and image["imageHeight"] == 1,
              f"the PNG copied with wl-copy was not captured: {program.items()[:1]}")
        # File lists are kept only once the user says so.
        answer = program.page.call("save_file_history_enabled", {"enabled": True})
        check(answer.get("ok"), f"save_file_history_enabled: {answer}")
        listed = os.path.join(work, "listed file.txt")
        with open(listed, "w", encoding="utf-8") as handle:
            handle.write("a file")
        wl_copy("file://" + listed.replace(" ", "%20") + "\r\n", "text/uri-list")
        files = program.item_with("listed file.txt")
        check(files and files["itemKind"] == "file", f"the file list copied with wl-copy was not captured: {files}")
    finally:
        program.close()


def burst(options, work):
    program = Program(options, work)
    try:
        texts = [f"burst copy {n:02d}" for n in range(40)]
        for text in texts:
            wl_copy(text)
            time.sleep(0.1)
        check(program.item_with(texts[-1], 30), "the last copy of the burst was not captured")

        def all_there():
            listed = [str(i) for i in program.items()]
            return len([t for t in texts if any(t in entry for entry in listed)]) == len(texts)

        wait_for(all_there, 20)
        listed = [str(i) for i in program.items()]
        positions = []
        for text in texts:
            found = [n for n, entry in enumerate(listed) if text in entry]
            check(found, f"{text!r} of the burst is missing from the history")
            positions.append(found[0])
        # The history lists the newest first.
        check(positions == sorted(positions, reverse=True), f"the burst is out of order: {positions}")
    finally:
        program.close()


def copy_back(options, work):
    program = Program(options, work)
    try:
        wl_copy("<p>back to <i>Wayland</i></p>", "text/html")
        html = program.item_with("back to")
        check(html, "the HTML was not captured")
        wl_copy("something else")
        check(program.item_with("something else"), "the second copy was not captured")
        answer = program.page.call("copy_clipboard_item", {"id": html["id"]})
        check(answer.get("ok"), f"copy_clipboard_item: {answer}")
        check(wait_for(lambda: b"back to" in (wl_paste("text/html") or b""), 20),
              f"wl-paste did not read the item back: {wl_types()}")
        check("text/plain;charset=utf-8" in wl_types() or "text/plain" in wl_types(),
              f"the item came back without its text: {wl_types()}")
        check(b"back to" in (wl_paste("text/plain") or b""), "the text of the item was not served")
    finally:
        program.close()


def owner_gone(options, work):
    program = Program(options, work)
    try:
        def one_red_pixel(png):
            # Brought back from the history, the image is encoded anew: its size is what must hold.
            return png[:8] == RED_PIXEL_PNG[:8] and png[16:24] == RED_PIXEL_PNG[16:24]

        # (what is copied, its type, what of it the history shows, and per type the item must come back
        # with, what wl-paste must read then). wl-copy has ended before those reads: what they read is ours.
        cases = [
            (b"copied, then its program quit", None, "then its program quit",
             {"text/plain;charset=utf-8": lambda got: got == b"copied, then its program quit",
              "TEXT": lambda got: got == b"copied, then its program quit"}),
            (b"<p>rich <b>outliving</b> text</p>", "text/html", "outliving",
             {"text/html": lambda got: b"<b>outliving</b>" in got,
              "text/plain;charset=utf-8": lambda got: b"outliving" in got}),
            (RED_PIXEL_PNG, "image/png", None, {"image/png": one_red_pixel, "image/bmp": lambda got: got[:2] == b"BM"}),
        ]
        for n, (data, mime, shown, served) in enumerate(cases):
            # A different copy before each, so that the one whose program quits is the newest item.
            wl_copy(f"a copy before case {n}")
            check(program.item_with(f"a copy before case {n}"), f"the copy before case {n} was not captured")
            argv = ["wl-copy", "--foreground"] + (["--type", mime] if mime else [])
            owner = subprocess.Popen(argv, stdin=subprocess.PIPE)
            try:
                owner.stdin.write(data)
                owner.stdin.close()
                if shown:
                    captured = program.item_with(shown)
                else:
                    captured = wait_for(lambda: program.items()[0]["itemKind"] == "image", 20)
                check(captured, f"{mime or 'text'}: not captured while its program ran")
            finally:
                owner.terminate()
                owner.wait(timeout=30)
            for served_type, holds in served.items():
                check(wait_for(lambda: holds(wl_paste(served_type) or b""), 20),
                      f"{mime or 'text'}: after its program quit, {served_type} reads {wl_paste(served_type)!r} "
                      f"(offered: {wl_types()})")
        # Emptying what we offered is a person's or a program's wish, not a copy gone.
        done = subprocess.run(["wl-copy", "--clear"], timeout=30)
        check(done.returncode == 0, "wl-copy --clear failed")
        check(wait_for(lambda: wl_types() == [], 20), f"the clear did not take: {wl_types()}")
        time.sleep(3)
        check(wl_types() == [], f"the cleared clipboard was filled again: {wl_types()}")
    finally:
        program.close()


def keepers_of(work):
    """The pids of the clipboard keepers our program started over `work`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as handle:
                argv = handle.read().split(b"\0")
            with open(f"/proc/{entry}/environ", "rb") as handle:
                environ = handle.read().split(b"\0")
        except OSError:
            continue
        if argv[1:2] == [b"--keep-clipboard"] and ("XDG_DATA_HOME=" + os.path.join(work, "xdg")).encode() in environ:
            found.append(int(entry))
    return found


def quit_keeps(options, work):
    program = Program(options, work)
    try:
        wl_copy("<p>kept after <i>quit</i></p>", "text/html")
        html = program.item_with("kept after")
        check(html, "the HTML was not captured")
        wl_copy("a newer copy")
        check(program.item_with("a newer copy"), "the second copy was not captured")
        answer = program.page.call("copy_clipboard_item", {"id": html["id"]})
        check(answer.get("ok"), f"copy_clipboard_item: {answer}")
        check(wait_for(lambda: b"kept after" in (wl_paste("text/html") or b""), 20), "the item was not copied back")
    finally:
        program.close()
    check(program.children[0].returncode is not None, "the program did not end")
    for served in ["text/html", "text/plain;charset=utf-8"]:
        check(wait_for(lambda: b"kept after" in (wl_paste(served) or b""), 20),
              f"after the program quit, {served} reads {wl_paste(served)!r} (offered: {wl_types()})")
    check(keepers_of(work), "no keeper of the program's copy runs")
    wl_copy("after the keeper")
    check(wait_for(lambda: wl_paste() == b"after the keeper", 20), f"the next copy reads {wl_paste()!r}")
    check(wait_for(lambda: not keepers_of(work), 20), f"the keeper stayed after another copy: {keepers_of(work)}")


def screen_ocr(options, work):
    program = Program(options, work)
    try:
        for command, args in [("save_input_rescue_screen_ocr_enabled", {"enabled": True}),
                              ("save_input_rescue_screen_ocr_included_apps", {"apps": ["mousepad"]}),
                              ("save_input_rescue_interval_seconds", {"seconds": 2})]:
            answer = program.page.call(command, args)
            check(answer.get("ok"), f"{command}: {answer}")
        notes = os.path.join(work, "shipping notes.txt")
        with open(notes, "w", encoding="utf-8") as handle:
            handle.write("Invoice 4217 shipped\n")
        # The web host reads no accessibility bus on Wayland: only the screen shows the editor's words.
        editor = subprocess.Popen(["mousepad", notes], env=dict(os.environ, GDK_BACKEND="wayland", HOME=work),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program.children.append(editor)

        def kept():
            answer = program.page.call("search_work_snapshots", {"query": "4217", "limit": 10})
            return answer.get("value") if answer.get("ok") else None

        found = wait_for(kept, 90)
        check(found, "input rescue kept nothing of the words mousepad showed")
        check(found[0]["appKey"] == "mousepad", f"the group's app key: {found[0]['appKey']!r}")
        check(found[0]["fieldHint"] == "screen OCR", f"the group was not read off the screen: {found[0]}")
        check("shipping notes" in (found[0]["windowTitle"] or ""), f"the group's title: {found[0]['windowTitle']!r}")
    finally:
        program.close()


def paste(options, work, x11=False):
    program = Program(options, work)
    try:
        field, folder = start_field(options, work, x11)
        program.children.append(field)
        wl_copy("pasted into a Wayland field")
        item = program.item_with("pasted into a Wayland field")
        check(item, "the copy was not captured")
        wl_copy("another copy")
        check(program.item_with("another copy"), "the second copy was not captured")
        program.show(options)
        answer = program.page.call("paste_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"paste_clipboard_item: {answer}")
        text_file = os.path.join(folder, "text")
        check(wait_for(lambda: read(text_file) == "pasted into a Wayland field", 20),
              f"the field holds {read(text_file)!r}")
    finally:
        program.close()


class DesktopStream:
    """The web host's desktop from now on (its windows as the page shows
    them), read on a thread of its own."""

    def __init__(self, page):
        self.snapshots = []
        self.connection = http.client.HTTPConnection("127.0.0.1", page.port, timeout=120)
        self.connection.request("GET", "/events?wid=desktop", headers={"Host": page.host, "Cookie": page.cookie})
        answer = self.connection.getresponse()
        check(answer.status == 200, f"desktop stream: {answer.status}")

        def read():
            text = ""
            try:
                while True:
                    chunk = answer.read1(65536)
                    if not chunk:
                        return
                    text += chunk.decode("utf-8", "replace")
                    while "\n\n" in text:
                        event, text = text.split("\n\n", 1)
                        for line in event.splitlines():
                            if line.startswith("data:"):
                                self.snapshots.append(json.loads(line[5:])["desktop"])
            except (OSError, ValueError, AttributeError):
                return
        threading.Thread(target=read, daemon=True).start()

    def shown(self, label):
        """Whether a window of that label has shown since the stream opened."""
        return any(w["label"] == label and w["visible"] for snap in self.snapshots for w in snap["windows"])

    def close(self):
        self.connection.close()


def desktop_bindings(program):
    answer = program.page.call("get_desktop_shortcut_bindings", {})
    check(answer.get("ok"), f"get_desktop_shortcut_bindings: {answer}")
    return answer["value"]


def portal_shortcuts(options, work):
    portal = Portal(work)
    program = None
    try:
        # A shortcut stored on another desktop is what the program suggests.
        program = Program(options, work)
        saved = program.page.call("save_launch_shortcut", {"shortcut": "CommandOrControl+Alt+V"})
        check(saved.get("ok"), f"save_launch_shortcut: {saved}")
        program.close()
        open(portal.log, "w").close()

        program = Program(options, work)
        check(program.notice == WAYLAND_NOTICE + "; the desktop binds the shortcuts", f"the first line: {program.notice!r}")
        asks = wait_for(lambda: portal.events("ask"), 30)
        check(asks and asks[0]["portal"] == "GlobalShortcuts", f"the desktop was asked {asks}")
        shortcuts = asks[0]["shortcuts"]
        check(sorted(shortcuts) == ["quick-paste", "show"], f"the shortcuts bound: {shortcuts}")
        check(shortcuts["show"].get("preferred_trigger") == "CTRL+ALT+v", f"the key suggested: {shortcuts['show']}")
        check("preferred_trigger" not in shortcuts["quick-paste"], f"quick paste suggested {shortcuts['quick-paste']}")
        check(all(info.get("description") for info in shortcuts.values()), f"a shortcut without text: {shortcuts}")
        bound = wait_for(lambda: desktop_bindings(program) or None, 30)
        check(sorted(bound, key=lambda b: b["action"]) == [{"action": "quickPaste", "trigger": "LOGO+2"},
                                                          {"action": "show", "trigger": "CTRL+ALT+v"}],
              f"the page reads {bound}")

        field, folder = start_field(options, work)
        program.children.append(field)
        wl_copy("pasted after the desktop's key")
        item = program.item_with("pasted after the desktop's key")
        check(item, "the copy was not captured")
        wl_copy("a later copy")
        check(program.item_with("a later copy"), "the second copy was not captured")
        desktop = DesktopStream(program.page)
        portal.press("show")
        # As the X11 shortcut does: the main window shows without the focus.
        check(wait_for(lambda: desktop.shown("main"), 30), "the desktop's key did not show the main window")
        answer = program.page.call("paste_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"paste_clipboard_item: {answer}")
        text_file = os.path.join(folder, "text")
        check(wait_for(lambda: read(text_file) == "pasted after the desktop's key", 20),
              f"the field holds {read(text_file)!r}")
        desktop.close()
        hidden = program.page.call("hide_marlo_vent_from_ui", {})
        check(hidden.get("ok"), f"hide_marlo_vent_from_ui: {hidden}")
        desktop = DesktopStream(program.page)
        portal.press("quick-paste")
        check(wait_for(lambda: desktop.snapshots and desktop.shown("main"), 30),
              "the desktop's quick-paste key did not bring the window back")
        desktop.close()
        check(len(portal.events("ask")) == 1, f"the desktop was asked again: {portal.events('ask')}")
    finally:
        if program:
            program.close()
        portal.close()


def xwayland_fallback(options, work):
    program = Program(options, work)
    try:
        check(program.notice == NO_CLIPBOARD_NOTICE, f"the first line was {program.notice!r}")
        layer = program.page.call("get_desktop_layer", {})
        check(layer.get("ok") and (layer.get("value") or {}).get("layer") == "xwayland", f"get_desktop_layer: {layer}")
        copied = subprocess.run(["xclip", "-selection", "clipboard"], input=b"copied in an X11 program", timeout=30)
        check(copied.returncode == 0, "xclip failed")
        check(program.item_with("copied in an X11 program"), "the X11 program's copy was not captured")
    finally:
        program.close()


def paste_xwayland(options, work):
    paste(options, work, x11=True)


def secret(options, work):
    """A copy offered beside the password manager's hint is never stored;
    the copies before and after it are."""
    program = Program(options, work)
    try:
        wl_copy("before the password")
        check(program.item_with("before the password"), "the copy before the password was not captured")
        copier = subprocess.Popen([options.secret_copy, "correct-horse-7"], stdout=subprocess.PIPE, text=True)
        program.children.append(copier)
        check(copier.stdout.readline().strip() == "copied", "the password manager's copy was not made")
        check(wait_for(lambda: wl_paste() == b"correct-horse-7"), "wl-paste does not read the password")
        check("x-kde-passwordManagerHint" in wl_types(), f"the hint is not offered: {wl_types()}")
        wl_copy("after the password")
        check(program.item_with("after the password"), "the copy after the password was not captured")
        stored = [item for item in program.items() if "correct-horse-7" in str(item)]
        check(not stored, f"the password was stored: {stored}")
    finally:
        program.close()


CASES = {"capture": capture, "burst": burst, "copy-back": copy_back, "owner-gone": owner_gone, "quit": quit_keeps,
         "screen-ocr": screen_ocr, "paste": paste, "paste-xwayland": paste_xwayland,
         "portal-shortcuts": portal_shortcuts, "xwayland-fallback": xwayland_fallback, "secret": secret}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--field", required=True)
    parser.add_argument("--secret-copy", default="")
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-wayland-")
    try:
        CASES[options.case](options, work)
    except Failure as failure:
        print(f"wayland system test {options.case} failed: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"wayland system test {options.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
