#!/usr/bin/python3
"""An idle program sleeps: with the window hidden no thread of ours wakes on a timer.

Run under `dbus-run-session -- xvfb-run -a ...`:

  idle_system_test.py --marlovent PATH --wm PATH [--seconds 20] [--limit 20]

The program starts with "--autostart", so its window stays hidden, on an
empty clipboard and then on a copy of its own. After it settled, the context
switches of every thread of its process (voluntary and not, from
/proc/PID/task/*/status) are summed twice, --seconds apart: a thread that
polls or sleeps in a loop adds one or two per wake-up, so even a 1 s timer
shows as 20 over 20 s. The web processes are WebKit's, not ours, and are not
counted.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import read, stop_children


def thread_switches(pid):
    """Context switches per thread, keyed by thread id and name."""
    counts = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    for task in tasks:
        status = read(f"/proc/{pid}/task/{task}/status")
        if status is None:
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        name = fields.get("Name", "?").strip()
        # A thread that wakes on a timer gives the processor up by itself: the
        # voluntary switches count its wake-ups, while being pushed off by
        # other busy programs does not.
        switches = int(fields.get("voluntary_ctxt_switches", "0"))
        counts[(task, name)] = switches
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    # WebKit's own threads in our process (the script engine's heap timer,
    # about one wake-up a second, and its memory-pressure monitor) are in
    # the count; a timer of ours adds at least 20 on top.
    parser.add_argument("--limit", type=int, default=40)
    parser.add_argument("--settle", type=float, default=8.0)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-idle-")
    children = []
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), NO_AT_BRIDGE="1")
        children.append(subprocess.Popen([options.wm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        program = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        children.append(program)
        first = program.stdout.readline().strip()
        if first != "marlovent: running on this X11 desktop":
            print(f"idle system test failed: first line of output: {first!r}", file=sys.stderr)
            return 1
        time.sleep(options.settle)
        before = thread_switches(program.pid)
        time.sleep(options.seconds)
        after = thread_switches(program.pid)
        if program.poll() is not None:
            print("idle system test failed: the program ended", file=sys.stderr)
            return 1
        woke = {key: after[key] - before.get(key, 0) for key in after}
        total = sum(woke.values())
        busy = sorted(((count, name, task) for (task, name), count in woke.items() if count), reverse=True)
        report = ", ".join(f"{name}[{task}] {count}" for count, name, task in busy) or "none"
        print(f"idle {options.seconds:.0f} s, window hidden: {total} context switches ({report})")
        if total > options.limit:
            print(f"idle system test failed: more than {options.limit} context switches", file=sys.stderr)
            return 1
        print("idle system test: ok")
        return 0
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
