#!/usr/bin/python3
"""Many marlovent-invoke processes on one data folder at once.

  bench/parallel_invoke.py --invoke build/marlovent-invoke --processes 10 20 50 --calls 200

For each process count, --calls saves of distinct texts are spread over that
many processes started together (each process is one command: it opens the
store, saves, closes). It prints per round how many calls failed, how soon
the first failure came (a busy time-out of 3 s means a refusal should not come
sooner), and how many saves answered as failed are in the database all the
same (a write reported refused that committed). Figures of two or three
rounds per count show the spread; the machine's load is printed first and
last.
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import tempfile
import threading
import time

DATABASE = "marlovent.sqlite3"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def one_round(invoke, processes, calls, round_no):
    folder = tempfile.mkdtemp(prefix="marlovent-parallel-")
    try:
        # The store is created once, as the program's first start would.
        subprocess.run([invoke, folder, "get_settings"], check=True, capture_output=True)
        texts = [f"parallel save {round_no} {processes} {i}" for i in range(calls)]
        results = [None] * calls
        start = time.monotonic()
        barrier = threading.Barrier(processes)

        def worker(slot):
            barrier.wait()
            for i in range(slot, calls, processes):
                began = time.monotonic()
                done = subprocess.run([invoke, folder, "save_plain_text_content", f'{{"content":"{texts[i]}"}}'],
                                      capture_output=True, text=True)
                results[i] = (done.returncode, time.monotonic() - began, done.stdout.strip())

        threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(processes)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.monotonic() - start

        db = sqlite3.connect(os.path.join(folder, DATABASE))
        stored = {row[0] for row in db.execute("SELECT content FROM clipboard_items")}
        integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
        db.close()
        failed = [i for i, r in enumerate(results) if r[0] != 0]
        failed_but_stored = [i for i in failed if texts[i] in stored]
        saved_but_missing = [i for i, r in enumerate(results) if r[0] == 0 and texts[i] not in stored]
        first_failure = min((results[i][1] for i in failed), default=None)
        reasons = sorted({results[i][2][:80] for i in failed})
        print(f"processes {processes:3d} round {round_no}: calls {calls}, failed {len(failed)}, "
              f"failed but stored {len(failed_but_stored)}, reported saved but missing {len(saved_but_missing)}, "
              f"fastest failure {'-' if first_failure is None else f'{first_failure:.2f} s'}, "
              f"wall {elapsed:.1f} s, integrity {integrity}", flush=True)
        for reason in reasons:
            print(f"    failure: {reason}", flush=True)
        return len(failed), len(failed_but_stored)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--processes", type=int, nargs="+", default=[10, 20, 50])
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    print(f"load {load()}", flush=True)
    for round_no in range(1, args.rounds + 1):
        for processes in args.processes:
            one_round(os.path.abspath(args.invoke), processes, args.calls, round_no)
    print(f"load {load()}", flush=True)


if __name__ == "__main__":
    main()
