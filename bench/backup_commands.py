#!/usr/bin/python3
"""Time and peak memory of the backup commands as the page runs them.

  backup_commands.py --invoke build/marlovent-invoke [--texts 100000] [--rounds 3]

Fills a history of --texts texts once, then in each round runs, each in a
process of its own through marlovent-invoke: the plain and the sealed
export of everything, and the import of each into an empty history. Prints
wall time and peak resident memory (from /usr/bin/time, else wait4) per command and round, then
the medians, with the machine's load average first and last. Give two
--invoke programs to measure them interleaved, round by round.

An empty history keeps 1,000 items by default, so an import of more ends by
pruning the rest; --unlimited-target lifts the limit in the importing
history first, to measure the import alone.
"""
import argparse
import hashlib
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench password"


def run(invoke, data_dir, name, args):
    # The peak comes from /usr/bin/time when it is there: a child started
    # from this Python process carries Python's pages in its high-water mark
    # (about 60 MB), while one started from `time` carries a few.
    command = [invoke, data_dir, name, json.dumps(args)]
    with tempfile.NamedTemporaryFile("r") as peak_file:
        timed = os.path.exists("/usr/bin/time")
        if timed:
            command = ["/usr/bin/time", "-o", peak_file.name, "-f", "%M"] + command
        started = time.monotonic()
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        output = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - started
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"{name} failed: {output.decode(errors='replace')}")
        peak_kb = int(peak_file.read().split()[-1]) if timed else usage.ru_maxrss
    return seconds, peak_kb / 1024


def unlimited_history(invoke, data_dir):
    subprocess.run([invoke, data_dir, "get_history_usage_stats"], capture_output=True, check=True, timeout=120)
    db = sqlite3.connect(os.path.join(data_dir, "marlovent.sqlite3"))
    with db:
        db.execute("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES "
                   "('history_retention_limit', 'unlimited', '2026-01-01T00:00:00.000Z')")
    return db


def fill(invoke, data_dir, texts):
    db = unlimited_history(invoke, data_dir)
    with db:
        rows = []
        for i in range(texts):
            text = f"copied text {i} with some words, a \"quote\" and a line\nbreak"
            stamp = f"2026-01-01T{i // 3600000 % 24:02}:{i // 60000 % 60:02}:{i // 1000 % 60:02}.{i % 1000:03}Z"
            rows.append((text, hashlib.sha256(text.encode()).hexdigest(), stamp, stamp))
        db.executemany("INSERT INTO clipboard_items (content, content_hash, item_kind, created_at, last_copied_at) "
                       "VALUES (?, ?, 'text', ?, ?)", rows)
    db.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--invoke", action="append", required=True)
    parser.add_argument("--texts", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--unlimited-target", action="store_true")
    options = parser.parse_args(argv)
    print(f"load average {os.getloadavg()[0]:.1f}")
    figures = {}
    with tempfile.TemporaryDirectory(prefix="marlovent-backup-bench-") as work:
        source = os.path.join(work, "source")
        fill(os.path.abspath(options.invoke[0]), source, options.texts)
        for round_number in range(options.rounds):
            for invoke in map(os.path.abspath, options.invoke):
                plain = os.path.join(work, "plain.marloventbackup")
                sealed = os.path.join(work, "sealed.marloventbackup")
                steps = [
                    ("export plain", source, "export_history_backup", {"scope": "all", "filePath": plain}),
                    ("export sealed", source, "export_encrypted_history_backup",
                     {"scope": "all", "filePath": sealed, "password": PASSWORD}),
                    ("import plain", os.path.join(work, f"plain-{round_number}-{len(figures)}"),
                     "import_history_backup", {"filePath": plain}),
                    ("import sealed", os.path.join(work, f"sealed-{round_number}-{len(figures)}"),
                     "import_history_backup", {"filePath": sealed, "password": PASSWORD}),
                ]
                for title, data_dir, name, args in steps:
                    if options.unlimited_target and name == "import_history_backup":
                        unlimited_history(invoke, data_dir).close()
                    seconds, peak = run(invoke, data_dir, name, args)
                    figures.setdefault((invoke, title), []).append((seconds, peak))
                    print(f"round {round_number + 1} {invoke}: {title}: {seconds:.2f} s, peak {peak:.0f} MB",
                          flush=True)
    for (invoke, title), runs in figures.items():
        print(f"median {invoke}: {title}: {statistics.median(r[0] for r in runs):.2f} s, "
              f"peak {statistics.median(r[1] for r in runs):.0f} MB")
    print(f"load average {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
