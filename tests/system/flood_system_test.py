#!/usr/bin/python3
"""A program that takes the clipboard again at every read cannot push the
user's copies out of the history.

Run in a desktop of its own (a private runtime folder, D-Bus, Xvfb):

  flood_system_test.py --marlovent PATH --invoke PATH --wm PATH --owner PATH [--shots DIR]

The user copies three texts with xclip. Then a windowless owner of the
tests answers every read with a new text and takes the clipboard again at
once. Once it has been read twenty times, the history holds the user's
three copies and at most five of the owner's; a copy the user makes beside
it is kept.
"""
import argparse
import json
import subprocess
import tempfile
import threading

from desktop_checks import ProgramSession, check, run_check, wait_for

FLOOD_MAX_ITEMS = 5
READS = 20


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm", "owner"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()
    session = ProgramSession(options, tempfile.mkdtemp(prefix="marlovent-flood-"))

    def items():
        done = subprocess.run([options.invoke, session.data, "list_items", "{}"],
                              capture_output=True, text=True, timeout=60, env=session.env)
        check(done.returncode == 0, f"list_items: {done.stdout}{done.stderr}")
        return done.stdout

    def body():
        session.window_manager()
        session.marlovent("--autostart")
        users = [f"the user's copy {i}" for i in range(3)]
        for text in users:
            session.copy(text)

        owner = subprocess.Popen([options.owner, "flooding"], stdout=subprocess.PIPE, text=True,
                                 env=session.env)
        session.children.append(owner)
        served = {"reads": 0}
        reads_done = threading.Event()

        def count_reads():
            for line in owner.stdout:
                if line.startswith("served"):
                    served["reads"] += 1
                    if served["reads"] >= READS:
                        reads_done.set()

        threading.Thread(target=count_reads, daemon=True).start()
        check(wait_for(reads_done.is_set), f"the owner was read {served['reads']} times, not {READS}")
        listed = items()
        flooded = listed.count('"flooding ')
        check(flooded <= FLOOD_MAX_ITEMS, f"{flooded} of the owner's {served['reads']} copies were stored")
        check(flooded >= 1, "the owner's first copies were not stored at all")
        for text in users:
            check(json.dumps(text) in listed, f"{text!r} left the history")
        session.copy("copied beside the flood")
        check(session.program.poll() is None, f"the program ended: {session.stderr()}")

    try:
        return run_check("flood", body)
    finally:
        session.close()


if __name__ == "__main__":
    raise SystemExit(main())
