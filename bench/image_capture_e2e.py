#!/usr/bin/python3
"""A real screenshot copied with xclip, to its row in the store.

Each program named runs in turn with a fresh data folder, on the X display
of the environment (run it under Xvfb with a window manager and D-Bus, as
the program runs for its user). Per round and file: the program starts and
lists its history, the PNG goes onto the clipboard as image/png with xclip,
and the time is taken from the copy to the image row in the database; the
main process's peak resident memory above what it held before the copy
(the kernel's peak, reset just before), and its timing log's spans of the
save and of the PNG encoding. The same file is copied a second time and
must refresh its row, not add one. Medians per program and file, with the
load before and after.

  bench/image_capture_e2e.py --rounds 3 --png shot4k.png --png shot20mp.png PROGRAM [PROGRAM ...]
"""
import argparse
import math
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_figures import DATABASE, IDENTIFIER, Program, load  # noqa: E402


def loadavg():
    return " ".join(load())


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def image_rows(database):
    connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5)
    try:
        return connection.execute("SELECT COUNT(*) FROM clipboard_items WHERE item_kind = 'image'").fetchone()[0]
    except sqlite3.OperationalError:
        return 0
    finally:
        connection.close()


def span_ms(program, name, after):
    pattern = re.compile(rf"\[marlovent:perf\] operation={name} elapsed_ms=([0-9.]+)")
    for when, line in list(program.lines):
        found = pattern.search(line)
        if when >= after and found:
            return float(found.group(1))
    return float("nan")


def wait_span(program, name, after, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if not math.isnan(span_ms(program, name, after)):
            return True
        time.sleep(0.05)
    return False


def copy_png(path):
    # xclip stays in the background to serve the selection until the next owner.
    return subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_rows(database, wanted, limit):
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if os.path.exists(database) and image_rows(database) >= wanted:
            return True
        time.sleep(0.002)
    return False


def one_round(binary, png, folder):
    data_home = os.path.join(folder, "data")
    shutil.rmtree(data_home, ignore_errors=True)
    os.makedirs(data_home)
    # A text on the clipboard first: the program captures what is there when
    # it starts, and that must not be an image of the round before.
    owners = [subprocess.Popen(["xclip", "-selection", "clipboard"], stdin=subprocess.PIPE)]
    owners[0].communicate(b"before the copy", timeout=10)
    time.sleep(0.5)
    program = Program(binary, data_home)
    try:
        if program.first_line_with("query_history_items", 90) is None:
            raise SystemExit(f"{binary} never listed its history")
        time.sleep(2)
        database = os.path.join(data_home, IDENTIFIER, DATABASE)
        if image_rows(database) != 0:
            raise SystemExit(f"{binary}: an image was stored before the copy")
        pid = program.process.pid
        before_kb = status_kb(pid, "VmRSS")
        with open(f"/proc/{pid}/clear_refs", "w") as refs:
            refs.write("5")
        copied = time.monotonic()
        owners.append(copy_png(png))
        if not wait_rows(database, 1, 120):
            raise SystemExit(f"{binary}: the image was never stored")
        stored_ms = (time.monotonic() - copied) * 1000
        peak_mb = (status_kb(pid, "VmHWM") - before_kb) / 1024
        time.sleep(1.5)  # the span lines come after the row
        save = span_ms(program, "save_image", copied)
        encode = span_ms(program, "image_png_encode", copied)
        # Another owner between the two copies, so the second is a new copy.
        owners.append(subprocess.Popen(["xclip", "-selection", "clipboard"], stdin=subprocess.PIPE))
        owners[-1].communicate(b"between the two copies", timeout=10)
        time.sleep(1.5)
        again = time.monotonic()
        owners.append(copy_png(png))
        refreshed = wait_span(program, "save_image", again, 120)
        rows = image_rows(database)
        return stored_ms, peak_mb, save, encode, rows, refreshed
    finally:
        for owner in owners:
            if owner.poll() is None:
                owner.terminate()
                owner.wait()
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--png", action="append", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X display")
    results = {}
    print(f"load before: {loadavg()}")
    with tempfile.TemporaryDirectory(prefix="marlovent-image-e2e-") as folder:
        for round_number in range(options.rounds):
            for png in options.png:
                for binary in options.programs:
                    figures = one_round(binary, png, folder)
                    results.setdefault((png, binary), []).append(figures)
                    stored, peak, save, encode, rows, _ = figures
                    print(f"round {round_number + 1} {os.path.basename(png)} {binary}: stored in {stored:.0f} ms "
                          f"(save {save:.0f}, encode {encode:.0f}), peak +{peak:.0f} MB, "
                          f"image rows after the second copy {rows}  (load {loadavg()})", flush=True)
    print(f"load after: {loadavg()}")
    for (png, binary), runs in results.items():
        print(f"median {os.path.basename(png)} {binary}: stored in {statistics.median(r[0] for r in runs):.0f} ms, "
              f"save {statistics.median(r[2] for r in runs):.0f} ms, encode {statistics.median(r[3] for r in runs):.0f} ms, "
              f"peak +{statistics.median(r[1] for r in runs):.0f} MB, rows after copying twice "
              f"{sorted(set(r[4] for r in runs))}")


if __name__ == "__main__":
    sys.exit(main())
