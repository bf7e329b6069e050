#!/usr/bin/python3
"""Deleted text is gone from the data folder after a SIGTERM.

Run under `xvfb-run -a ...`:

  deleted_text_system_test.py --marlovent PATH --invoke PATH

The program runs as the web host on the real X clipboard with the
sensitive action "save". A secret-like canary copied with xclip is
captured, deleted through the page's own call (POST /ipc), and the process
is ended with SIGTERM as a logout would. Afterwards no file in the data
folder holds the canary or any run of 8 of its trigrams in a row.
"""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from desktop_checks import Failure, WebPage, check

CANARY = "ghp_Zq8vT3nWk1LmX7pRa2Yd9Hs4Jf6Gc0Bu5Eo"


def wait_for(predicate, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


def canary_id(database):
    if not os.path.exists(database):
        return None
    try:
        with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5) as db:
            row = db.execute("SELECT id FROM clipboard_items WHERE content LIKE ?", (f"%{CANARY}%",)).fetchone()
            return row[0] if row else None
    except sqlite3.Error:
        return None


def traces(folder):
    runs = [CANARY[i:i + 10].encode() for i in range(len(CANARY) - 9)]
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            # The running program's socket and lock hold no stored data.
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as handle:
                data = handle.read()
            for run in runs:
                if run in data:
                    found.append(f"{os.path.relpath(path, folder)} holds {run.decode()}")
                    break
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-deleted-")
    child = None
    copier = None
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), MARLOVENT_HOST="web", NO_AT_BRIDGE="1")
        data = os.path.join(env["XDG_DATA_HOME"], "com.marlovent.app")
        stored = subprocess.run([options.invoke, data, "save_privacy_sensitive_action", '{"action":"save"}'],
                                capture_output=True, text=True, timeout=60)
        check(stored.returncode == 0, f"storing the action: {stored.stdout}{stored.stderr}")

        child = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        url = wait_for(lambda: re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", child.stdout.readline() or ""))
        check(url, "the web host printed no address")
        page = WebPage(int(url.group(1)), url.group(2))

        # In the foreground, so that it is ours to end.
        copier = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        copier.stdin.write(f"token {CANARY}".encode())
        copier.stdin.close()
        database = os.path.join(data, "marlovent.sqlite3")
        item = wait_for(lambda: canary_id(database))
        check(item, "the copied canary was not captured")

        answer = page.call("delete_clipboard_item", {"id": item})
        check(answer.get("ok"), f"the deletion failed: {answer}")
        # The page's call returned; the process ends as a logout ends it.
        child.send_signal(signal.SIGTERM)
        code = child.wait(timeout=30)
        check(code == 0, f"SIGTERM ended the program with {code}")
        child = None

        found = traces(data)
        check(not found, "deleted text left on disk: " + "; ".join(found))
        print("deleted text system test: ok")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        for process in (child, copier):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
