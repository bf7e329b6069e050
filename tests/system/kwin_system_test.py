#!/usr/bin/python3
"""The program on KDE's Wayland desktop: the real KWin, its global shortcuts
and KDE's desktop portal, headless.

Run inside the session of tests/system/with_kwin.sh:

  kwin_system_test.py --marlovent PATH --field PATH CASE

  shortcuts  the first line says the desktop binds the shortcuts, KWin's
             shortcut list holds both of the program's, and the settings
             page reads them, nothing refused; the remote-desktop session
             the program opens beside it is not refused either (both ask
             the one portal, each request and session under its own token)
  paste      with the program's desktop entry granting it KWin's window
             list: a copy made while a GTK text field on Wayland is in front
             carries that program as its source, and an item pasted from the
             history lands in the field, the keys through the remote-desktop
             session; a terminal under a class of its own gets its keys by
             its process
  quick-paste
             in the GTK host, quick paste's digit (typed through a portal
             session of the test's own) pastes its item into the GTK text
             field in front
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from desktop_checks import Failure, check, read, stop_children, wait_for
from wayland_system_test import Program, desktop_bindings, start_field

KWIN_NOTICE_START = "marlovent: running on this Wayland desktop, through the compositor's clipboard"


def grant_window_list(marlovent):
    """The desktop entry KWin reads before it lists its windows to a program:
    one for the build's binary, in the session's own applications folder."""
    binary = os.path.realpath(marlovent)
    folder = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "marlovent-under-test.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Marlovent under test\n"
                    f"Exec=\"{binary}\"\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n")
    # KWin looks the entry up in KDE's service cache.
    if shutil.which("kbuildsycoca5"):
        subprocess.run(["kbuildsycoca5", "--noincremental"], capture_output=True, timeout=120)


def shoot(options, name):
    """The screen as KWin shows it, for a person to look at."""
    if not options.shots:
        return
    try:
        os.makedirs(options.shots, exist_ok=True)
    except OSError as error:
        # The session's user may not write the build's folder: no picture.
        print(f"no screenshot {name}: {error}", file=sys.stderr)
        return
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "kwin_screenshot.py"),
                    os.path.join(options.shots, name)], capture_output=True, timeout=60)


def wl_copy(text):
    # As an argument: wl-copy guesses the type of what it reads from a pipe,
    # and under KWin offers a garbled type name for it.
    done = subprocess.run(["wl-copy", "--", text], timeout=30)
    check(done.returncode == 0, "wl-copy failed")


def kglobalaccel_components():
    done = subprocess.run(["qdbus", "--literal", "org.kde.kglobalaccel", "/kglobalaccel",
                           "org.kde.KGlobalAccel.allComponents"], capture_output=True, text=True, timeout=30)
    return done.stdout if done.returncode == 0 else ""


def component_actions(path):
    done = subprocess.run(["qdbus", "--literal", "org.kde.kglobalaccel", path,
                           "org.kde.kglobalaccel.Component.shortcutNames"], capture_output=True, text=True, timeout=30)
    return done.stdout if done.returncode == 0 else ""


def ours_bound():
    """The component KWin keeps our two shortcuts under, once it has them."""
    for path in kglobalaccel_components().replace("[", " ").replace("]", " ").replace(",", " ").split():
        path = path.strip('"').replace("ObjectPath:", "").strip()
        if not path.startswith("/component/"):
            continue
        names = component_actions(path)
        if "show" in names and "quick-paste" in names:
            return path
    return None


def refusal(program):
    answer = program.page.call("get_desktop_shortcut_refusal", {})
    check(answer.get("ok"), f"get_desktop_shortcut_refusal: {answer}")
    return answer["value"]


def shortcuts(options, work):
    program = Program(options, work)
    try:
        check(program.notice.startswith(KWIN_NOTICE_START), f"the first line: {program.notice!r}")
        check(program.notice.endswith("; the desktop binds the shortcuts"), f"the first line: {program.notice!r}")
        component = wait_for(ours_bound, 60)
        check(component, f"KWin binds none of ours: {kglobalaccel_components()!r}")
        bound = wait_for(lambda: desktop_bindings(program) or None, 30)
        check(bound is not None and sorted(b["action"] for b in bound) == ["quickPaste", "show"],
              f"the page reads {bound}")
        check(refusal(program) == "", f"the page reads a refusal: {refusal(program)!r}")
        errors = read(os.path.join(work, "stderr.txt")) or ""
        check("refused" not in errors and "closed the shortcut session" not in errors, f"stderr: {errors}")
    finally:
        program.close()


def start_terminal(options, work):
    """xterm under a class of its own, its shell writing each byte it reads
    to a file: a terminal known by its process, not by its name. (foot 1.13
    ends on a floating-point fault under KWin's virtual screen.)"""
    typed = os.path.join(work, "typed")
    open(typed, "w").close()
    command = f"stty -icanon -echo; exec cat > '{typed}'"
    child = subprocess.Popen(["xterm", "-class", "KwinTerm", "-e", "sh", "-c", command],
                             stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "terminal.txt"), "w"))
    return child, typed, "xterm"


def start_text_field(options, work):
    child, folder = start_field(options, work)
    return child, os.path.join(folder, "text"), os.path.basename(options.field)


# The programs pasted into, each in front in turn: the one that takes
# Ctrl+V, and the terminal that takes Shift+Insert.
PASTE_TARGETS = (("field", start_text_field), ("terminal", start_terminal))


def paste(options, work):
    grant_window_list(options.marlovent)
    program = Program(options, work)
    try:
        check(program.notice.startswith(KWIN_NOTICE_START + " and window list"), f"the first line: {program.notice!r}")
        for name, start in PASTE_TARGETS:
            target, text_file, source = start(options, work)
            program.children.append(target)
            # The copy's source is the program in front, once KWin has put
            # it there: each try a text of its own.
            tries = []
            def copied_there():
                tries.append(f"pasted on KDE into the {name} ({len(tries) + 1})")
                wl_copy(tries[-1])
                item = program.item_with(tries[-1], seconds=5)
                return item if item and source in str(item.get("sourceAppKey")) else None
            item = wait_for(copied_there, 60, interval=1)
            check(item, f"no copy names {source} as its source: {program.items()[:1]}")
            text = tries[-1]
            wl_copy(f"another copy, then the {name}")
            check(program.item_with(f"another copy, then the {name}"), "the second copy was not captured")
            program.show(options)
            shoot(options, f"kwin-paste-{name}-shown.png")
            answer = program.page.call("paste_clipboard_item", {"id": item["id"]})
            check(answer.get("ok"), f"paste_clipboard_item into the {name}: {answer}")
            check(wait_for(lambda: read(text_file) == text, 30), f"the {name} holds {read(text_file)!r}")
            shoot(options, f"kwin-paste-{name}-pasted.png")
            stop_children([target])
            program.children.remove(target)
    finally:
        program.close()


class PortalKeyboard:
    """Keys as a person types them: a RemoteDesktop session of the test's own
    through the desktop's portal."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.tokens = 0
        answer = self.request("CreateSession", lambda token: GLib.Variant("(a{sv})", ({
            "handle_token": GLib.Variant("s", token),
            "session_handle_token": GLib.Variant("s", f"kwin_test_{os.getpid()}")},)))
        self.session = answer["session_handle"]
        self.request("SelectDevices", lambda token: GLib.Variant("(oa{sv})", (self.session, {
            "handle_token": GLib.Variant("s", token), "types": GLib.Variant("u", 1)})))
        self.request("Start", lambda token: GLib.Variant("(osa{sv})", (self.session, "", {
            "handle_token": GLib.Variant("s", token)})))

    def request(self, method, arguments):
        self.tokens += 1
        token = f"kwin_test_{os.getpid()}_{self.tokens}"
        path = f"/org/freedesktop/portal/desktop/request/{self.sender}/{token}"
        answers = []
        subscription = self.bus.signal_subscribe(
            "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response", path, None, 0,
            lambda *signal: answers.append(signal[5].unpack()), None)
        try:
            self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.RemoteDesktop", method, arguments(token), None, 0, 60000, None)
            context = self.GLib.MainContext.default()
            check(wait_for(lambda: context.iteration(False) and False or answers, 60, interval=0.02),
                  f"the portal never answered {method}")
        finally:
            self.bus.signal_unsubscribe(subscription)
        code, results = answers[0]
        check(code == 0, f"the portal answered {method} with {code}")
        return results

    def type(self, keysym):
        for pressed in (1, 0):
            self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.RemoteDesktop", "NotifyKeyboardKeysym",
                               self.GLib.Variant("(oa{sv}iu)", (self.session, {}, keysym, pressed)), None, 0, 30000,
                               None)


def lit_at_right(work):
    """Whether the screen's right edge, where quick paste shows, is lit: the
    rest of the screen changes too (the field's caret blinks)."""
    shot = os.path.join(work, "screen.png")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "kwin_screenshot.py"),
                    shot], capture_output=True, timeout=60)
    try:
        with open(shot, "rb") as handle:
            png = handle.read()
    except OSError:
        return False
    # kwin_screenshot.py writes one IDAT of 8-bit RGB rows, none filtered.
    width, height = struct.unpack(">II", png[16:24])
    start = png.index(b"IDAT") + 4
    length = struct.unpack(">I", png[start - 8:start - 4])[0]
    pixels = zlib.decompress(png[start:start + length])
    stride = 1 + width * 3
    spots = [(x, y) for x in range(width - 250, width - 30, 20) for y in range(height // 4, height * 3 // 4, 20)]
    lit = sum(1 for x, y in spots if any(pixels[y * stride + 1 + x * 3:y * stride + 4 + x * 3]))
    return lit * 2 > len(spots)


def quick_paste(options, work):
    grant_window_list(options.marlovent)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, NO_AT_BRIDGE="1", MARLOVENT_PERF="1")
    for name in ("MARLOVENT_HOST", "MARLOVENT_PLATFORM"):
        env.pop(name, None)
    children = []
    try:
        field, text_file, _ = start_text_field(options, work)
        children.append(field)
        errors = os.path.join(work, "stderr.txt")
        children.append(subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.DEVNULL,
                                         stderr=open(errors, "w")))
        check(wait_for(lambda: "label=main step=first_content" in (read(errors) or ""), 60),
              "the main window's page never laid out")
        data = os.path.join(env["XDG_DATA_HOME"], "com.marlovent.app")
        for text in ("first", "second", "third"):
            wl_copy(text)
            def kept():
                done = subprocess.run([options.invoke, data, "list_items", "{}"], capture_output=True, text=True,
                                      timeout=60, env=env)
                return done.returncode == 0 and f'"{text}"' in done.stdout
            check(wait_for(kept, 30), f"{text!r} was not kept")
        keyboard = PortalKeyboard()
        check(not lit_at_right(work), "the screen's right edge is lit before quick paste shows")
        done = subprocess.run([options.marlovent, "--quick-paste"], env=env, capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 0, f"--quick-paste ended with {done.returncode}: {done.stderr}")
        check(wait_for(lambda: lit_at_right(work), 30), "quick paste never showed")
        shoot(options, "kwin-quick-paste-shown.png")
        # The newest is the first candidate: 2 is "second".
        keyboard.type(0x32)
        check(wait_for(lambda: read(text_file) == "second", 30), f"the field holds {read(text_file)!r} after the 2")
        shoot(options, "kwin-quick-paste-pasted.png")
    finally:
        stop_children(children)


CASES = {"shortcuts": shortcuts, "paste": paste, "quick-paste": quick_paste}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--field", required=True)
    parser.add_argument("--invoke", help="marlovent-invoke, which calls the running program")
    parser.add_argument("--shots", help="a folder for screenshots of the session")
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-kwin-")
    try:
        CASES[options.case](options, work)
    except Failure as failure:
        print(f"kwin system test {options.case} failed: {failure}", file=sys.stderr)
        sys.stderr.write(read(os.path.join(work, "stderr.txt")) or "")
        sys.stderr.write(read(os.path.join(work, "terminal.txt")) or "")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"kwin system test {options.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
