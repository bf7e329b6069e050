#!/usr/bin/python3
"""The program beside Debian's CopyQ and a bare WebKitGTK window, side by side.

Run under a window manager, a D-Bus session and Xvfb, as root or with sudo
rights for apt-get (CopyQ is installed for the measurement only when it is
missing; the program never needs it):

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/compare_figures.py --marlovent build/marlovent \\
      --frames build/tests/marlovent-screen-frames [--items 10000,100000] [--rounds 3]

Both programs get the same texts (bench/process_figures.py's history). For
each history size the rounds run one after another, and within a round each
measure runs for the program, then CopyQ, then (where it has one) the bare
window, so a change of the machine's load falls on all of them:

  idle shown   --idle-seconds with the main window shown: context switches
               (voluntary, then all) and CPU ms of every process
  idle hidden  the same with the window hidden
  burst        --burst-count xclip copies 0.25 s and 0.05 s apart: stored
  first paint  start to the first picture with the list painted (the bare
               window: its one line of text)
  memory       window hidden: RSS and PSS of every process, MB
  export       backup of every text, plain and sealed with a password:
               seconds (and peak RSS of our command); CopyQ has no sealed form
  import       each export read into an empty history: seconds
  typed search --search-text typed key by key in the page (the web host in
               Chromium, bench/web_search_keys.mjs): first key to the list
               settled, and how often the list changed (ours alone)
  trigram      our partial search for --search-text, timed inside the
               command, against the full-text lookup its statement makes,
               run by SQLite's own CLI on the same database: ms

Medians per measure follow, with the ratio of ours to CopyQ's and to the
floor: the bare window's, or for the trigram row SQLite's CLI. A measure a
side has no form of is "—". The machine's load average is printed with
each round.
"""
import argparse
import contextlib
import json
import os
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_commands  # noqa: E402
import first_list_paint  # noqa: E402
import process_figures  # noqa: E402
import process_memory  # noqa: E402
from process_figures import IDENTIFIER, fresh_copy, history_texts, load, make_history, xclip  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = "bench"


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def switches(pids):
    """Voluntary and all context switches per thread."""
    return process_figures.task_switch_pairs(pids)


def idle_figures(pid, seconds):
    pids = process_figures.process_tree(pid)
    before, cpu_before = switches(pids), process_figures.cpu_ms(pids)
    time.sleep(seconds)
    after, cpu_after = switches(pids), process_figures.cpu_ms(pids)
    common = [key for key in after if key in before]
    voluntary = sum(after[key][0] - before[key][0] for key in common)
    total = sum(after[key][1] - before[key][1] for key in common)
    cpu = sum(ms - cpu_before[p] for p, ms in cpu_after.items() if p in cpu_before)
    return voluntary, total, cpu


def memory_figures(pid):
    rss = pss = 0
    for each in process_figures.process_tree(pid):
        rss += process_memory.kilobytes(f"/proc/{each}/status", "VmRSS")
        pss += process_memory.kilobytes(f"/proc/{each}/smaps_rollup", "Pss")
    return rss / 1024, pss / 1024


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def visible_window(pid, title):
    for window in process_memory.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", title).split():
        geometry = dict(line.split("=", 1) for line in
                        process_memory.xdotool("getwindowgeometry", "--shell", window).splitlines() if "=" in line)
        if int(geometry.get("WIDTH", 0)) >= 300:
            return window
    return None


def painted_after(watch_lines, offset_ms, dark_pixels):
    for line in watch_lines:
        parts = line.split()
        if len(parts) == 5 and parts[0] == "frame" and int(parts[3]) >= dark_pixels:
            return int(parts[1]) - offset_ms
    return None


class Watch:
    """marlovent-screen-frames over the whole screen while something starts."""

    def __init__(self, frames, folder, seconds):
        self.folder = os.path.join(folder, "frames")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.process = subprocess.Popen([frames, str(seconds), self.folder], stdout=subprocess.PIPE, text=True)
        if not self.process.stdout.readline().startswith("ready"):
            raise SystemExit("the screen watcher did not start")
        self.started = time.monotonic()
        self.lines = first_list_paint.Lines(self.process.stdout)

    def painted(self, since, dark_pixels, seconds):
        offset = (since - self.started) * 1000
        return wait_for(lambda: painted_after([line for _, line in self.lines.lines], offset, dark_pixels), seconds)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


# ---- CopyQ ----------------------------------------------------------------

def ensure_copyq():
    if shutil.which("copyq"):
        return
    print("installing Debian's copyq for this measurement", flush=True)
    apt = ["apt-get", "install", "-y", "--no-install-recommends", "copyq"]
    subprocess.run(apt if os.geteuid() == 0 else ["sudo", *apt], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


class CopyQ:
    """A CopyQ server over a home folder of its own, and its client calls."""

    def __init__(self, home, show=False):
        # The client reads "\n" in its arguments as a line break: scripts
        # spell it String.fromCharCode(10).
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                        XDG_RUNTIME_DIR=home.rstrip("/") + "-runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.started = time.monotonic()
        self.process = subprocess.Popen(["copyq", "-s", SESSION], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.call("eval", "1", timeout=5) is not None, 60, 0.05):
            stop(self.process)
            raise SystemExit("copyq's server did not answer")
        if show:
            self.call("show")

    def call(self, *args, timeout=600):
        try:
            done = subprocess.run(["copyq", "-s", SESSION, *args], env=self.env, capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout if done.returncode == 0 else None

    def stop(self):
        self.call("exit", timeout=20)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            stop(self.process)


# CopyQ keeps at most this many items in one tab: a larger history is
# spread over further tabs, the newest texts in the clipboard tab.
COPYQ_TAB_ITEMS = 10_000


def copyq_template(items, folder):
    """A CopyQ home that holds the history's texts, the newest on top of its
    clipboard tab and older ones in tabs of their own."""
    home = os.path.join(folder, "copyq-template")
    texts = os.path.join(folder, "texts.txt")
    with open(texts, "w", encoding="utf-8") as handle:
        for text, _ in history_texts(items):
            handle.write(text + "\n")
    copyq = CopyQ(home)
    try:
        copyq.call("config", "maxitems", str(COPYQ_TAB_ITEMS))
        copyq.call("eval", """
            var file = new File(str(arguments[1]));
            file.openReadOnly();
            var lines = str(file.readAll()).split(String.fromCharCode(10)).filter(function (line) {
              return line.length > 0;
            });
            file.close();
            var perTab = Number(str(arguments[2]));
            var home = str(config("clipboard_tab"));
            for (var start = 0; start < lines.length; start += perTab) {
              var last = start + perTab >= lines.length;
              tab(last ? home : "older " + Math.floor(start / perTab));
              for (var i = start; i < Math.min(start + perTab, lines.length); i += 1000) {
                var chunk = lines.slice(i, Math.min(i + 1000, start + perTab, lines.length));
                add.apply(this, chunk);
              }
            }
        """, texts, str(COPYQ_TAB_ITEMS))
        counted = copyq.call("eval", """
            var n = 0;
            var names = tab();
            for (var i = 0; i < names.length; ++i) { tab(names[i]); n += size(); }
            print(n);
        """) or "0"
        if int(counted.strip() or 0) < items:
            raise SystemExit(f"copyq holds {counted.strip()} of {items} texts")
    finally:
        copyq.stop()
    return home


def copyq_stored(copyq, prefix, look):
    listing = copyq.call("eval", "for (var i = 0; i < %d && i < size(); ++i) print(str(read(i)) + String.fromCharCode(10));" % look) or ""
    return sum(1 for line in listing.splitlines() if line.startswith(prefix))


# ---- the rows ---------------------------------------------------------------

def ours_idle(options, template, folder, shown):
    data_home = fresh_copy(template, folder, "idle")
    program = process_figures.Program(options.marlovent, data_home, args=() if shown else ("--autostart",))
    try:
        if program.first_line_with("query_history_items", 90) is None:
            raise SystemExit("the program never listed its history")
        if shown and not wait_for(lambda: visible_window(program.process.pid, "^Marlovent$"), 30):
            raise SystemExit("the main window never showed")
        time.sleep(options.settle)
        return idle_figures(program.process.pid, options.idle_seconds)
    finally:
        program.stop()


def copyq_idle(options, template, folder, shown):
    copyq = CopyQ(fresh_copy(template, folder, "copyq"), show=shown)
    try:
        if not shown:
            copyq.call("hide")
        time.sleep(options.settle)
        return idle_figures(copyq.process.pid, options.idle_seconds)
    finally:
        copyq.stop()


def bare_idle(options, folder, shown):
    bare = subprocess.Popen([options.bare], stdout=subprocess.PIPE, text=True)
    try:
        if bare.stdout.readline().strip() != "loaded":
            raise SystemExit("the bare window did not load its page")
        if not shown:
            bare.send_signal(signal.SIGUSR1)
        time.sleep(options.settle)
        return idle_figures(bare.pid, options.idle_seconds)
    finally:
        stop(bare)


def ours_burst(options, template, folder, gap):
    figures = SimpleNamespace(marlovent=options.marlovent, settle=options.settle, burst_count=options.burst_count)
    return process_figures.burst(figures, template, folder, gap)


def copyq_burst(options, template, folder, gap):
    copyq = CopyQ(fresh_copy(template, folder, "copyq"))
    try:
        time.sleep(options.settle)
        prefix = f"burst {gap} {os.getpid()} {time.monotonic_ns() % 1_000_000:06} "
        start = time.monotonic()
        for index in range(options.burst_count):
            time.sleep(max(0.0, start + index * gap - time.monotonic()))
            xclip(f"{prefix}{index:03}")
        time.sleep(3)
        return copyq_stored(copyq, prefix, options.burst_count * 2)
    finally:
        copyq.stop()


def ours_first_paint(options, template, folder):
    figures = SimpleNamespace(marlovent=options.marlovent, frames=options.frames, seconds=options.paint_seconds,
                              list_dark_pixels=options.list_dark_pixels)
    shown, answered, painted = first_list_paint.one_round(figures, template, folder)
    return painted


def copyq_first_paint(options, template, folder):
    home = fresh_copy(template, folder, "copyq")
    watch = Watch(options.frames, folder, options.paint_seconds)
    try:
        time.sleep(0.3)
        copyq = CopyQ(home, show=True)
        try:
            return watch.painted(copyq.started, options.list_dark_pixels, options.paint_seconds)
        finally:
            copyq.stop()
    finally:
        watch.stop()


def bare_first_paint(options, folder):
    watch = Watch(options.frames, folder, options.paint_seconds)
    try:
        time.sleep(0.3)
        started = time.monotonic()
        bare = subprocess.Popen([options.bare], stdout=subprocess.DEVNULL)
        try:
            # One line of large text has some thousand dark pixels.
            return watch.painted(started, 500, options.paint_seconds)
        finally:
            stop(bare)
    finally:
        watch.stop()


def ours_memory(options, template, folder):
    figures = SimpleNamespace(marlovent=options.marlovent, never_shown=False, shown=2, settle=options.memory_settle)
    parts = process_memory.measure(figures, template, folder, {})
    return sum(value[0] for value in parts.values()), sum(value[1] for value in parts.values())


def copyq_memory(options, template, folder):
    copyq = CopyQ(fresh_copy(template, folder, "copyq"), show=True)
    try:
        time.sleep(2)
        copyq.call("hide")
        time.sleep(options.memory_settle)
        return memory_figures(copyq.process.pid)
    finally:
        copyq.stop()


def bare_memory(options, folder):
    bare = subprocess.Popen([options.bare], stdout=subprocess.PIPE, text=True)
    try:
        if bare.stdout.readline().strip() != "loaded":
            raise SystemExit("the bare window did not load its page")
        time.sleep(2)
        bare.send_signal(signal.SIGUSR1)
        time.sleep(options.memory_settle)
        return memory_figures(bare.pid)
    finally:
        stop(bare)


def invoke_of(options):
    return os.path.join(os.path.dirname(os.path.abspath(options.marlovent)), "marlovent-invoke")


def item_count(data_dir):
    with contextlib.closing(sqlite3.connect(os.path.join(data_dir, "marlovent.sqlite3"))) as db:
        return db.execute("SELECT COUNT(*) FROM clipboard_items").fetchone()[0]


def ours_backups(options, template, folder):
    """Export and import, plain and sealed: {form: (export s, peak MB, import s)}."""
    invoke = invoke_of(options)
    source = os.path.join(fresh_copy(template, folder, "backup"), IDENTIFIER)
    figures = {}
    for form, export_name, secret in (("plain", "export_history_backup", {}),
                                      ("encrypted", "export_encrypted_history_backup",
                                       {"password": backup_commands.PASSWORD})):
        exported = os.path.join(folder, f"{form}.marloventbackup")
        export_s, peak = backup_commands.run(invoke, source, export_name,
                                             {"scope": "all", "filePath": exported, **secret})
        target = os.path.join(folder, f"backup-import-{form}")
        shutil.rmtree(target, ignore_errors=True)
        # An empty history keeps 1,000 items: without the limit lifted the
        # import would end by pruning nearly all it read.
        backup_commands.unlimited_history(invoke, target).close()
        import_s, _ = backup_commands.run(invoke, target, "import_history_backup", {"filePath": exported, **secret})
        # A time means something only for an import that stored every item.
        stored, expected = (item_count(folder) for folder in (target, source))
        if stored != expected:
            raise SystemExit(f"backup import {form} stored {stored} of {expected} items")
        figures[form] = (export_s, peak, import_s)
        shutil.rmtree(target, ignore_errors=True)
        os.remove(exported)
    return figures


def copyq_timed(folder, command, path):
    """Seconds CopyQ over `folder` takes to answer `command path`."""
    copyq = CopyQ(folder)
    try:
        started = time.monotonic()
        if copyq.call(command, path) is None:
            raise SystemExit(f"copyq {command} failed")
        return time.monotonic() - started
    finally:
        copyq.stop()


def copyq_backups(options, template, folder):
    exported = os.path.join(folder, "copyq.export")
    export_s = copyq_timed(fresh_copy(template, folder, "copyq"), "exportData", exported)
    empty = os.path.join(folder, "copyq-empty")
    shutil.rmtree(empty, ignore_errors=True)
    import_s = copyq_timed(empty, "importData", exported)
    return export_s, import_s


def ours_typed_search(options, template):
    """First key to the list settled (ms) and list changes, from one round of
    bench/web_search_keys.mjs over our history."""
    done = subprocess.run(["node", os.path.join(HERE, "web_search_keys.mjs"), os.path.abspath(options.marlovent),
                           "--rounds", "1", "--text", options.search_text, "--history", template],
                          capture_output=True, text=True, timeout=600)
    figures = next((json.loads(line.split(":", 1)[1]) for line in done.stdout.splitlines()
                    if line.startswith("figures:")), None)
    if done.returncode != 0 or figures is None:
        raise SystemExit(f"the typed search did not settle:\n{done.stdout}{done.stderr}")
    return figures["settledMs"], figures["listChanges"]


def trigram_match(text):
    """The full-text expression our partial search gives the index for `text`:
    each word a quoted trigram phrase, all of them required."""
    return " AND ".join('"' + word.replace('"', '""') + '"' for word in text.split())


def sqlite_cli_ms(database, match):
    """One full-text lookup in a fresh sqlite3 process, as our command is the
    first query of a fresh process: ms of CPU by the CLI's own timer, whose
    wall clock shows only whole milliseconds (the files are in the page
    cache, so the lookup does not wait)."""
    literal = match.replace("'", "''")
    # The schema is read first, as our program has read it before its query.
    script = ("SELECT count(*) FROM sqlite_schema;\n.timer on\n"
              "SELECT count(*) FROM (SELECT rowid FROM clipboard_search_fts "
              f"WHERE clipboard_search_fts MATCH '{literal}');\n")
    done = subprocess.run(["sqlite3", "-readonly", database], input=script, capture_output=True, text=True,
                          timeout=120)
    timed = re.search(r"Run Time: real [0-9.]+ user ([0-9.]+) sys ([0-9.]+)", done.stdout + done.stderr)
    if done.returncode != 0 or timed is None:
        raise SystemExit(f"sqlite3 did not run the lookup: {done.stderr.strip()}")
    return (float(timed.group(1)) + float(timed.group(2))) * 1000


def ours_partial_ms(options, template, folder):
    """Our partial search for --search-text in a fresh marlovent-invoke: ms
    the query took, as the command itself times it."""
    data_dir = os.path.join(fresh_copy(template, folder, "trigram"), IDENTIFIER)
    request = {"query": options.search_text, "kind": "all", "pinnedOnly": False, "dateRange": "all",
               "searchMode": "partial", "aiCategory": "all", "limit": 50, "offset": 0, "activeSourceAppKey": None}
    done = subprocess.run([invoke_of(options), data_dir, "query_history_items", json.dumps({"request": request})],
                          capture_output=True, text=True, timeout=120, env=dict(os.environ, MARLOVENT_PERF="1"))
    timed = re.search(r"operation=query_history_items elapsed_ms=([0-9.]+)", done.stderr)
    if done.returncode != 0 or timed is None:
        raise SystemExit(f"the partial search failed: {done.stdout.strip()}")
    return float(timed.group(1))


def build_bare(folder):
    target = os.path.join(folder, "bare_webkit_window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", target, os.path.join(HERE, "bare_webkit_window.c"), *flags], check=True)
    return target


def print_medians(items, results):
    print(f"medians at {items} items (load {' '.join(load())}):", flush=True)
    print(f"{'measure':<52} {'ours':>9} {'copyq':>9} {'floor':>9} {'ours/copyq':>10} {'ours/floor':>10}")
    for (size, row), by in results.items():
        if size != items:
            continue
        medians = {who: statistics.median(values) for who, values in by.items()}
        ours_value = medians.get("ours")

        def cell(who):
            if who not in medians:
                return f"{'—':>9}"
            value = medians[who]
            if value == int(value):
                return f"{value:9.0f}"
            # Seconds and sub-millisecond figures need their hundredths.
            return f"{value:9.2f}" if abs(value) < 10 else f"{value:9.1f}"

        def ratio(who):
            if ours_value is None or not medians.get(who):
                return "—"
            return f"{ours_value / medians[who]:.2f}"

        print(f"{row:<52} {cell('ours')} {cell('copyq')} {cell('bare')} {ratio('copyq'):>10} {ratio('bare'):>10}",
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--frames", required=True, help="marlovent-screen-frames of the build")
    parser.add_argument("--items", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=8, help="seconds after start before an idle or burst measure")
    parser.add_argument("--memory-settle", type=float, default=10)
    parser.add_argument("--burst-count", type=int, default=40)
    parser.add_argument("--paint-seconds", type=float, default=12)
    parser.add_argument("--list-dark-pixels", type=int, default=3000)
    parser.add_argument("--search-text", default="invoice payment")
    parser.add_argument("--only", default="idle,burst,paint,memory,backup,search,trigram")
    options = parser.parse_args()
    only = set(options.only.split(","))
    if "trigram" in only and not shutil.which("sqlite3"):
        # A measurement tool, not a dependency: the row goes, the rest runs.
        print("sqlite3 (Debian's sqlite3 package) is missing: the trigram row is skipped", flush=True)
        only.discard("trigram")
    ensure_copyq()

    folder = tempfile.mkdtemp(prefix="marlovent-compare-")
    results = {}

    def note(size, row, who, value):
        results.setdefault((size, row), {}).setdefault(who, []).append(value)

    try:
        options.bare = build_bare(folder)
        print(f"load {' '.join(load())}", flush=True)
        for items in (int(value) for value in options.items.split(",")):
            size_folder = os.path.join(folder, f"h{items}")
            os.makedirs(size_folder)
            ours = make_history(options.marlovent, items, size_folder)
            theirs = copyq_template(items, size_folder)
            for round_index in range(options.rounds):
                print(f"items {items} round {round_index} load {' '.join(load())}", flush=True)
                if "idle" in only:
                    for shown, row in ((True, "idle shown"), (False, "idle hidden")):
                        for who, figures in (("ours", lambda: ours_idle(options, ours, size_folder, shown)),
                                             ("copyq", lambda: copyq_idle(options, theirs, size_folder, shown)),
                                             ("bare", lambda: bare_idle(options, size_folder, shown))):
                            voluntary, total, cpu = figures()
                            note(items, f"{row}: voluntary switches", who, voluntary)
                            note(items, f"{row}: all switches", who, total)
                            note(items, f"{row}: CPU ms", who, cpu)
                            print(f"  {row} {who}: {voluntary} voluntary / {total} switches, {cpu:.0f} ms CPU", flush=True)
                if "burst" in only:
                    for gap in (0.25, 0.05):
                        for who, figures in (("ours", ours_burst), ("copyq", copyq_burst)):
                            stored = figures(options, ours if who == "ours" else theirs, size_folder, gap)
                            note(items, f"burst {gap} s: stored of {options.burst_count}", who, stored)
                            print(f"  burst {gap} s {who}: {stored}/{options.burst_count}", flush=True)
                if "paint" in only:
                    for who, figures in (("ours", lambda: ours_first_paint(options, ours, size_folder)),
                                         ("copyq", lambda: copyq_first_paint(options, theirs, size_folder)),
                                         ("bare", lambda: bare_first_paint(options, size_folder))):
                        painted = figures()
                        if painted is not None:
                            note(items, "start to first list painted: ms", who, painted)
                        print(f"  first paint {who}: {'never' if painted is None else f'{painted:.0f} ms'}", flush=True)
                if "memory" in only:
                    for who, figures in (("ours", lambda: ours_memory(options, ours, size_folder)),
                                         ("copyq", lambda: copyq_memory(options, theirs, size_folder)),
                                         ("bare", lambda: bare_memory(options, size_folder))):
                        rss, pss = figures()
                        note(items, "memory hidden: PSS MB", who, pss)
                        note(items, "memory hidden: RSS MB", who, rss)
                        print(f"  memory {who}: PSS {pss:.0f} MB, RSS {rss:.0f} MB", flush=True)
                if "backup" in only:
                    for form, (export_s, peak, import_s) in ours_backups(options, ours, size_folder).items():
                        note(items, f"backup export {form}: s", "ours", export_s)
                        note(items, f"backup export {form}: peak RSS MB", "ours", peak)
                        note(items, f"backup import {form}: s", "ours", import_s)
                        print(f"  backup {form} ours: export {export_s:.2f} s (peak {peak:.0f} MB), "
                              f"import {import_s:.2f} s", flush=True)
                    export_s, import_s = copyq_backups(options, theirs, size_folder)
                    note(items, "backup export plain: s", "copyq", export_s)
                    note(items, "backup import plain: s", "copyq", import_s)
                    print(f"  backup plain copyq: export {export_s:.2f} s, import {import_s:.2f} s", flush=True)
                if "search" in only:
                    settled, changes = ours_typed_search(options, ours)
                    note(items, f"typed search \"{options.search_text}\": settled ms", "ours", settled)
                    note(items, f"typed search \"{options.search_text}\": list changes", "ours", changes)
                    print(f"  typed search ours: settled {settled} ms after the first key, {changes} list changes",
                          flush=True)
                if "trigram" in only:
                    cli = sqlite_cli_ms(os.path.join(ours, IDENTIFIER, process_figures.DATABASE),
                                        trigram_match(options.search_text))
                    partial = ours_partial_ms(options, ours, size_folder)
                    row = f"trigram \"{options.search_text}\": ms (floor: sqlite3)"
                    note(items, row, "ours", partial)
                    note(items, row, "bare", cli)
                    print(f"  trigram ours: partial search {partial:.2f} ms, sqlite3 CLI lookup {cli:.2f} ms",
                          flush=True)
            shutil.rmtree(size_folder, ignore_errors=True)
            # Printed per size, so that a run cut short keeps what it measured.
            print_medians(items, results)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
