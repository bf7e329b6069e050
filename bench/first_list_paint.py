#!/usr/bin/python3
"""Program start to its first history list painted on the screen.

Run under a window manager, a D-Bus session and Xvfb, for example:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/first_list_paint.py --marlovent build/marlovent \\
      --frames build/tests/marlovent-screen-frames --items 100000 --rounds 3

Each round starts the program afresh over a history of --items texts
(generated once, copied per run) with marlovent-screen-frames watching the
screen from before the start, and prints when, counted from the start,

  shown     the first picture with any of the main window in it
  answered  the first history list was answered (the program's timing log)
  painted   the first picture with the list's cards: at least
            --list-dark-pixels pixels of text (the loading placeholders and
            the header have a few hundred)

and, from the program's timing log, when its host finished setting up
(setup_done: the stores opened, the services started) and when the main
window's first show passed each of its steps: the page committed and
loaded, its first view in the document (first_content), the show asked
for, the window mapped concealed, the page's first frame rendered and the
window revealed;

then the medians; the machine's load average first and last, since the
figures grow with it.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_figures import fresh_copy, load, make_history  # noqa: E402


class Lines:
    """A child's output read line by line, each line timed."""

    def __init__(self, stream):
        self.lines = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append((time.monotonic(), line.rstrip("\n")))


STEPS = ("load_committed", "load_finished", "first_content", "show_asked", "mapped", "first_frame", "revealed")


def round_figures(options, template, folder):
    """One start: when the window showed, the list was answered and painted,
    when the host's setup ended, and when each step of the window's first
    show came (the host's timing log), all in ms from the start."""
    data_home = fresh_copy(template, folder, "first")
    frames_dir = os.path.join(folder, "frames")
    shutil.rmtree(frames_dir, ignore_errors=True)
    os.makedirs(frames_dir)
    watcher = subprocess.Popen([options.frames, str(options.seconds), frames_dir], stdout=subprocess.PIPE, text=True)
    if not watcher.stdout.readline().startswith("ready"):
        raise SystemExit("the screen watcher did not start")
    watch_start = time.monotonic()
    frames = Lines(watcher.stdout)
    time.sleep(0.3)
    env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1", MARLOVENT_PERF="1")
    started = time.monotonic()
    program = subprocess.Popen([options.marlovent], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    log = Lines(program.stderr)
    try:
        watcher.wait(timeout=options.seconds + 10)
    finally:
        program.terminate()
        program.wait(timeout=10)
    offset = (started - watch_start) * 1000
    figures = {"shown": None, "answered": None, "painted": None}
    for _, line in frames.lines:
        parts = line.split()
        if len(parts) != 5 or parts[0] != "frame":
            continue
        at, pixels, dark = int(parts[1]) - offset, int(parts[2]), int(parts[3])
        if figures["shown"] is None and pixels > 0:
            figures["shown"] = at
        if figures["painted"] is None and dark >= options.list_dark_pixels:
            figures["painted"] = at

    def first(text):
        return next(((when - started) * 1000 for when, line in log.lines if text in line), None)

    figures["answered"] = first("operation=query_history_items ")
    figures["setup_done"] = first("operation=host_setup ")
    for step in STEPS:
        figures[step] = first(f"label=main step={step}")
    return figures


def one_round(options, template, folder):
    figures = round_figures(options, template, folder)
    return figures["shown"], figures["answered"], figures["painted"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--frames", required=True, help="marlovent-screen-frames of the build")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=12, help="how long each round watches the screen")
    parser.add_argument("--list-dark-pixels", type=int, default=3000)
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="marlovent-first-paint-")
    try:
        print(f"load {' '.join(load())} items {options.items}", flush=True)
        template = make_history(options.marlovent, options.items, folder)
        results = {}
        for round_index in range(options.rounds):
            figures = round_figures(options, template, folder)
            for name, value in figures.items():
                results.setdefault(name, [])
                if value is not None:
                    results[name].append(value)
            text = ", ".join(f"{name} {value:.0f} ms" if value is not None else f"{name} never"
                             for name, value in figures.items())
            print(f"round {round_index}: {text}", flush=True)
        for name, values in results.items():
            if values:
                print(f"median {name}: {statistics.median(values):.0f} ms", flush=True)
        print(f"load {' '.join(load())}", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
