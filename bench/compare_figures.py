#!/usr/bin/python3
"""The program beside Debian's CopyQ and the limits, side by side in one run.

Run under a window manager, a D-Bus session and Xvfb, as root or with sudo
rights for apt-get (CopyQ and its plugins are installed for the measurement
only when they are missing; the program never needs them). Debian's
python3-pil gives the image limit; without it that column stays empty. The
default is the whole protocol (10,000 / 100,000 / 300,000 texts, 3 rounds,
over an hour); --sizes and --rounds make a quicker run:

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    /bin/sh tests/system/with_window_manager.sh /usr/bin/openbox \\
    bench/compare_figures.py --marlovent build/marlovent \\
      --frames build/tests/marlovent-screen-frames [--sizes 10000,100000] [--rounds 1]

Both programs get the same texts: mixed English and Japanese, some with
numbers, the newest last. For each history size the rounds run one after
another, and within a round each measure runs for the program, then CopyQ,
then the limit, so a change of the machine's load falls on all of them:

  search       partial and smart searches for each of --searches: our
               answer timed inside the program, in a fresh marlovent-invoke
               and warm (the median of --warm-queries repeats in one
               running web host); the limit is the faster of two ways over
               the same database: a newest-first walk of the list's order
               index that tests each row and stops at the page's 50 hits,
               and the trigram index's lookup sorted (SQLite, warm median)
  typed search "invoice payment" typed key by key in the page (the web host
               in Chromium, bench/web_search_keys.mjs): first key to the
               list settled, and how often the list changed (ours alone)
  idle shown   the main window shown, from --idle-after seconds after the
               start, for --idle-minutes whole minutes, so that timers of a
               minute or less fall inside: context switches (voluntary,
               then all) and CPU ms of every process; the limit is a bare
               WebKitGTK window (bench/bare_webkit_window.c)
  idle hidden  the same with the window hidden
  burst        --burst-count xclip copies 0.25 s and 0.05 s apart: stored
  first paint  start to the first picture with the list painted (the bare
               window: its one line of text)
  memory       window hidden: RSS and PSS of every process, MB
  screenshot   a 4K and a 20 MP screenshot-like PNG copied with xclip, to
               its row stored (CopyQ: its top item holding the image, asked
               every 50 ms), and the main process's peak over what it held
               before, MB; the limit is Pillow decoding and encoding the same
               PNG in this process
  backup       export of every text, plain and sealed with a password, and
               each read into an empty history: seconds and peak RSS (CopyQ:
               exportData and importData, its server's peak; it has no
               sealed form: its plain figures stand in both rows); the
               limit of an import's peak is the export's

Medians per measure follow, with the ratios of ours to CopyQ's and to the
limit, the goal and whether it holds in this run; after the last size, how
the warm searches grew from the first size to the last. A measure a side
has no form of is "—". The machine's load average is printed with every
figure.
"""
import argparse
import contextlib
import hashlib
import http.client
import io
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_commands  # noqa: E402
import copyq_peer  # noqa: E402
import first_list_paint  # noqa: E402
import process_figures  # noqa: E402
import process_memory  # noqa: E402
import screenshot_png  # noqa: E402
import web_host_load  # noqa: E402
from process_figures import DATABASE, IDENTIFIER, fresh_copy, load, xclip  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = 50
SCREENSHOTS = (("4K", 3840, 2160), ("20 MP", 5472, 3648))
# The rows CopyQ takes part in: without them it is not seeded.
COPYQ_ROWS = {"idle_shown", "idle_hidden", "burst", "paint", "memory", "screenshot", "backup"}
DEFAULT_SEARCHES = ("partial:invoice;partial:invoice payment;smart:invoice payment;partial:deploy 72;"
                    "partial:deploy 会議;partial:58213")


def loaded():
    return f"[load {' '.join(load())}]"


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def stop(process):
    copyq_peer.process_stop(process)


# ---- the history -------------------------------------------------------------

ENGLISH = process_figures.WORDS
JAPANESE = ("ログインできない 請求書を送付しました 会議の議事録 エラーが発生しました 画面の表示が崩れる 支払い期限 "
            "住所の変更 注文番号 来週の予定 資料を共有します 確認お願いします ありがとうございます 修正版 見積もり "
            "納品書 問い合わせ パスワード再設定 障害報告 リリースノート 打ち合わせ 東京都千代田区 メモ プロンプト "
            "返信文").split()


def mixed_texts(items):
    """The same `items` texts on every run, oldest first, each with the
    application it was copied from: English and Japanese words, a third of
    them Japanese, some followed by a number."""
    generator = random.Random(20260101)
    for _ in range(items):
        words = []
        for index in range(4 + generator.randrange(26)):
            if index:
                words.append("、" if generator.randrange(5) == 0 else " ")
            words.append(generator.choice(JAPANESE) if generator.randrange(3) == 0 else generator.choice(ENGLISH))
            if generator.randrange(9) == 0:
                words.append(f" {generator.randrange(100_000)}")
        yield "".join(words), generator.choice(process_figures.APPS)


def make_history(marlovent, texts, folder):
    """A data folder whose store holds `texts`, one a minute, the store made
    by the program and opened by it once more after the texts went in, so
    that what it keeps up by itself on an open is there as in a used one."""
    data_home = process_figures.make_history(marlovent, 0, folder)
    database = os.path.join(data_home, IDENTIFIER, DATABASE)
    rows = []
    for index, (text, app) in enumerate(texts):
        at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(1_760_000_000 + index * 60))
        # The store's own hash: an import checks each item's hash against its text.
        rows.append((text, hashlib.sha256(text.encode()).hexdigest(), app, app + " app", at, at))
    with contextlib.closing(sqlite3.connect(database)) as connection, connection:
        connection.executemany(
            "INSERT INTO clipboard_items (content, content_hash, item_kind, source_app_key, source_app_label, "
            "created_at, last_copied_at) VALUES (?, ?, 'text', ?, ?, ?, ?)", rows)
    program = process_figures.Program(marlovent, data_home)
    try:
        if program.first_line_with("query_history_items", 120) is None:
            raise SystemExit("the program never listed the generated history")
        time.sleep(2)
    finally:
        program.stop()
    # A socket of the stopped program would stop each copy of the folder.
    with contextlib.suppress(FileNotFoundError):
        os.remove(os.path.join(data_home, IDENTIFIER, "instance.sock"))
    return data_home


# ---- measures of any process ---------------------------------------------------

def idle_figures(pids, seconds):
    """Voluntary and all context switches and CPU ms of `pids` over
    `seconds`, of the threads and processes there at both ends."""
    before, cpu_before = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    time.sleep(seconds)
    after, cpu_after = process_figures.task_switch_pairs(pids), process_figures.cpu_ms(pids)
    common = [key for key in after if key in before]
    voluntary = sum(after[key][0] - before[key][0] for key in common)
    total = sum(after[key][1] - before[key][1] for key in common)
    cpu = sum(ms - cpu_before[p] for p, ms in cpu_after.items() if p in cpu_before)
    return voluntary, total, cpu


def idle_after_start(options, started, pid):
    """The idle figures of whole minutes that begin --idle-after seconds
    after `started`: the start's own work is over by then, and each whole
    minute holds every timer of a minute or less once or more."""
    time.sleep(max(0.0, started + options.idle_after - time.monotonic()))
    return idle_figures(process_figures.process_tree(pid), options.idle_minutes * 60)


def memory_figures(pid):
    rss = pss = 0
    for each in process_figures.process_tree(pid):
        rss += process_memory.kilobytes(f"/proc/{each}/status", "VmRSS")
        pss += process_memory.kilobytes(f"/proc/{each}/smaps_rollup", "Pss")
    return rss / 1024, pss / 1024


def reset_peak(pid):
    """Starts the process's peak RSS afresh (Linux: 5 to clear_refs); the
    RSS it holds now, MB."""
    with open(f"/proc/{pid}/clear_refs", "w", encoding="ascii") as handle:
        handle.write("5")
    return process_memory.kilobytes(f"/proc/{pid}/status", "VmRSS") / 1024


def peak_mb(pid):
    return process_memory.kilobytes(f"/proc/{pid}/status", "VmHWM") / 1024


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


def clear_clipboard():
    """A text of its own on the clipboard before a program starts: a program
    that finds at its start the image about to be copied may take the copy
    for no change."""
    xclip("before a screenshot " + "".join(random.choice("abcdefghij") for _ in range(8)))


def copy_png(path):
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", path], check=True, timeout=30)


# ---- search ---------------------------------------------------------------------

def parse_searches(text):
    searches = []
    for each in text.split(";"):
        mode, _, words = each.partition(":")
        if mode not in ("partial", "smart") or not words.strip():
            raise SystemExit(f"--searches takes partial:WORDS or smart:WORDS, not {each!r}")
        searches.append((mode, words.strip()))
    return searches


def search_request(mode, text):
    return {"query": text, "kind": "all", "pinnedOnly": False, "dateRange": "all", "searchMode": mode,
            "aiCategory": "all", "limit": PAGE, "offset": 0, "activeSourceAppKey": None}


PERF_QUERY = re.compile(r"operation=query_history_items elapsed_ms=([0-9.]+)")


def invoke_of(options):
    return os.path.join(os.path.dirname(os.path.abspath(options.marlovent)), "marlovent-invoke")


def ours_fresh_search(options, data_dir, mode, text):
    """One search in a fresh marlovent-invoke: ms the query took, as the
    command times it, and how many items it answered."""
    done = subprocess.run([invoke_of(options), data_dir, "query_history_items",
                           json.dumps({"request": search_request(mode, text)})],
                          capture_output=True, text=True, timeout=300, env=dict(os.environ, MARLOVENT_PERF="1"))
    timed = PERF_QUERY.search(done.stderr)
    if done.returncode != 0 or timed is None:
        raise SystemExit(f"the {mode} search for {text!r} failed: {done.stdout.strip()}")
    return float(timed.group(1)), len(json.loads(done.stdout).get("items", []))


class WebHost:
    """The program as the web host on the simulated desktop, over a copy of
    the history, called the way its page calls it."""

    def __init__(self, options, template, folder):
        self.home = fresh_copy(template, folder, "web")
        env = dict(os.environ, XDG_DATA_HOME=self.home, HOME=self.home, MARLOVENT_HOST="web",
                   MARLOVENT_PLATFORM="sim", MARLOVENT_PERF="1")
        env.pop("DISPLAY", None)
        self.process = subprocess.Popen([options.marlovent], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.timings = []
        threading.Thread(target=self._read_timings, daemon=True).start()
        url = None
        deadline = time.monotonic() + 90
        while url is None and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            url = re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", line)
        if url is None:
            self.stop()
            raise SystemExit("the web host printed no address")
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()
        self.port = int(url.group(1))
        self.cookie = web_host_load.trade_token(self.port, url.group(2))
        self.wid = web_host_load.main_wid(self.port, self.cookie)
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        self.calls = 0

    def _read_timings(self):
        for line in self.process.stderr:
            timed = PERF_QUERY.search(line)
            if timed:
                self.timings.append(float(timed.group(1)))

    def search(self, mode, text):
        """ms the query took inside the host, and how many items it answered."""
        self.calls += 1
        host = f"127.0.0.1:{self.port}"
        body = json.dumps({"id": self.calls, "cmd": "query_history_items", "wid": self.wid,
                           "args": {"request": search_request(mode, text)}})
        seen = len(self.timings)
        self.connection.request("POST", "/ipc", body=body, headers={
            "Host": host, "Origin": f"http://{host}", "Cookie": self.cookie, "Content-Type": "application/json"})
        answer = json.loads(self.connection.getresponse().read())
        if not answer.get("ok"):
            raise SystemExit(f"the web host refused the {mode} search for {text!r}: {answer}")
        if not wait_for(lambda: len(self.timings) > seen, 30, 0.002):
            raise SystemExit("the web host logged no time for its search")
        return self.timings[seen], len(answer.get("value", answer.get("result", {})).get("items", []))

    def stop(self):
        stop(self.process)


def like_pattern(word):
    return "%" + word.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"


def walk_statement(words):
    """Newest first through the list's order index, each row's text tested
    for every word, until the page is full."""
    tests = " AND ".join("content LIKE ? ESCAPE '\\'" for _ in words)
    return (f"SELECT id FROM clipboard_items INDEXED BY idx_clipboard_items_last_copied_order WHERE "
            f"pinned_at IS NULL AND {tests} ORDER BY last_copied_at DESC, id DESC LIMIT {PAGE}",
            [like_pattern(word) for word in words])


def lookup_statement(words):
    """The trigram index's rows for every word of three characters or more,
    each read by its id (CROSS JOIN keeps the index's rows outermost), the
    shorter words tested on them, sorted newest first."""
    long_words = [word for word in words if len(word) >= 3]
    if not long_words:
        return None
    match = " AND ".join('"' + word.replace('"', '""') + '"' for word in long_words)
    short = [like_pattern(word) for word in words if len(word) < 3]
    return ("SELECT ci.id FROM (SELECT rowid AS hit FROM clipboard_search_fts WHERE clipboard_search_fts MATCH ?) "
            "AS hits CROSS JOIN clipboard_items ci ON ci.id = hits.hit WHERE ci.pinned_at IS NULL"
            + "".join(" AND ci.content LIKE ? ESCAPE '\\'" for _ in short)
            + f" ORDER BY ci.last_copied_at DESC, ci.id DESC LIMIT {PAGE}", [match, *short])


def limit_ms(database, text, repeats):
    """Warm medians of the walk and the lookup (None where the lookup has no
    word to look up), ms, and the walk's hits."""
    words = text.split()
    figures = {}
    with contextlib.closing(sqlite3.connect(f"file:{database}?mode=ro", uri=True)) as connection:
        connection.execute("SELECT count(*) FROM sqlite_schema").fetchone()
        for name, statement in (("walk", walk_statement(words)), ("lookup", lookup_statement(words))):
            if statement is None:
                figures[name] = (None, None)
                continue
            times = []
            for _ in range(1 + repeats):
                started = time.perf_counter()
                hits = len(connection.execute(*statement).fetchall())
                times.append((time.perf_counter() - started) * 1000)
            figures[name] = (statistics.median(times[1:]), hits)
    return figures


def search_row(mode, text, kind):
    return f"search {mode} \"{text}\" {kind}: ms"


def measure_searches(options, template, folder, note):
    data_dir = os.path.join(fresh_copy(template, folder, "search"), IDENTIFIER)
    database = os.path.join(data_dir, DATABASE)
    host = WebHost(options, template, folder)
    try:
        for mode, text in options.searches:
            fresh, fresh_items = ours_fresh_search(options, data_dir, mode, text)
            host.search(mode, text)
            warm_runs = [host.search(mode, text) for _ in range(options.warm_queries)]
            warm = statistics.median(ms for ms, _ in warm_runs)
            limits = limit_ms(database, text, options.warm_queries)
            (walk, walk_hits), (lookup, _) = limits["walk"], limits["lookup"]
            floor = min(value for value in (walk, lookup) if value is not None)
            note(search_row(mode, text, "fresh"), "ours", fresh)
            note(search_row(mode, text, "warm"), "ours", warm)
            note(search_row(mode, text, "fresh"), "limit", floor)
            note(search_row(mode, text, "warm"), "limit", floor)
            lookup_text = "—" if lookup is None else f"{lookup:.2f} ms"
            print(f"  search {mode} {text!r} ours: fresh {fresh:.2f} ms, warm {warm:.2f} ms ({fresh_items} items); "
                  f"limit: walk {walk:.2f} ms ({walk_hits} hits), lookup {lookup_text} {loaded()}", flush=True)
    finally:
        host.stop()
        shutil.rmtree(os.path.join(folder, "web"), ignore_errors=True)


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


# ---- the rows of each side --------------------------------------------------------

def ours_idle(options, template, folder, shown):
    data_home = fresh_copy(template, folder, "idle")
    program = process_figures.Program(options.marlovent, data_home, args=() if shown else ("--autostart",))
    try:
        if program.first_line_with("query_history_items", 90) is None:
            raise SystemExit("the program never listed its history")
        if shown and not wait_for(lambda: visible_window(program.process.pid, "^Marlovent$"), 30):
            raise SystemExit("the main window never showed")
        return idle_after_start(options, program.started, program.process.pid)
    finally:
        program.stop()


def copyq_idle(options, template, folder, shown):
    copyq = copyq_peer.CopyQ(fresh_copy(template, folder, "copyq"), show=shown)
    try:
        if not shown:
            copyq.call("hide")
        return idle_after_start(options, copyq.started, copyq.process.pid)
    finally:
        copyq.stop()


def bare_idle(options, folder, shown):
    started = time.monotonic()
    bare = subprocess.Popen([options.bare], stdout=subprocess.PIPE, text=True)
    try:
        if bare.stdout.readline().strip() != "loaded":
            raise SystemExit("the bare window did not load its page")
        if not shown:
            bare.send_signal(signal.SIGUSR1)
        return idle_after_start(options, started, bare.pid)
    finally:
        stop(bare)


def ours_burst(options, template, folder, gap):
    figures = SimpleNamespace(marlovent=options.marlovent, settle=options.settle, burst_count=options.burst_count)
    return process_figures.burst(figures, template, folder, gap)


def copyq_burst(options, template, folder, gap):
    copyq = copyq_peer.CopyQ(fresh_copy(template, folder, "copyq"))
    try:
        time.sleep(options.settle)
        # Letters only, as for ours: a long run of digits may read as a secret.
        prefix = f"burst {gap} " + "".join(random.choice("abcdefghij") for _ in range(8)) + " "
        start = time.monotonic()
        for index in range(options.burst_count):
            time.sleep(max(0.0, start + index * gap - time.monotonic()))
            xclip(f"{prefix}{index:03}")
        time.sleep(3)
        listing = copyq.call("eval", "for (var i = 0; i < %d && i < size(); ++i) print(str(read(i)) + "
                             "String.fromCharCode(10));" % (options.burst_count * 2)) or ""
        return sum(1 for line in listing.splitlines() if line.startswith(prefix))
    finally:
        copyq.stop()


def ours_first_paint(options, template, folder):
    figures = SimpleNamespace(marlovent=options.marlovent, frames=options.frames, seconds=options.paint_seconds,
                              list_dark_pixels=options.list_dark_pixels)
    _, _, painted = first_list_paint.one_round(figures, template, folder)
    return painted


def copyq_first_paint(options, template, folder):
    home = fresh_copy(template, folder, "copyq")
    watch = Watch(options.frames, folder, options.paint_seconds)
    try:
        time.sleep(0.3)
        copyq = copyq_peer.CopyQ(home, show=True)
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
    copyq = copyq_peer.CopyQ(fresh_copy(template, folder, "copyq"), show=True)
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


def image_count(database):
    with contextlib.closing(sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5)) as connection:
        return connection.execute("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'image'").fetchone()[0]


def ours_screenshot(options, template, folder, png):
    """Copy to its row stored, ms (None when it never came), and the main
    process's peak above what it held before, MB."""
    clear_clipboard()
    program, database = process_figures.started_program(options, template, folder, "screenshot")
    try:
        before = image_count(database)
        held = reset_peak(program.process.pid)
        copied = time.monotonic()
        copy_png(png)
        stored = wait_for(lambda: image_count(database) > before and time.monotonic(), options.image_seconds, 0.005)
        grown = peak_mb(program.process.pid) - held
        return ((stored - copied) * 1000 if stored else None), grown
    finally:
        program.stop()


def copyq_screenshot(options, template, folder, png):
    """As for ours, the top item asked for every 50 ms by CopyQ's client
    (the client's start included)."""
    clear_clipboard()
    copyq = copyq_peer.CopyQ(fresh_copy(template, folder, "copyq"))
    try:
        time.sleep(options.settle)
        held = reset_peak(copyq.process.pid)
        copied = time.monotonic()
        copy_png(png)
        stored = wait_for(lambda: copyq_peer.top_item_has(copyq, "image/png") and time.monotonic(),
                          options.image_seconds, 0.05)
        grown = peak_mb(copyq.process.pid) - held
        return ((stored - copied) * 1000 if stored else None), grown
    finally:
        copyq.stop()


def pillow_screenshot(png):
    """Pillow decoding the PNG and encoding it again with its defaults, ms."""
    try:
        from PIL import Image
    except ImportError:
        return None
    with open(png, "rb") as handle:
        data = handle.read()
    started = time.perf_counter()
    with Image.open(io.BytesIO(data)) as image:
        image.load()
        image.save(io.BytesIO(), "PNG")
    return (time.perf_counter() - started) * 1000


def item_count(data_dir):
    with contextlib.closing(sqlite3.connect(os.path.join(data_dir, DATABASE))) as db:
        return db.execute("SELECT COUNT(*) FROM clipboard_items").fetchone()[0]


def ours_backups(options, template, folder):
    """Export and import, plain and sealed: {form: (export s, export peak MB,
    import s, import peak MB)}."""
    invoke = invoke_of(options)
    source = os.path.join(fresh_copy(template, folder, "backup"), IDENTIFIER)
    figures = {}
    for form, export_name, secret in (("plain", "export_history_backup", {}),
                                      ("sealed", "export_encrypted_history_backup",
                                       {"password": backup_commands.PASSWORD})):
        exported = os.path.join(folder, f"{form}.marloventbackup")
        export_s, export_peak = backup_commands.run(invoke, source, export_name,
                                                    {"scope": "all", "filePath": exported, **secret})
        target = os.path.join(folder, f"backup-import-{form}")
        shutil.rmtree(target, ignore_errors=True)
        # An empty history keeps 1,000 items: without the limit lifted the
        # import would end by pruning nearly all it read.
        backup_commands.unlimited_history(invoke, target).close()
        import_s, import_peak = backup_commands.run(invoke, target, "import_history_backup",
                                                    {"filePath": exported, **secret})
        # A time means something only for an import that stored every item.
        stored, expected = (item_count(each) for each in (target, source))
        if stored != expected:
            raise SystemExit(f"backup import {form} stored {stored} of {expected} items")
        figures[form] = (export_s, export_peak, import_s, import_peak)
        shutil.rmtree(target, ignore_errors=True)
        os.remove(exported)
    return figures


def copyq_backups(options, template, folder):
    """exportData of every tab, and importData of it into an empty CopyQ:
    seconds each, and the importing server's peak RSS, MB."""
    exported = os.path.join(folder, "copyq.export")
    copyq = copyq_peer.CopyQ(fresh_copy(template, folder, "copyq"))
    try:
        started = time.monotonic()
        if copyq.call("exportData", exported) is None:
            raise SystemExit("copyq exportData failed")
        export_s = time.monotonic() - started
    finally:
        copyq.stop()
    empty = os.path.join(folder, "copyq-empty")
    shutil.rmtree(empty, ignore_errors=True)
    copyq = copyq_peer.CopyQ(empty)
    try:
        started = time.monotonic()
        if copyq.call("importData", exported) is None:
            raise SystemExit("copyq importData failed")
        import_s = time.monotonic() - started
        import_peak = peak_mb(copyq.process.pid)
    finally:
        copyq.stop()
        shutil.rmtree(empty, ignore_errors=True)
        os.remove(exported)
    return export_s, import_s, import_peak


def peers():
    """Versions of what the program is measured against."""
    copyq = subprocess.run(["copyq", "--version"], capture_output=True, text=True).stdout.splitlines()
    try:
        from PIL import __version__ as pillow
    except ImportError:
        pillow = "missing"
    return f"{copyq[0] if copyq else 'copyq ?'}; Pillow {pillow}; SQLite {sqlite3.sqlite_version}"


def commit_of(marlovent):
    """The commit of the source folder the program was built from, when it
    is built inside one."""
    done = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(marlovent)), "log", "-1",
                           "--format=%h %s"], capture_output=True, text=True)
    return done.stdout.strip() or "unknown"


def build_bare(folder):
    target = os.path.join(folder, "bare_webkit_window")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", target, os.path.join(HERE, "bare_webkit_window.c"), *flags], check=True)
    return target


# ---- the report -------------------------------------------------------------------

def goals(options):
    """Row → (goal, test of the medians {side: value} that says whether it
    holds); rows without a goal are left out."""
    table = {
        "idle shown: all switches": ("≤ 60", lambda m: m["ours"] <= 60),
        "idle shown: CPU ms": ("≤ 40 ms", lambda m: m["ours"] <= 40),
        "start to first list painted: ms": ("limit + 200", lambda m: m["ours"] <= m["limit"] + 200),
        "memory hidden: PSS MB": ("limit + 30", lambda m: m["ours"] <= m["limit"] + 30),
        "screenshot 4K stored: ms": ("≤ 600 ms", lambda m: m["ours"] <= 600),
        "screenshot 20 MP stored: ms": ("≤ 1500 ms", lambda m: m["ours"] <= 1500),
        "screenshot 20 MP main process peak: + MB": ("≤ 80 MB", lambda m: m["ours"] <= 80),
        "backup export plain: s": ("≤ copyq", lambda m: m["ours"] <= m["copyq"]),
        "backup export sealed: s": ("≤ copyq", lambda m: m["ours"] <= m["copyq"]),
        "backup import plain: peak RSS MB": ("≤ 100 MB", lambda m: m["ours"] <= 100),
        "backup import sealed: peak RSS MB": ("≤ 100 MB", lambda m: m["ours"] <= 100),
    }
    for mode, text in options.searches:
        table[search_row(mode, text, "warm")] = (
            ("≤ 2 ms, ≤ 3 × limit", lambda m: m["ours"] <= 2 and m["ours"] <= 3 * m["limit"])
            if (mode, text) == options.searches[0] else ("≤ 3 × limit", lambda m: m["ours"] <= 3 * m["limit"]))
    return table


def padded(text, width):
    """`text` left-aligned in `width` columns of a terminal, where a wide
    character (Japanese) takes two."""
    columns = sum(2 if unicodedata.east_asian_width(char) in "WF" else 1 for char in text)
    return text + " " * max(0, width - columns)


def cell(medians, who):
    if who not in medians:
        return f"{'—':>9}"
    value = medians[who]
    if value == int(value):
        return f"{value:9.0f}"
    # Seconds and sub-millisecond figures need their hundredths.
    return f"{value:9.2f}" if abs(value) < 10 else f"{value:9.1f}"


def print_medians(options, items, results):
    print(f"medians at {items} items over {options.rounds} round(s) {loaded()}:", flush=True)
    print(f"{'measure':<54} {'ours':>9} {'copyq':>9} {'limit':>9} {'ours/copyq':>10} {'ours/limit':>10}  goal")
    goal_of = goals(options)
    for (size, row), by in results.items():
        if size != items:
            continue
        medians = {who: statistics.median(values) for who, values in by.items() if values}
        ours = medians.get("ours")

        def ratio(who):
            if ours is None or not medians.get(who):
                return "—"
            return f"{ours / medians[who]:.2f}"

        goal = ""
        if row in goal_of and ours is not None:
            text, holds = goal_of[row]
            try:
                goal = f"{text}: {'met' if holds(medians) else 'not met'}"
            except KeyError:
                goal = f"{text}: no figure to test"
        print(f"{padded(row, 54)} {cell(medians, 'ours')} {cell(medians, 'copyq')} {cell(medians, 'limit')} "
              f"{ratio('copyq'):>10} {ratio('limit'):>10}  {goal}", flush=True)


def print_growth(options, sizes, results):
    """Each warm search at the last size over the first: flat is ≤ 1.5."""
    if len(sizes) < 2:
        return
    print(f"growth of the warm searches from {sizes[0]} to {sizes[-1]} items (flat: ≤ 1.5 for ours) {loaded()}:")
    for mode, text in options.searches:
        row = search_row(mode, text, "warm")
        first, last = results.get((sizes[0], row)), results.get((sizes[-1], row))
        if not first or not last:
            continue
        parts = []
        for who in ("ours", "limit"):
            if first.get(who) and last.get(who):
                growth = statistics.median(last[who]) / statistics.median(first[who])
                parts.append(f"{who} × {growth:.2f}")
        flat = "met" if statistics.median(last["ours"]) <= 1.5 * statistics.median(first["ours"]) else "not met"
        print(f"  {padded(row, 52)} {', '.join(parts)}  flat: {flat}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--frames", required=True, help="marlovent-screen-frames of the build")
    parser.add_argument("--sizes", "--items", dest="sizes", default="10000,100000,300000",
                        help="history sizes, comma-separated")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle-after", type=float, default=60,
                        help="seconds after a start before an idle measure begins")
    parser.add_argument("--idle-minutes", type=int, default=1, help="whole minutes each idle measure lasts")
    parser.add_argument("--settle", type=float, default=8,
                        help="seconds after the first list before a burst or screenshot")
    parser.add_argument("--memory-settle", type=float, default=10)
    parser.add_argument("--burst-count", type=int, default=40)
    parser.add_argument("--paint-seconds", type=float, default=12)
    parser.add_argument("--list-dark-pixels", type=int, default=3000)
    parser.add_argument("--image-seconds", type=float, default=30, help="longest wait for a screenshot stored")
    parser.add_argument("--searches", default=DEFAULT_SEARCHES,
                        help="MODE:WORDS;... (MODE partial or smart); the first is the common word")
    parser.add_argument("--warm-queries", type=int, default=5)
    parser.add_argument("--search-text", default="invoice payment", help="what the typed search types")
    parser.add_argument("--only", default="search,typed,idle,burst,paint,memory,screenshot,backup",
                        help="rows to run; idle is idle_shown and idle_hidden")
    options = parser.parse_args()
    options.searches = parse_searches(options.searches)
    if options.idle_minutes < 1 or options.rounds < 1:
        raise SystemExit("--idle-minutes and --rounds take 1 or more")
    sizes = [int(value) for value in options.sizes.split(",")]
    only = set(options.only.split(","))
    if "idle" in only:
        only |= {"idle_shown", "idle_hidden"}
    copyq_peer.ensure_installed()

    folder = tempfile.mkdtemp(prefix="marlovent-compare-")
    results = {}

    def note(size, row, who, value):
        results.setdefault((size, row), {}).setdefault(who, []).append(value)

    started = time.monotonic()
    try:
        options.bare = build_bare(folder)
        pngs = {}
        for name, width, height in SCREENSHOTS:
            pngs[name] = os.path.join(folder, f"screenshot-{width}x{height}.png")
            with open(pngs[name], "wb") as handle:
                handle.write(screenshot_png.screenshot_png(width, height))
        print(f"{peers()}; git {commit_of(options.marlovent)}", flush=True)
        print(f"sizes {sizes}, {options.rounds} round(s), idle {options.idle_minutes} min from "
              f"{options.idle_after:.0f} s after each start {loaded()}", flush=True)
        for items in sizes:
            size_folder = os.path.join(folder, f"h{items}")
            os.makedirs(size_folder)
            texts = list(mixed_texts(items))
            ours = make_history(options.marlovent, ((text, app) for text, app in texts), size_folder)
            theirs = os.path.join(size_folder, "copyq-template")
            seeded = time.monotonic()
            counted = (copyq_peer.seed(theirs, [text for text, _ in texts], size_folder)
                       if only & COPYQ_ROWS else 0)
            print(f"items {items}: average {statistics.mean(len(text) for text, _ in texts):.0f} characters; "
                  f"copyq seeded with {counted} in {time.monotonic() - seeded:.0f} s {loaded()}", flush=True)
            del texts
            for round_index in range(options.rounds):
                print(f"items {items} round {round_index} {loaded()}", flush=True)

                def at(row, who, value):
                    note(items, row, who, value)

                if "search" in only:
                    measure_searches(options, ours, size_folder, at)
                if "typed" in only:
                    settled, changes = ours_typed_search(options, ours)
                    at(f"typed search \"{options.search_text}\": settled ms", "ours", settled)
                    at(f"typed search \"{options.search_text}\": list changes", "ours", changes)
                    print(f"  typed search ours: settled {settled} ms after the first key, {changes} list changes "
                          f"{loaded()}", flush=True)
                for shown, row in ((True, "idle shown"), (False, "idle hidden")):
                    if row.replace(" ", "_") in only:
                        for who, figures in (("ours", lambda: ours_idle(options, ours, size_folder, shown)),
                                             ("copyq", lambda: copyq_idle(options, theirs, size_folder, shown)),
                                             ("limit", lambda: bare_idle(options, size_folder, shown))):
                            voluntary, total, cpu = figures()
                            at(f"{row}: voluntary switches", who, voluntary)
                            at(f"{row}: all switches", who, total)
                            at(f"{row}: CPU ms", who, cpu)
                            print(f"  {row} {who}: {voluntary} voluntary / {total} switches, {cpu:.0f} ms CPU in "
                                  f"{options.idle_minutes} min {loaded()}", flush=True)
                if "burst" in only:
                    for gap in (0.25, 0.05):
                        for who, figures in (("ours", ours_burst), ("copyq", copyq_burst)):
                            stored = figures(options, ours if who == "ours" else theirs, size_folder, gap)
                            at(f"burst {gap} s: stored of {options.burst_count}", who, stored)
                            print(f"  burst {gap} s {who}: {stored}/{options.burst_count} {loaded()}", flush=True)
                if "paint" in only:
                    for who, figures in (("ours", lambda: ours_first_paint(options, ours, size_folder)),
                                         ("copyq", lambda: copyq_first_paint(options, theirs, size_folder)),
                                         ("limit", lambda: bare_first_paint(options, size_folder))):
                        painted = figures()
                        if painted is not None:
                            at("start to first list painted: ms", who, painted)
                        print(f"  first paint {who}: {'never' if painted is None else f'{painted:.0f} ms'} "
                              f"{loaded()}", flush=True)
                if "memory" in only:
                    for who, figures in (("ours", lambda: ours_memory(options, ours, size_folder)),
                                         ("copyq", lambda: copyq_memory(options, theirs, size_folder)),
                                         ("limit", lambda: bare_memory(options, size_folder))):
                        rss, pss = figures()
                        at("memory hidden: PSS MB", who, pss)
                        at("memory hidden: RSS MB", who, rss)
                        print(f"  memory {who}: PSS {pss:.0f} MB, RSS {rss:.0f} MB {loaded()}", flush=True)
                if "screenshot" in only:
                    for name, _, _ in SCREENSHOTS:
                        for who, figures in (("ours", ours_screenshot), ("copyq", copyq_screenshot)):
                            stored, grown = figures(options, ours if who == "ours" else theirs, size_folder,
                                                    pngs[name])
                            if stored is not None:
                                at(f"screenshot {name} stored: ms", who, stored)
                                at(f"screenshot {name} main process peak: + MB", who, grown)
                            print(f"  screenshot {name} {who}: "
                                  f"{'not stored' if stored is None else f'stored in {stored:.0f} ms'}, "
                                  f"main process peak +{grown:.0f} MB {loaded()}", flush=True)
                        pillow = pillow_screenshot(pngs[name])
                        if pillow is not None:
                            at(f"screenshot {name} stored: ms", "limit", pillow)
                            print(f"  screenshot {name} limit: Pillow decode and encode {pillow:.0f} ms {loaded()}",
                                  flush=True)
                if "backup" in only:
                    for form, (export_s, export_peak, import_s, import_peak) in \
                            ours_backups(options, ours, size_folder).items():
                        at(f"backup export {form}: s", "ours", export_s)
                        at(f"backup export {form}: peak RSS MB", "ours", export_peak)
                        at(f"backup import {form}: s", "ours", import_s)
                        at(f"backup import {form}: peak RSS MB", "ours", import_peak)
                        # The export streams the same items out: what an import needs at most.
                        at(f"backup import {form}: peak RSS MB", "limit", export_peak)
                        print(f"  backup {form} ours: export {export_s:.2f} s (peak {export_peak:.0f} MB), "
                              f"import {import_s:.2f} s (peak {import_peak:.0f} MB) {loaded()}", flush=True)
                    export_s, import_s, import_peak = copyq_backups(options, theirs, size_folder)
                    for form in ("plain", "sealed"):
                        at(f"backup export {form}: s", "copyq", export_s)
                        at(f"backup import {form}: s", "copyq", import_s)
                        at(f"backup import {form}: peak RSS MB", "copyq", import_peak)
                    print(f"  backup copyq (plain only): export {export_s:.2f} s, import {import_s:.2f} s "
                          f"(server peak {import_peak:.0f} MB) {loaded()}", flush=True)
            shutil.rmtree(size_folder, ignore_errors=True)
            # Printed per size, so that a run cut short keeps what it measured.
            print_medians(options, items, results)
        print_growth(options, sizes, results)
        print(f"run took {(time.monotonic() - started) / 60:.0f} min {loaded()}", flush=True)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
