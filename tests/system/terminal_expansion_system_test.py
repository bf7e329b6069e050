#!/usr/bin/python3
"""Text expansion of the whole program into Debian's xterm, on a real X
server with a window manager.

Run under `dbus-run-session -- xvfb-run -a ...`:

  terminal_expansion_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR]

The xterm runs `cat` into a file, so what reaches the terminal's input is
read back independently of the program. A two-line snippet is pasted
through the clipboard; a terminal reads Ctrl+V as a control character, so
the expansion must paste with the keys the terminal pastes with. "Hello
;addr" and Tab, then Enter and Ctrl+D, leave "Hello " and the address in
the file.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import Failure, Skip, check, wait_for, xdotool, read, stop_children, window_manager_up

ADDRESS = "1-2-3 Chiyoda\nTokyo 100-0001"
TITLE = "expansion-terminal"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()
    for program in ("xterm", "xdotool"):
        if shutil.which(program) is None:
            print(f"terminal expansion system test: skipped, no {program}")
            return 0
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)

    work = tempfile.mkdtemp(prefix="marlovent-terminal-")
    children = []
    try:
        base = dict(os.environ, HOME=work)
        env = dict(base, XDG_DATA_HOME=os.path.join(work, "xdg"), NO_AT_BRIDGE="1",
                   MARLOVENT_TEST_X11_PHYSICAL_DEVICE="Virtual core XTEST keyboard")
        data = os.path.join(env["XDG_DATA_HOME"], "com.marlovent.app")

        def invoke(command, args):
            done = subprocess.run([options.invoke, data, command, json.dumps(args)], capture_output=True, text=True,
                                  timeout=60)
            check(done.returncode == 0, f"{command}: {done.stdout}{done.stderr}")
            return json.loads(done.stdout) if done.stdout.strip() else None

        invoke("create_snippet", {"title": "Address", "content": ADDRESS, "trigger": ";addr"})
        invoke("save_snippet_expansion_enabled", {"enabled": True})
        invoke("save_snippet_expansion_app_overrides", {"overrides": [
            {"appKey": "xterm", "appLabel": "XTerm", "enabled": True}]})

        children.append(subprocess.Popen([options.wm], env=base, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL))
        check(wait_for(window_manager_up), "the window manager did not come up")
        out = os.path.join(work, "typed.txt")
        children.append(subprocess.Popen(["xterm", "-title", TITLE, "-geometry", "80x12+40+40", "-e", "sh", "-c",
                                          f"stty sane; cat > '{out}'"], env=base,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        terminal = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$").split())
        check(terminal, "xterm never showed")
        terminal = terminal[0]
        xdotool("windowactivate", "--sync", terminal)
        check(wait_for(lambda: xdotool("getactivewindow") == terminal), "xterm never got the focus")

        program = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        children.append(program)
        first = program.stdout.readline().strip()
        if first != "marlovent: running on this X11 desktop":
            raise Skip(f"not the x11 platform: {first!r}")
        # The start may raise nothing of ours, but the page loads first.
        time.sleep(4)
        xdotool("windowactivate", "--sync", terminal)
        check(wait_for(lambda: xdotool("getactivewindow") == terminal), "the start kept the focus from xterm")

        xdotool("type", "--delay", "60", "Hello ;addr")
        xdotool("key", "Tab")
        # What cat got is on the screen before it is in the file: Enter and
        # Ctrl+D end the line and the input once the expansion is done.
        time.sleep(3)
        if options.shots and shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(options.shots, "terminal-expanded.png")],
                           capture_output=True, timeout=30)
        xdotool("key", "Return")
        xdotool("key", "ctrl+d")
        expected = "Hello " + ADDRESS + "\n"
        check(wait_for(lambda: read(out) == expected),
              f"the terminal got {read(out)!r}, not {expected!r}")
        used = wait_for(lambda: [s for s in invoke("list_snippets", {})
                                 if s["trigger"] == ";addr" and s["useCount"] == 1])
        check(used, "the expansion was not counted as a use of the snippet")
        print("terminal expansion system test: ok")
        return 0
    except Skip as skipped:
        print(f"terminal expansion system test: skipped, {skipped}")
        return 0
    except Failure as failure:
        print(f"terminal expansion system test failed: {failure}", file=sys.stderr)
        return 1
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
