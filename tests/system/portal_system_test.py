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
  kept-grant  against a portal that keeps grants (version 2; the stand-in
              plays the portal itself, see portal_standin.py): the first
              start is asked and keeps the grant's token in a file only its
              owner may read; the second offers it and is not asked; each
              grant's new token replaces the spent one; a token the desktop
              no longer knows (a revoked grant) is asked again
"""
import stat
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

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
        once = [(CONTROL_L, PRESSED, True), (KEY_V, PRESSED, True), (KEY_V, RELEASED, True),
                (CONTROL_L, RELEASED, True)]
        # The portal hands each key on to the desktop after it answered the
        # program, so the last start's keys may reach the desktop's log a
        # little after the probe has ended.
        deadline = time.monotonic() + 60
        while True:
            keys = [(e["code"], e["state"], e["started"]) for e in portal.events("keysym")]
            if len(keys) >= len(once) * 2 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        check(keys == once * 2, f"the keys the desktop got: {keys}")
        check(not portal.events("keycode"), "keys went as key codes, which depend on the desktop's keymap")
        check(not os.path.exists(token_file), "a token was stored from a portal that keeps no grant")
        for done in outputs:
            check("token" not in (done.stdout + done.stderr).lower(), f"the probe wrote of the token: {done.stderr}")
    finally:
        portal.close()


def kept_grant(options, work):
    portal = Portal(work, keeping_grants=True)
    token_file = os.path.join(work, "data", "portal-keyboard-grant")
    try:
        outputs = [run_probe(options, token_file)]
        grants = portal.events("grant")
        check(len(portal.events("ask")) == 1 and len(grants) == 1, f"the first start: {portal.events()}")
        check(read_token(token_file) == grants[-1]["token"], "the grant's token was not kept")
        check(stat.S_IMODE(os.stat(token_file).st_mode) == 0o600, "the token file is readable by others")

        outputs.append(run_probe(options, token_file))
        selected = portal.events("select-devices")
        check(selected[-1]["offered_token"] and selected[-1]["restored"], f"the second start: {selected}")
        check(len(portal.events("ask")) == 1, f"the second start was asked: {portal.events('ask')}")
        grants = portal.events("grant")
        check(len(grants) == 2 and read_token(token_file) == grants[-1]["token"], "the new token did not replace the spent one")

        # A grant the person revoked on the desktop: its token is unknown there.
        with open(token_file, "w") as out:
            out.write("revoked-on-the-desktop")
        outputs.append(run_probe(options, token_file))
        check(len(portal.events("ask")) == 2, f"a revoked grant was not asked again: {portal.events('ask')}")
        check(read_token(token_file) == portal.events("grant")[-1]["token"], "the new grant was not kept")
        for done in outputs:
            for grant in portal.events("grant"):
                check(grant["token"] not in done.stdout + done.stderr, "the probe wrote the token out")
    finally:
        portal.close()


def read_token(path):
    with open(path) as handle:
        return handle.read()


CASES = {"keyboard": keyboard, "kept-grant": kept_grant}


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
