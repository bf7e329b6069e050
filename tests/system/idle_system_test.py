#!/usr/bin/python3
"""An idle program sleeps: nothing wakes on a timer while nothing happens.

Run under `dbus-run-session -- xvfb-run -a ...`:

  idle_system_test.py --marlovent PATH --wm PATH [--window hidden|shown]
                      [--seconds 20] [--limit N]

hidden  the program starts with "--autostart", so its window stays hidden;
        only the threads of its own processes count, its accessibility
        reader's included (the web processes are WebKit's and have timers of
        their own while the page is hidden)
shown   the program starts showing its main window, the page loaded and
        its list drawn and its search field open, typed in and emptied,
        with the caret in it;
        every thread of every process of the program counts, the web and
        network processes included, since a timer, an animation or a
        blinking caret of the page wakes them

After the program settled, the voluntary context switches of every counted
thread (from /proc/PID/task/*/status) are summed twice, --seconds apart: a
thread that polls or sleeps in a loop adds one or two per wake-up, so even a
1 s timer shows as 20 over 20 s.

Settled means: --settle seconds passed, and then one window of QUIET_WINDOW
seconds stayed within the limit's own rate. The script engine's heap
scavenger in our process runs in a burst of 10 to 25 wake-ups once after the
page's first garbage collection, which comes later on a loaded machine; a
steady timer never lets a window pass, so it is still measured and fails.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import geometry, read, run, stop_children, wait_for


# What each window state may add over the measured seconds. Hidden: our
# main loop and WebKit's IPC queue in our process, 4 to 8 at loads of 5 to
# 30; input rescue's capture every 5 s, were it read while nothing changes,
# would add about 15 in its worker and 40 in the reader, and a 1 s timer of
# ours at least 20. Shown: the page's likely-lost count every 45 s, one
# call, after which the engine's allocator starts a scavenger thread in the
# web process and in ours that wakes 20 to 45 times over its 10 to 25 s
# life; a few of the web process. The faults this catches give more: a page
# rendered every frame thousands, the reader asking our own web process for
# its focused field about 450.
LIMITS = {"hidden": 15, "shown": 100}
QUIET_WINDOW = 4.0
QUIET_TRIES = 8


def descendants(pid):
    """The process and every process below it (WebKit starts its web and
    network processes as children of ours)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read(f"/proc/{entry}/stat")
        if stat is None:
            continue
        children.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(entry))
    found = [pid]
    for parent in found:
        found.extend(children.get(parent, []))
    return found


def cpu_ms(pids):
    """Processor time of each process, user and system, in ms."""
    found = {}
    for pid in pids:
        stat = read(f"/proc/{pid}/stat")
        if stat is not None:
            fields = stat.rsplit(")", 1)[1].split()
            found[pid] = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
    return found


def main_window_shown():
    """A visible window of ours of the main window's size (the tray icon has the same title)."""
    for window in run("xdotool", "search", "--onlyvisible", "--name", "^Marlovent$").split():
        _, _, width, height = geometry(window)
        if width >= 300 and height >= 300:
            return window
    return None


def process_name(pid):
    return (read(f"/proc/{pid}/comm") or "?").strip()


def thread_switches(pids):
    """Context switches per thread, keyed by thread id and process:thread name."""
    counts = {}
    for pid in pids:
        counts.update(process_thread_switches(pid))
    return counts


def process_thread_switches(pid):
    counts = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    owner = process_name(pid)
    for task in tasks:
        status = read(f"/proc/{pid}/task/{task}/status")
        if status is None:
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        name = f"{owner}:{fields.get('Name', '?').strip()}"
        # A thread that wakes on a timer gives the processor up by itself: the
        # voluntary switches count its wake-ups, while being pushed off by
        # other busy programs does not.
        switches = int(fields.get("voluntary_ctxt_switches", "0"))
        counts[(task, name)] = switches
    return counts


def wait_until_quiet(pids, allowed):
    """Waits until one QUIET_WINDOW adds no more than `allowed` switches, or
    QUIET_TRIES windows passed (then the measure that follows decides)."""
    for _ in range(QUIET_TRIES):
        before = thread_switches(pids)
        time.sleep(QUIET_WINDOW)
        after = thread_switches(pids)
        if sum(after[key] - before.get(key, 0) for key in after) <= allowed:
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--window", choices=sorted(LIMITS), default="hidden")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--limit", type=int)
    parser.add_argument("--settle", type=float, default=8.0)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-idle-")
    children = []
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), NO_AT_BRIDGE="1")
        children.append(subprocess.Popen([options.wm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        shown = options.window == "shown"
        program = subprocess.Popen([options.marlovent] + ([] if shown else ["--autostart"]), env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        children.append(program)
        first = program.stdout.readline().strip()
        if first != "marlovent: running on this X11 desktop":
            print(f"idle system test failed: first line of output: {first!r}", file=sys.stderr)
            return 1
        if shown:
            window = wait_for(main_window_shown, 60)
            if not window:
                print("idle system test failed: the main window never showed", file=sys.stderr)
                return 1
            # Cards in the list, as a user's window has them, and the search
            # field open with the caret in it, waiting for a key.
            for index in range(3):
                subprocess.run(["xclip", "-selection", "clipboard"], input=f"idle card {index}", text=True,
                               check=True, timeout=10)
                time.sleep(0.5)
            run("xdotool", "windowactivate", "--sync", window)
            run("xdotool", "key", "ctrl+f")
            # A field typed in and emptied again is where a caret without
            # blinking used to render every frame.
            run("xdotool", "type", "--delay", "80", "id")
            run("xdotool", "key", "--delay", "80", "BackSpace", "BackSpace")
            run("xdotool", "mousemove", "5", "5")
        time.sleep(options.settle)
        limit = LIMITS[options.window] if options.limit is None else options.limit
        # Hidden: our own processes, the accessibility reader child with them.
        pids = descendants(program.pid)
        if not shown:
            pids = [pid for pid in pids if process_name(pid).startswith("marlovent")]
        wait_until_quiet(pids, limit * QUIET_WINDOW / options.seconds)
        before, cpu_before = thread_switches(pids), cpu_ms(pids)
        time.sleep(options.seconds)
        after, cpu_after = thread_switches(pids), cpu_ms(pids)
        if program.poll() is not None:
            print("idle system test failed: the program ended", file=sys.stderr)
            return 1
        woke = {key: after[key] - before.get(key, 0) for key in after}
        total = sum(woke.values())
        cpu = sum(ms - cpu_before.get(pid, ms) for pid, ms in cpu_after.items())
        busy = sorted(((count, name, task) for (task, name), count in woke.items() if count), reverse=True)
        report = ", ".join(f"{name}[{task}] {count}" for count, name, task in busy) or "none"
        load = (read("/proc/loadavg") or "?").split()[0]
        print(f"idle {options.seconds:.0f} s, window {options.window}, {len(pids)} processes, load {load}: "
              f"{total} context switches, {cpu:.0f} ms CPU ({report})")
        if total > limit:
            print(f"idle system test failed: more than {limit} context switches", file=sys.stderr)
            return 1
        print("idle system test: ok")
        return 0
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
