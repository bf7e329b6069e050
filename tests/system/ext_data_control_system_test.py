#!/usr/bin/python3
"""The program's clipboard over the staging clipboard-manager protocol.

  ext_data_control_system_test.py --marlovent PATH --compositor PATH

No compositor on a test machine offers ext-data-control yet, so this runs
the program against a stand-in compositor of ours
(ext_data_control_compositor.cpp) that offers it beside the wlroots
protocol, in the runtime folder of the caller:

  - the program binds the staging protocol, not the wlroots one, and says
    it runs on this Wayland desktop with its clipboard only;
  - a copy made by another program (the compositor's own selection) reaches
    the history;
  - an item copied back from the history is what another program reads.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from desktop_checks import Failure, check
from wayland_system_test import Program

SOCKET = "marlovent-ext-data-control"
# The stand-in has a clipboard and nothing else a paste needs.
NOTICE = ("marlovent: running on this Wayland desktop, through the compositor's clipboard; it gives no way to send "
          "the paste keys")


class Compositor:
    def __init__(self, path):
        self.child = subprocess.Popen([path, SOCKET], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        check(self.child.stdout.readline().strip() == "ready", "the compositor did not come up")

    def ask(self, line):
        self.child.stdin.write(line + "\n")
        self.child.stdin.flush()
        return self.child.stdout.readline().rstrip("\n")

    def close(self):
        self.child.stdin.close()
        try:
            self.child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.child.kill()


def run(options, work):
    compositor = Compositor(options.compositor)
    os.environ["WAYLAND_DISPLAY"] = SOCKET
    os.environ.pop("DISPLAY", None)
    program = None
    try:
        program = Program(options, work)
        check(program.notice == NOTICE, f"the first line was {program.notice!r}")
        check(compositor.ask("bound") == "ext", f"the clipboard managers bound: {compositor.ask('bound')!r}")
        check(compositor.ask("set text/plain;charset=utf-8 copied in another program") == "ok", "set failed")
        item = program.item_with("copied in another program")
        check(item, "the other program's copy was not captured")
        check(compositor.ask("set text/plain;charset=utf-8 a later copy") == "ok", "set failed")
        check(program.item_with("a later copy"), "the second copy was not captured")
        answer = program.page.call("copy_clipboard_item", {"id": item["id"]})
        check(answer.get("ok"), f"copy_clipboard_item: {answer}")
        read = compositor.ask("get text/plain;charset=utf-8")
        check(read == "copied in another program", f"another program reads {read!r}")
    finally:
        if program:
            program.close()
        compositor.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--compositor", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="marlovent-ext-data-control-")
    try:
        run(options, work)
    except Failure as failure:
        print(f"ext-data-control system test failed: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ext-data-control system test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
