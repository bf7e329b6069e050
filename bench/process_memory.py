#!/usr/bin/python3
"""Memory of the running program and its WebKit processes, window hidden.

Run on an X server with a window manager and a D-Bus session (what
bench/process_memory.sh sets up):

  process_memory.py --marlovent build/marlovent --items 10000,100000 --rounds 3

For each history size (generated once, copied per run) each round starts the
program afresh with its window showing, waits for the first history list,
closes the window (it hides while the tray is there; --never-shown starts
with --autostart instead and never shows it), waits --settle seconds and sums the resident (RSS) and proportional (PSS, from
/proc/PID/smaps_rollup, which shares libraries out among the processes that
map them) memory of the program and every process below it. It prints one
line per round with the figures per process kind, then the medians; the
machine's load average first and last.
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

TITLE = "^Marlovent$"


def xdotool(*args):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return done.stdout.strip() if done.returncode == 0 else ""


def main_window(pid):
    """The program's visible window of the main window's size, if any."""
    for window in xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", TITLE).split():
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines()
                      if "=" in line)
        if int(values.get("WIDTH", 0)) >= 300:
            return window
    return None


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class Started:
    """The program with its stderr read line by line."""

    def __init__(self, marlovent, data_home, extra_env, args):
        env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1", MARLOVENT_PERF="1")
        env.update(extra_env)
        self.process = subprocess.Popen([marlovent, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def answered(self, text):
        return any(text in line for line in list(self.lines))

    def tree(self):
        """The program and every process below it, with their names."""
        children = {}
        names = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
            except OSError:
                continue
            names[int(entry)] = text[text.index("(") + 1:text.rindex(")")]
            children.setdefault(int(text.rsplit(")", 1)[1].split()[1]), []).append(int(entry))
        found = [self.process.pid]
        index = 0
        while index < len(found):
            found.extend(children.get(found[index], []))
            index += 1
        return [(pid, names.get(pid, "?")) for pid in found]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def kilobytes(path, field):
    try:
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def kind(name, main):
    if main:
        return "main"
    if "WebProcess" in name or "WebKitWeb" in name:
        return "web"
    if "Network" in name:
        return "network"
    if "GPU" in name:
        return "gpu"
    return name


def measure(options, template, folder, extra_env):
    data_home = fresh_copy(template, folder, "memory")
    program = Started(options.marlovent, data_home, extra_env, ["--autostart"] if options.never_shown else [])
    try:
        if not wait_for(lambda: program.answered("operation=query_history_items "), 90):
            raise SystemExit("the program never listed its history")
        if not options.never_shown:
            window = wait_for(lambda: main_window(program.process.pid), 30)
            if not window:
                raise SystemExit("the main window never showed")
            time.sleep(options.shown)
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "alt+F4")
            if not wait_for(lambda: not main_window(program.process.pid), 20):
                raise SystemExit("closing the window did not hide it")
        time.sleep(options.settle)
        figures = {}
        for pid, name in program.tree():
            part = figures.setdefault(kind(name, pid == program.process.pid), [0, 0])
            part[0] += kilobytes(f"/proc/{pid}/status", "VmRSS")
            part[1] += kilobytes(f"/proc/{pid}/smaps_rollup", "Pss")
        return {name: (rss / 1024, pss / 1024) for name, (rss, pss) in figures.items()}
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--items", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shown", type=float, default=2, help="seconds the window shows before it is closed")
    parser.add_argument("--settle", type=float, default=10, help="seconds hidden before measuring")
    parser.add_argument("--never-shown", action="store_true",
                        help="start with --autostart and measure without ever showing the window")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program, repeatable")
    options = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in options.env)

    folder = tempfile.mkdtemp(prefix="marlovent-memory-")
    try:
        print(f"load {' '.join(load())}", flush=True)
        for items in (int(value) for value in options.items.split(",")):
            os.makedirs(os.path.join(folder, f"h{items}"))
            template = make_history(options.marlovent, items, os.path.join(folder, f"h{items}"))
            totals = {"rss": [], "pss": []}
            for round_index in range(options.rounds):
                figures = measure(options, template, folder, extra_env)
                rss = sum(value[0] for value in figures.values())
                pss = sum(value[1] for value in figures.values())
                totals["rss"].append(rss)
                totals["pss"].append(pss)
                parts = "  ".join(f"{name} {value[0]:.0f}/{value[1]:.0f}" for name, value in sorted(figures.items()))
                print(f"items {items} round {round_index}: RSS {rss:.0f} MB, PSS {pss:.0f} MB"
                      f"  (RSS/PSS MB: {parts})", flush=True)
            print(f"items {items} median: RSS {statistics.median(totals['rss']):.0f} MB,"
                  f" PSS {statistics.median(totals['pss']):.0f} MB", flush=True)
        print(f"load {' '.join(load())}", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
