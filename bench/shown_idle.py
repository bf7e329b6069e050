#!/usr/bin/python3
"""The main window shown and left alone: what each whole minute costs.

Run under a window manager, a D-Bus session and Xvfb, for example:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/shown_idle.py --marlovent build/marlovent --before /tmp/before/marlovent --items 100000

Each round starts every build in turn over a history of --items texts
(generated once, copied per run) with its main window showing (or, with
--summoned, hidden as at login and then shown by a second `--show`, the
usual way the window is opened: the show, to --after-summon seconds after it,
is a row of its own, then the minutes follow), waits
--settle seconds after the first list, then counts, minute by minute for
--minutes whole minutes, the context switches and CPU ms of the program and
every process below it (WebKit's), and how many history lists its timing
log shows in that minute; then the same for
the bare WebKitGTK window of bench/bare_webkit_window.c, the floor. The
page's own timers (the list refresh every 60 s, the likely-lost count every
45 s) fall inside every minute. Medians at the end, with the load average
first, per round and last.
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import process_figures  # noqa: E402
from compare_figures import build_bare, stop, visible_window, wait_for  # noqa: E402
from process_figures import fresh_copy, load, make_history  # noqa: E402


def idle_figures(pid, seconds):
    """Voluntary and all context switches and CPU ms of the process and every
    process below it over `seconds`, of the threads there at both ends."""
    pids = process_figures.process_tree(pid)
    before, cpu_before = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    time.sleep(seconds)
    after, cpu_after = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    common = [key for key in after if key in before]
    voluntary = sum(after[key][0] - before[key][0] for key in common)
    total = sum(after[key][1] - before[key][1] for key in common)
    cpu = sum(ms - cpu_before[p] for p, ms in cpu_after.items() if p in cpu_before)
    return voluntary, total, cpu


def command_of(line):
    """The command a timing line names (a page's call by its name), else its operation."""
    operation = line.split("operation=", 1)[1].split()[0]
    if operation == "command" and " name=" in line:
        return "call " + line.split(" name=", 1)[1].split()[0]
    return operation


def minutes_of(options, measure_pid, log=None):
    """(voluntary, all switches, CPU ms, lists, commands logged) for each minute."""
    rows = []
    for _ in range(options.minutes):
        began = time.monotonic()
        voluntary, total, cpu = idle_figures(measure_pid, 60)
        ended = time.monotonic()
        lines = [line for when, line in list(log.lines) if began <= when < ended] if log else []
        operations = collections.Counter(command_of(line) for line in lines if "operation=" in line)
        rows.append((voluntary, total, cpu, operations["query_history_items"], operations))
    return rows


def summon(options, marlovent, data_home, program):
    """`marlovent --show` from a second process, as the usual opening does,
    then --after-summon seconds for the show to settle: what that whole stretch
    cost, as a row of its own before the minutes."""
    env = dict(os.environ, XDG_DATA_HOME=data_home, NO_AT_BRIDGE="1")
    pids = process_figures.process_tree(program.process.pid)
    before, cpu_before = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    began = time.monotonic()
    subprocess.run([marlovent, "--show"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if not wait_for(lambda: visible_window(program.process.pid, "^Marlovent$"), 30):
        raise SystemExit("the summoned window did not show")
    time.sleep(options.after_summon)
    after, cpu_after = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    ended = time.monotonic()
    common = [key for key in after if key in before]
    voluntary = sum(after[key][0] - before[key][0] for key in common)
    total = sum(after[key][1] - before[key][1] for key in common)
    cpu = sum(ms - cpu_before[p] for p, ms in cpu_after.items() if p in cpu_before)
    lines = [line for when, line in list(program.lines) if began <= when < ended]
    operations = collections.Counter(command_of(line) for line in lines if "operation=" in line)
    return voluntary, total, cpu, operations["query_history_items"], operations


def ours(options, marlovent, template, folder):
    data_home = fresh_copy(template, folder, "shown-idle")
    args = ("--autostart",) if options.summoned else ()
    program = process_figures.Program(marlovent, data_home, args=args)
    try:
        if program.first_line_with("query_history_items", 90) is None:
            raise SystemExit("the program never listed its history")
        if options.summoned:
            time.sleep(options.settle)
            shown = summon(options, marlovent, data_home, program)
            return [shown] + minutes_of(options, program.process.pid, program)
        if not wait_for(lambda: visible_window(program.process.pid, "^Marlovent$"), 30):
            raise SystemExit("the main window never showed")
        time.sleep(options.settle)
        return minutes_of(options, program.process.pid, program)
    finally:
        program.stop()


def bare(options):
    window = subprocess.Popen([options.bare], stdout=subprocess.PIPE, text=True)
    try:
        if window.stdout.readline().strip() != "loaded":
            raise SystemExit("the bare window did not load its page")
        time.sleep(options.settle)
        return minutes_of(options, window.pid)
    finally:
        stop(window)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--before", help="another build of the program, measured in the same rounds")
    parser.add_argument("--items", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--minutes", type=int, default=2)
    parser.add_argument("--summoned", action="store_true", help="start hidden, then summon with --show")
    parser.add_argument("--after-summon", type=float, default=5,
                        help="seconds from the summoned window's showing to the first minute")
    parser.add_argument("--settle", type=float, default=10, help="seconds after the first list before measuring")
    options = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="marlovent-shown-idle-")
    rows = {}
    try:
        options.bare = build_bare(folder)
        print(f"load {' '.join(load())} items {options.items}", flush=True)
        template = make_history(options.marlovent, options.items, folder)
        builds = [("ours", options.marlovent)] + ([("before", options.before)] if options.before else [])
        for round_index in range(options.rounds):
            print(f"round {round_index} load {' '.join(load())}", flush=True)
            in_turn = builds if round_index % 2 == 0 else builds[::-1]
            measured = [(who, lambda m=marlovent: ours(options, m, template, folder)) for who, marlovent in in_turn]
            measured.append(("bare", lambda: bare(options)))
            for who, run in measured:
                measured_rows = run()
                if options.summoned and who != "bare":
                    voluntary, total, cpu, lists, operations = measured_rows.pop(0)
                    print(f"  {who} summon to {options.after_summon:g} s after showing: {total} switches"
                          f" ({voluntary} voluntary), {cpu:.0f} ms CPU, {lists} lists; load {' '.join(load())}",
                          flush=True)
                    print(f"    commands: {dict(operations)}", flush=True)
                for minute, (voluntary, total, cpu, lists, operations) in enumerate(measured_rows):
                    rows.setdefault(f"{who} switches", []).append(total)
                    rows.setdefault(f"{who} cpu ms", []).append(cpu)
                    rows.setdefault(f"{who} lists", []).append(lists)
                    print(f"  {who} minute {minute}: {total} switches ({voluntary} voluntary), {cpu:.0f} ms CPU,"
                          f" {lists} lists; load {' '.join(load())}", flush=True)
                    if operations:
                        print(f"    commands: {dict(operations)}", flush=True)
        print(f"medians per minute (load {' '.join(load())}):", flush=True)
        for row, values in rows.items():
            print(f"  {row}: {statistics.median(values):.0f} ({len(values)} minutes)", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
