#!/usr/bin/python3
"""Whole-process figures of the running program on an X server.

Run under a window manager, a D-Bus session and Xvfb, for example:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/process_figures.py --marlovent build/marlovent --items 10000 --rounds 3

Each figure starts the program afresh over a history of --items texts
(generated once, copied per run) and prints one line per round, then the
median over the rounds:

  burst      xclip copies --burst-count at 0.5 / 0.25 / 0.1 / 0.05 s apart: stored
  latency    one copy a second: copy to its row in the database, median ms
  idle       --idle-seconds with the window hidden: context switches and CPU
             ms of every process of the program (web processes included)
  idle_editor the idle figure with Debian's mousepad in front, typed into
             before the measure: what input rescue costs while the text it
             keeps does not change (skipped without mousepad and xdotool)
  rss        resident memory of every process of the program, hidden, MB
  first_list program start to its first history list answered, ms

The machine's load average is printed first and last: other programs make
the wall-clock figures noisy, so compare medians of interleaved rounds.
"""
import argparse
import hashlib
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

IDENTIFIER = "com.marlovent.app"
DATABASE = "marlovent.sqlite3"
WORDS = ("invoice payment receipt order login password error failed react layout render meeting agenda project "
         "deadline report weekly budget customer shipping address contact phone email server deploy build "
         "function const select from table update review draft final note memo link https github issue stack "
         "trace crash release notes summary").split()
APPS = ("chrome", "code", "slack", "outlook", "excel", "notepad", "teams", "explorer")


def load():
    with open("/proc/loadavg", encoding="ascii") as handle:
        return handle.read().split()[:3]


def process_tree(pid):
    """The process and every process below it (WebKit's web and network
    processes are children of ours)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as handle:
                children.setdefault(int(handle.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
        except OSError:
            continue
    found = [pid]
    for parent in found:
        found.extend(children.get(parent, []))
    return found


class Program:
    """The program with its stderr read line by line, each line timed."""

    def __init__(self, marlovent, data_home, extra_env=None, args=("--autostart",)):
        env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1", MARLOVENT_PERF="1")
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.process = subprocess.Popen([marlovent, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def first_line_with(self, text, seconds=60.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for when, line in list(self.lines):
                if text in line:
                    return when
            time.sleep(0.01)
        return None

    def pids(self):
        """The program and every process below it."""
        return process_tree(self.process.pid)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def status_field(pid, task, name):
    try:
        with open(f"/proc/{pid}/task/{task}/status", encoding="utf-8") as handle:
            for line in handle:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def task_switch_pairs(pids):
    """Voluntary and all context switches per (process, thread)."""
    counts = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            voluntary = status_field(pid, task, "voluntary_ctxt_switches")
            counts[(pid, task)] = (voluntary, voluntary + status_field(pid, task, "nonvoluntary_ctxt_switches"))
    return counts


def task_switches(pids):
    """Context switches per (process, thread)."""
    return {key: total for key, (_, total) in task_switch_pairs(pids).items()}


def cpu_ms(pids):
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as handle:
                fields = handle.read().rsplit(")", 1)[1].split()
            ticks[pid] = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
        except OSError:
            continue
    return ticks


def rss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status", encoding="utf-8") as handle:
                for line in handle:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def history_texts(items):
    """The same `items` texts on every run, oldest first, each with the
    application it was copied from."""
    generator = random.Random(20260101)
    for index in range(items):
        words = " ".join(generator.choice(WORDS) for _ in range(4 + generator.randrange(24)))
        yield f"{words} {index}", generator.choice(APPS)


def make_history(marlovent, items, folder):
    """A data folder whose store holds `items` texts, made by the program."""
    data_home = os.path.join(folder, "xdg")
    program = Program(marlovent, data_home)
    database = os.path.join(data_home, IDENTIFIER, DATABASE)
    if program.first_line_with("fts_initialization") is None:
        program.stop()
        raise SystemExit("the program never opened its store")
    time.sleep(2)
    program.stop()
    # A history of `items` texts needs a limit that keeps them: at the
    # default of 1,000 the first copy would prune all the rest at once.
    invoke = os.path.join(os.path.dirname(os.path.abspath(marlovent)), "marlovent-invoke")
    subprocess.run([invoke, os.path.join(data_home, IDENTIFIER), "apply_history_retention_limit",
                    '{"newLimit": "unlimited"}'], check=True, stdout=subprocess.DEVNULL)
    connection = sqlite3.connect(database)
    rows = []
    for index, (text, app) in enumerate(history_texts(items)):
        at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(1_760_000_000 + index * 60))
        # The store's own hash: an import checks each item's hash against its text.
        rows.append((text, hashlib.sha256(text.encode()).hexdigest(), app, app + " app", at, at))
    with connection:
        connection.executemany(
            "INSERT INTO clipboard_items (content, content_hash, item_kind, source_app_key, source_app_label, "
            "created_at, last_copied_at) VALUES (?, ?, 'text', ?, ?, ?, ?)", rows)
    connection.close()
    return data_home


def fresh_copy(template, folder, name):
    target = os.path.join(folder, name)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(template, target)
    return target


def stored_count(database, prefix):
    connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5)
    try:
        return connection.execute("SELECT COUNT(*) FROM clipboard_items WHERE content LIKE ?",
                                  (prefix + "%",)).fetchone()[0]
    finally:
        connection.close()


def xclip(text):
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, check=True, timeout=10)


def started_program(options, template, folder, name):
    data_home = fresh_copy(template, folder, name)
    program = Program(options.marlovent, data_home)
    if program.first_line_with("query_history_items", 90) is None:
        program.stop()
        raise SystemExit("the program never listed its history")
    time.sleep(options.settle)
    return program, os.path.join(data_home, IDENTIFIER, DATABASE)


def burst(options, template, folder, gap):
    program, database = started_program(options, template, folder, "burst")
    try:
        # Letters only: a long run of digits reads as a secret and is not kept.
        prefix = f"burst {gap} " + "".join(random.choice("abcdefghij") for _ in range(8)) + " "
        start = time.monotonic()
        for index in range(options.burst_count):
            time.sleep(max(0.0, start + index * gap - time.monotonic()))
            xclip(f"{prefix}{index:03}")
        time.sleep(3)
        return stored_count(database, prefix)
    finally:
        program.stop()


def latency(options, template, folder):
    program, database = started_program(options, template, folder, "latency")
    samples = []
    try:
        connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5)
        for index in range(options.latency_copies):
            text = "latency " + "".join(random.choice("abcdefghij") for _ in range(8)) + f" {index}"
            xclip(text)
            copied = time.monotonic()
            while time.monotonic() - copied < 5:
                if connection.execute("SELECT 1 FROM clipboard_items WHERE content = ?", (text,)).fetchone():
                    samples.append((time.monotonic() - copied) * 1000)
                    break
                time.sleep(0.002)
            time.sleep(1)
        connection.close()
    finally:
        program.stop()
    return statistics.median(samples) if samples else float("nan"), len(samples)


def idle_figures(program, seconds):
    """Context switches, CPU ms and RSS MB of the program's processes over
    `seconds` of waiting."""
    pids = program.pids()
    memory = rss_mb(pids)
    switches_before, cpu_before = task_switches(pids), cpu_ms(pids)
    time.sleep(seconds)
    # Only the threads and processes there at both ends.
    switches_after, cpu_after = task_switches(pids), cpu_ms(pids)
    switches = sum(count - switches_before[key] for key, count in switches_after.items() if key in switches_before)
    cpu = sum(ms - cpu_before[pid] for pid, ms in cpu_after.items() if pid in cpu_before)
    return switches, cpu, memory


def idle(options, template, folder):
    program, _ = started_program(options, template, folder, "idle")
    try:
        return idle_figures(program, options.idle_seconds)
    finally:
        program.stop()


def xdotool(*args):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return done.stdout.strip()


def idle_editor(options, template, folder):
    if shutil.which("mousepad") is None or shutil.which("xdotool") is None:
        return None
    name = f"notes-{time.monotonic_ns()}.txt"
    # mousepad's own accessible tree, which the program's env leaves out.
    env = {key: value for key, value in os.environ.items() if key != "NO_AT_BRIDGE"}
    # A settings folder of its own: the user's may hold a session to restore
    # that keeps the window from showing.
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "editor-config")
    editor = subprocess.Popen(["mousepad", os.path.join(folder, name)], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    program = None
    try:
        deadline = time.monotonic() + 30
        window = ""
        while not window and time.monotonic() < deadline:
            window = xdotool("search", "--onlyvisible", "--name", name).split("\n")[0]
            time.sleep(0.2)
        if not window:
            return None
        xdotool("windowactivate", "--sync", window)
        program, _ = started_program(options, template, folder, "idle-editor")
        xdotool("type", "--delay", "30", "notes typed into the editor before the measure")
        # The capture of what was typed comes one interval (5 s) after it.
        time.sleep(10)
        return idle_figures(program, options.idle_seconds)
    finally:
        if program is not None:
            program.stop()
        editor.terminate()
        editor.wait(timeout=10)


def first_list(options, template, folder):
    data_home = fresh_copy(template, folder, "first")
    program = Program(options.marlovent, data_home)
    try:
        answered = program.first_line_with("operation=query_history_items ", 90)
        return (answered - program.started) * 1000 if answered else float("nan")
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--items", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--burst-count", type=int, default=40)
    parser.add_argument("--latency-copies", type=int, default=15)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=5, help="seconds after the first list before measuring")
    parser.add_argument("--only", default="burst,latency,idle,idle_editor,first_list")
    options = parser.parse_args()
    only = set(options.only.split(","))

    folder = tempfile.mkdtemp(prefix="marlovent-figures-")
    try:
        print(f"load {' '.join(load())} items {options.items}", flush=True)
        template = make_history(options.marlovent, options.items, folder)
        results = {}
        for round_index in range(options.rounds):
            if "burst" in only:
                for gap in (0.5, 0.25, 0.1, 0.05):
                    stored = burst(options, template, folder, gap)
                    results.setdefault(f"burst {gap}s stored", []).append(stored)
                    print(f"round {round_index} burst {gap}s: {stored}/{options.burst_count}", flush=True)
            if "latency" in only:
                median, count = latency(options, template, folder)
                results.setdefault("latency median ms", []).append(median)
                print(f"round {round_index} latency: median {median:.1f} ms over {count}", flush=True)
            if "idle" in only:
                switches, cpu, memory = idle(options, template, folder)
                results.setdefault("idle context switches", []).append(switches)
                results.setdefault("idle cpu ms", []).append(cpu)
                results.setdefault("rss MB", []).append(memory)
                print(f"round {round_index} idle {options.idle_seconds:.0f}s: {switches} switches, {cpu:.0f} ms CPU,"
                      f" RSS {memory:.0f} MB", flush=True)
            if "idle_editor" in only:
                figures = idle_editor(options, template, folder)
                if figures is not None:
                    switches, cpu, _ = figures
                    results.setdefault("idle editor context switches", []).append(switches)
                    results.setdefault("idle editor cpu ms", []).append(cpu)
                    print(f"round {round_index} idle with mousepad {options.idle_seconds:.0f}s: {switches} switches,"
                          f" {cpu:.0f} ms CPU", flush=True)
            if "first_list" in only:
                elapsed = first_list(options, template, folder)
                results.setdefault("first list ms", []).append(elapsed)
                print(f"round {round_index} first list: {elapsed:.0f} ms", flush=True)
        for name, values in results.items():
            print(f"median {name}: {statistics.median(values):.1f}", flush=True)
        print(f"load {' '.join(load())}", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
