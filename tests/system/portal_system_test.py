#!/usr/bin/python3
"""The paste keys through the desktop's remote-desktop portal.

Run on a private session bus (dbus-run-session):

  portal_system_test.py --probe PATH keyboard

The real xdg-desktop-portal runs over the stand-in desktop of
portal_standin.py (no desktop with this portal runs on a test machine).
The probe is the program's keyboard of that portal; it is started twice,
as two starts of the program would be:

  keyboard    each start is asked the desktop's question once, at start,
              before any key; Ctrl+V then reaches the desktop as its four
              keysyms in order, each in the granted session. Debian's
              portal (1.16) keeps no grant across sessions (its interface
              is version 1), so no token is stored, and none is ever logged
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from desktop_checks import Failure, check
from portal_checks import Portal

CONTROL_L = 0xFFE3
KEY_V = 0x76
PRESSED, RELEASED = 1, 0


def run_probe(options, token_file):
    done = subprocess.run([options.probe, token_file], capture_output=True, text=True, timeout=120)
    check(done.returncode == 0 and done.stdout.strip() == "4",
          f"the probe ended with {done.returncode}: {done.stdout}{done.stderr}")
    return done


def keyboard(options, work):
    portal = Portal(work)
    token_file = os.path.join(work, "data", "portal-keyboard-grant")
    try:
        outputs = []
        for start in (1, 2):
            outputs.append(run_probe(options, token_file))
            asks = portal.events("ask")
            check(len(asks) == start and all(a["portal"] == "RemoteDesktop" for a in asks),
                  f"after start {start} the desktop asked {asks}")
            selected = portal.events("select-devices")
            check(len(selected) == start and selected[-1]["types"] == 1,
                  f"the devices asked for: {selected}")
        keys = [(e["code"], e["state"], e["started"]) for e in portal.events("keysym")]
        once = [(CONTROL_L, PRESSED, True), (KEY_V, PRESSED, True), (KEY_V, RELEASED, True),
                (CONTROL_L, RELEASED, True)]
        check(keys == once * 2, f"the keys the desktop got: {keys}")
        check(not portal.events("keycode"), "keys went as key codes, which depend on the desktop's keymap")
        check(not os.path.exists(token_file), "a token was stored from a portal that keeps no grant")
        for done in outputs:
            check("token" not in (done.stdout + done.stderr).lower(), f"the probe wrote of the token: {done.stderr}")
    finally:
        portal.close()


CASES = {"keyboard": keyboard}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-portal-")
    try:
        CASES[options.case](options, work)
    except Failure as failure:
        print(f"portal system test {options.case} failed: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"portal system test {options.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
