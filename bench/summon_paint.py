#!/usr/bin/python3
"""The launch shortcut to the summoned window on the screen.

Run under a window manager, a D-Bus session and Xvfb, for example:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/summon_paint.py --marlovent build/marlovent \\
      --frames build/tests/marlovent-screen-frames --items 100000 --rounds 3

Each round starts the program with --autostart over a history of --items
texts (the page loads hidden), then --summons times presses the launch
shortcut with xdotool (XTest, as a keyboard would) and, from the press,
times on marlovent-screen-frames' pictures of the screen

  mapped  the first picture with any of the main window in it
  listed  the first with the list's cards (--list-dark-pixels of text)

then hides the window by a click outside it and waits --hidden seconds (what
a hide releases is released by then). --before names another build, measured
in the same rounds. Medians at the end, with the load average first and
last.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_figures import Watch, stop, wait_for  # noqa: E402
from process_figures import IDENTIFIER, fresh_copy, load, make_history  # noqa: E402
from process_memory import main_window  # noqa: E402

SHORTCUT = "Ctrl+Alt+M"
OUTSIDE = ("1270", "790")


def frames_after(watch, since, predicate):
    offset = (since - watch.started) * 1000
    for _, line in list(watch.lines.lines):
        parts = line.split()
        if len(parts) == 5 and parts[0] == "frame" and predicate(int(parts[2]), int(parts[3])):
            return int(parts[1]) - offset
    return None


def one_start(options, marlovent, template, folder):
    data_home = fresh_copy(template, folder, "summon")
    invoke = os.path.join(os.path.dirname(os.path.abspath(marlovent)), "marlovent-invoke")
    subprocess.run([invoke, os.path.join(data_home, IDENTIFIER), "save_launch_shortcut",
                    '{"shortcut":"%s"}' % SHORTCUT], check=True, stdout=subprocess.DEVNULL, timeout=60)
    env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1")
    program = subprocess.Popen([marlovent, "--autostart"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    figures = []
    try:
        # The page loads hidden and the shortcut registers meanwhile.
        time.sleep(options.settle)
        for _ in range(options.summons):
            watch = Watch(options.frames, folder, options.watch_seconds)
            try:
                time.sleep(0.3)
                pressed = time.monotonic()
                subprocess.run(["xdotool", "key", "ctrl+alt+m"], check=True, timeout=30)
                window = wait_for(lambda: main_window(program.pid), 20)
                wait_for(lambda: frames_after(watch, pressed, lambda _, dark: dark >= options.list_dark_pixels)
                         is not None, 10)
                mapped = frames_after(watch, pressed, lambda shown, _: shown > 0)
                listed = frames_after(watch, pressed, lambda _, dark: dark >= options.list_dark_pixels)
            finally:
                watch.stop()
            figures.append((mapped, listed))
            if window:
                subprocess.run(["xdotool", "mousemove", *OUTSIDE, "click", "1"], timeout=30)
                wait_for(lambda: not main_window(program.pid), 10)
            time.sleep(options.hidden)
    finally:
        stop(program)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--before", help="another build of the program, measured in the same rounds")
    parser.add_argument("--frames", required=True, help="marlovent-screen-frames of the build")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--summons", type=int, default=3, help="summons per start")
    parser.add_argument("--settle", type=float, default=8, help="seconds from the start to the first summon")
    parser.add_argument("--hidden", type=float, default=3, help="seconds hidden between summons")
    parser.add_argument("--watch-seconds", type=float, default=6)
    parser.add_argument("--list-dark-pixels", type=int, default=3000)
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="marlovent-summon-")
    builds = [("ours", options.marlovent)] + ([("before", options.before)] if options.before else [])
    rows = {}
    try:
        print(f"load {' '.join(load())} items {options.items}", flush=True)
        template = make_history(options.marlovent, options.items, folder)
        for round_index in range(options.rounds):
            print(f"round {round_index} load {' '.join(load())}", flush=True)
            for who, marlovent in builds:
                figures = one_start(options, marlovent, template, folder)
                for mapped, listed in figures:
                    if mapped is not None:
                        rows.setdefault(f"{who} mapped ms", []).append(mapped)
                    if listed is not None:
                        rows.setdefault(f"{who} listed ms", []).append(listed)
                text = ", ".join(f"{'never' if m is None else f'{m:.0f}'}/{'never' if l is None else f'{l:.0f}'}"
                                 for m, l in figures)
                print(f"  {who} mapped/listed ms per summon: {text}", flush=True)
        print(f"medians (load {' '.join(load())}):", flush=True)
        for row, values in rows.items():
            print(f"  {row}: {statistics.median(values):.0f} ({len(values)} summons)", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
