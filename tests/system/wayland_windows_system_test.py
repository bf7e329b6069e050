#!/usr/bin/python3
"""The program's windows on a Wayland desktop, as the compositor shows them.

Run inside a Wayland session with a session bus
(`tests/system/with_sway.sh dbus-run-session -- ...`):

  wayland_windows_system_test.py --marlovent PATH --invoke PATH [--shots DIR] CASE

The program runs with its GTK host, and foot (a Wayland terminal whose
shell writes what it reads to a file) stands for the program the user
works in. What the compositor shows is read from its screen with grim.

  main-window  `marlovent --show`, as a key binding of the compositor runs
               it, shows the main window as a surface floating above foot,
               at the screen's right edge when nothing says where, centred
               in the "center" mode, and at its saved place and size in the
               "last" mode; foot keeps the focus throughout, and what is
               typed next reaches foot
  quick-paste  `marlovent --quick-paste` shows quick paste, which takes the
               keyboard: the digit typed next pastes that candidate into foot,
               which never sees the digit; shown again, Escape closes it and
               the keys go back to foot
  own-app-id   quick paste into foot started with an application id of its
               own (`foot -a notes`) pastes the text, not a Ctrl+V
  normal-start `marlovent` with no argument (from a terminal, or the
               compositor's config) shows the main window with the keyboard:
               typing goes into it, not foot; Escape hides it and the keys go
               back to foot; shown so again, focusing foot through the
               compositor gives foot the keys while the window stays
  exit-signals TERM and INT each end the program at once through its quit,
               and what it copied last stays on the clipboard
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop_checks import Failure, check, read, stop_children, wait_for

SCREEN = (1280, 800)
EDGE = 12
TERMINAL_TITLE = "marlovent-target"


def screen():
    """The screen as (width, height, rows of RGB bytes), or None."""
    done = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, timeout=30)
    if done.returncode != 0:
        return None
    data = done.stdout
    fields, position = [], 0
    # P6, width, height, maximum, then one white space and the pixels.
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position:position + width * height * 3]


def first_difference(a, b):
    """The first index where two byte strings of one length differ, or None."""
    if a == b:
        return None
    low, high = 0, len(a)
    # Halves the range while its first half holds a difference: each
    # comparison is one of bytes, which is quick.
    while high - low > 1:
        middle = (low + high) // 2
        if a[low:middle] != b[low:middle]:
            high = middle
        else:
            low = middle
    return low


def changed_area(before, after):
    """The box (x, y, width, height) of what changed between two screens,
    counting only rows where the change spans many pixels (a caret's blink
    does not), or None when nothing did."""
    width, height, old = before
    _, _, new = after
    stride = width * 3
    xs, ys = [], []
    for y in range(height):
        line_old, line_new = old[y * stride:(y + 1) * stride], new[y * stride:(y + 1) * stride]
        first = first_difference(line_old, line_new)
        if first is None:
            continue
        last = stride - 1 - first_difference(line_old[::-1], line_new[::-1])
        if (last - first) // 3 >= 40:
            xs += [first // 3, last // 3]
            ys.append(y)
    if not ys:
        return None
    return min(xs), ys[0], max(xs) - min(xs) + 1, ys[-1] - ys[0] + 1


def near(box, expected, slack=2):
    return box is not None and all(abs(a - b) <= slack for a, b in zip(box, expected))


def focused_names():
    """The names of the windows the compositor says have the focus."""
    done = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True, timeout=30)
    found = []

    def walk(node):
        if node.get("focused"):
            found.append(node.get("name"))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(done.stdout))
    return found


def wtype(*args):
    done = subprocess.run(["wtype", *args], capture_output=True, timeout=30)
    check(done.returncode == 0, f"wtype {args}: {done.stderr!r}")


class Desktop:
    """The program over a data folder of its own, foot, and the screen."""

    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.children = []
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, NO_AT_BRIDGE="1")
        for name in ("MARLOVENT_HOST", "MARLOVENT_PLATFORM"):
            self.env.pop(name, None)
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "com.marlovent.app")
        self.typed = os.path.join(work, "typed.txt")
        self.program = None

    def invoke(self, name, args):
        done = subprocess.run([self.options.invoke, self.data, name, json.dumps(args)], capture_output=True,
                              text=True, timeout=60, env=self.env)
        check(done.returncode == 0, f"{name}: {done.stdout}{done.stderr}")
        return json.loads(done.stdout)

    def terminal(self, options=()):
        """foot with the focus, its shell writing each key it reads to a file."""
        open(self.typed, "w").close()
        command = f"stty -icanon -echo; exec cat > '{self.typed}'"
        self.children.append(subprocess.Popen(["foot", *options, "--title", TERMINAL_TITLE, "--", "sh", "-c", command],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: focused_names() == [TERMINAL_TITLE]), f"foot never had the focus: {focused_names()}")
        # Without the compositor's frame, whose colour tells the focus, the
        # screen changes only where our windows show.
        subprocess.run(["swaymsg", f'[title="{TERMINAL_TITLE}"] border none'], capture_output=True, timeout=30)
        # Keys typed by wtype before the terminal read its keyboard's map are
        # lost: type until one arrives.
        check(wait_for(lambda: wtype(".") is None and "." in (read(self.typed) or ""), interval=1),
              "typing never reached foot")

    def start(self):
        """The program, started as a desktop session starts it, once its page
        has laid out its first view hidden: what it is sent before, it
        misses."""
        errors = os.path.join(self.work, "stderr.txt")
        self.program = subprocess.Popen([self.options.marlovent, "--autostart"],
                                        env=dict(self.env, MARLOVENT_PERF="1"), stdout=subprocess.DEVNULL,
                                        stderr=open(errors, "w"))
        self.children.append(self.program)
        check(wait_for(lambda: "label=main step=first_content" in (read(errors) or "")),
              "the main window's page never laid out")

    def start_normally(self, errors_name="stderr.txt"):
        """`marlovent` with no argument, as a person starts it: the main
        window shows with the keyboard once its page laid out."""
        errors = os.path.join(self.work, errors_name)
        self.program = subprocess.Popen([self.options.marlovent], env=dict(self.env, MARLOVENT_PERF="1"),
                                        stdout=subprocess.DEVNULL, stderr=open(errors, "w"))
        self.children.append(self.program)
        check(wait_for(lambda: "label=main step=first_content" in (read(errors) or "")),
              "the main window's page never laid out")

    def second_start(self, switch):
        """`marlovent --show` or `--quick-paste`, which hands over and ends."""
        done = subprocess.run([self.options.marlovent, switch], env=self.env, capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 0, f"{switch} ended with {done.returncode}: {done.stdout}{done.stderr}")

    def copy(self, text):
        """Copies with wl-copy and waits until the running program kept it."""
        subprocess.run(["wl-copy", text], timeout=30, check=True)

        def listed():
            done = subprocess.run([self.options.invoke, self.data, "list_items", "{}"], capture_output=True,
                                  text=True, timeout=60, env=self.env)
            return json.dumps(text) in done.stdout

        check(wait_for(listed), f"{text!r} never reached the history")

    def shoot(self, name):
        if self.options.shots:
            os.makedirs(self.options.shots, exist_ok=True)
            subprocess.run(["grim", os.path.join(self.options.shots, name)], timeout=30)

    def close(self):
        stop_children(self.children)
        self.children = []


def wait_for_window(before, expected):
    """The box of the window that appeared on the screen, once it is
    `expected` and its page has settled (two screens a second apart are the
    same); the last box seen otherwise."""
    seen = {"box": None, "screen": None}

    def there():
        now = screen()
        if now is None:
            return False
        settled = now == seen["screen"]
        seen["screen"] = now
        seen["box"] = changed_area(before, now)
        return settled and near(seen["box"], expected)

    wait_for(there, interval=1.0)
    return seen["box"]


# Where the main window shows, by what the settings say: (mode, saved place,
# saved size, expected box).
PLACES = [
    ("last", None, None, (SCREEN[0] - 440 - EDGE, (SCREEN[1] - 600) // 2, 440, 600)),
    ("center", None, None, ((SCREEN[0] - 440) // 2, (SCREEN[1] - 600) // 2, 440, 600)),
    ("last", (200, 150), (500, 450), (200, 150, 500, 450)),
]


def main_window(options, work):
    for number, (mode, place, size, expected) in enumerate(PLACES):
        desktop = Desktop(options, os.path.join(work, str(number)))
        os.makedirs(desktop.work)
        try:
            desktop.invoke("save_open_position_mode", {"mode": mode})
            if place:
                desktop.invoke("save_window_position_setting", {"x": place[0], "y": place[1]})
            if size:
                desktop.invoke("save_window_size_setting", {"width": size[0], "height": size[1]})
            desktop.terminal()
            desktop.start()
            desktop.copy(f"an item for the {mode} mode")
            before = screen()
            desktop.second_start("--show")
            box = wait_for_window(before, expected)
            desktop.shoot(f"main-window-{number}.png")
            check(near(box, expected), f"{mode} {place}: the window shows at {box}, not {expected}")
            check(focused_names() == [TERMINAL_TITLE], f"{mode}: the focus moved to {focused_names()}")
            wtype("typed after the show")
            check(wait_for(lambda: "typed after the show" in (read(desktop.typed) or "")),
                  f"{mode}: the keys did not reach foot: {read(desktop.typed)!r}")
        finally:
            desktop.close()


def quick_paste(options, work):
    desktop = Desktop(options, work)
    expected = (SCREEN[0] - 360 - EDGE, (SCREEN[1] - 420) // 2, 360, 420)
    try:
        desktop.terminal()
        desktop.start()
        for text in ("first", "second", "third"):
            desktop.copy(text)
        blank = screen()
        desktop.second_start("--quick-paste")
        box = wait_for_window(blank, expected)
        desktop.shoot("quick-paste-shown.png")
        check(near(box, expected), f"quick paste shows at {box}, not {expected}")
        # The newest is the first candidate: 2 is "second".
        typed_before = read(desktop.typed)
        wtype("2")
        check(wait_for(lambda: (read(desktop.typed) or "").endswith("second")),
              f"foot holds {read(desktop.typed)!r} after the 2")
        check(read(desktop.typed) == typed_before + "second", f"foot got more than the paste: {read(desktop.typed)!r}")
        check(wait_for(lambda: changed_area(blank, screen()) is None), "quick paste stayed on the screen")
        desktop.shoot("quick-paste-pasted.png")

        desktop.second_start("--quick-paste")
        check(near(wait_for_window(blank, expected), expected), "quick paste did not show again")
        wtype("-k", "Escape")
        check(wait_for(lambda: changed_area(blank, screen()) is None), "Escape did not close quick paste")
        check(wait_for(lambda: focused_names() == [TERMINAL_TITLE]), f"the focus stayed at {focused_names()}")
        wtype("back")
        check(wait_for(lambda: (read(desktop.typed) or "").endswith("secondback")),
              f"the keys did not come back to foot: {read(desktop.typed)!r}")
    finally:
        desktop.close()


def own_app_id(options, work):
    """A terminal is known by its program, not by the name it was given."""
    desktop = Desktop(options, work)
    expected = (SCREEN[0] - 360 - EDGE, (SCREEN[1] - 420) // 2, 360, 420)
    try:
        desktop.terminal(["--app-id", "notes"])
        desktop.start()
        for text in ("older", "newer"):
            desktop.copy(text)
        blank = screen()
        desktop.second_start("--quick-paste")
        check(near(wait_for_window(blank, expected), expected), "quick paste did not show")
        typed_before = read(desktop.typed)
        wtype("2")
        check(wait_for(lambda: (read(desktop.typed) or "").endswith("older")),
              f"foot holds {read(desktop.typed)!r} after the 2")
        check(read(desktop.typed) == typed_before + "older", f"foot got more than the paste: {read(desktop.typed)!r}")
    finally:
        desktop.close()


def normal_start(options, work):
    expected = (SCREEN[0] - 440 - EDGE, (SCREEN[1] - 600) // 2, 440, 600)
    desktop = Desktop(options, work)
    try:
        desktop.terminal()
        blank = screen()
        desktop.start_normally()
        check(near(wait_for_window(blank, expected), expected), "the main window did not show")
        desktop.shoot("normal-start-shown.png")
        # The window has the keys: what is typed does not reach foot.
        typed_before = read(desktop.typed)
        wtype("-k", "Escape")
        check(wait_for(lambda: changed_area(blank, screen()) is None), "Escape did not hide the main window")
        wtype("after escape")
        check(wait_for(lambda: (read(desktop.typed) or "").endswith("after escape")),
              f"the keys did not come back to foot after Escape: {read(desktop.typed)!r}")
        check(read(desktop.typed) == typed_before + "after escape", f"foot got more: {read(desktop.typed)!r}")

        # Shown with the keyboard again, by a second start with no argument.
        done = subprocess.run([options.marlovent], env=desktop.env, capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, f"the second start ended with {done.returncode}: {done.stdout}{done.stderr}")
        check(near(wait_for_window(blank, expected), expected), "the main window did not show again")
        subprocess.run(["swaymsg", f'[title="{TERMINAL_TITLE}"] focus'], capture_output=True, timeout=30)
        check(wait_for(lambda: wtype(":") is None and (read(desktop.typed) or "").endswith(":"), interval=1),
              f"focusing foot did not give it the keys: {read(desktop.typed)!r}")
        check(changed_area(blank, screen()) is not None, "the main window hid when foot took the keys")
        desktop.shoot("normal-start-focus-back.png")
    finally:
        desktop.close()


def exit_signals(options, work):
    """TERM (a logout) and INT (Ctrl+C) each end the GTK host on Wayland
    through its quit, whose keeper still serves the copy the program made
    last (quick paste's)."""
    expected = (SCREEN[0] - 360 - EDGE, (SCREEN[1] - 420) // 2, 360, 420)
    for number, signal_number in enumerate((signal.SIGTERM, signal.SIGINT)):
        desktop = Desktop(options, os.path.join(work, str(number)))
        os.makedirs(desktop.work)
        try:
            desktop.terminal()
            desktop.start()
            for text in (f"older {number}", f"newer {number}"):
                desktop.copy(text)
            blank = screen()
            desktop.second_start("--quick-paste")
            check(near(wait_for_window(blank, expected), expected), "quick paste did not show")
            wtype("2")
            check(wait_for(lambda: (read(desktop.typed) or "").endswith(f"older {number}")),
                  f"foot holds {read(desktop.typed)!r} after the 2")
            desktop.program.send_signal(signal_number)
            try:
                code = desktop.program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, f"signal {signal_number}: the program ended with {code}")
            check(wl_paste() == f"older {number}", f"after signal {signal_number} wl-paste reads {wl_paste()!r}")
        finally:
            desktop.close()
            # Another copy ends the keeper.
            subprocess.run(["wl-copy", "--clear"], timeout=30)


def wl_paste():
    done = subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True, timeout=30)
    return done.stdout if done.returncode == 0 else None


CASES = {"main-window": main_window, "quick-paste": quick_paste, "normal-start": normal_start, "own-app-id": own_app_id,
         "exit-signals": exit_signals}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    for tool in ("foot", "grim", "wtype", "wl-copy", "swaymsg"):
        if not shutil.which(tool):
            print(f"wayland windows system test {options.case}: skipped, no {tool}")
            return 0
    work = tempfile.mkdtemp(prefix="marlovent-wayland-windows-")
    try:
        CASES[options.case](options, work)
    except Failure as failure:
        print(f"wayland windows system test {options.case} failed: {failure}", file=sys.stderr)
        for root, _, files in os.walk(work):
            if "stderr.txt" in files:
                sys.stderr.write(read(os.path.join(root, "stderr.txt")) or "")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"wayland windows system test {options.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
