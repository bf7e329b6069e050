#!/usr/bin/python3
"""Later starts on one data folder hand over to the program running there.

Run in a desktop of its own (a private runtime folder, D-Bus, Xvfb):

  instance_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR]

The program starts with "--autostart", its window hidden. Beside it, a
second "--autostart" ends at once and quietly; "--show" ends after the
running program's main window showed as the launch shortcut shows it; a
click outside hides it again; "--quick-paste" shows its quick-paste view,
Escape hides it; a plain start shows the main window again. Each of them
ends with code 0 while the first program runs on, the only one, also a
"--show" with no runtime folder or one made after the first start. Once it
ended, "--quick-paste" fails with its reason, a "--show" that waits for a
holder of the lock that never answers ends on TERM, and "--show" starts
the program, whose window shows.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_checks import ProgramSession, check, geometry, run, run_check, wait_for, xdotool

TITLE = "^Marlovent$"
QUICK_PASTE_WIDTH = 360
HANDED_OVER = "marlovent: already running on this data folder; its window is shown"
HANDED_OVER_QUICK_PASTE = "marlovent: already running on this data folder; its quick paste is shown"
QUICK_PASTE_NOT_RUNNING = "marlovent: --quick-paste needs Marlovent running on this data folder"


def visible_windows():
    return xdotool("search", "--onlyvisible", "--name", TITLE).split()


def main_windows():
    return [w for w in visible_windows() if abs(geometry(w)[2] - QUICK_PASTE_WIDTH) > 2]


def quick_paste_windows():
    return [w for w in visible_windows() if abs(geometry(w)[2] - QUICK_PASTE_WIDTH) <= 2]


def main():
    parser = argparse.ArgumentParser()
    for name in ("marlovent", "invoke", "wm"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--shots", default="")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-instance-")
    session = ProgramSession(options, work)

    def shoot(name):
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            run("import", "-window", "root", os.path.join(options.shots, name))

    def later_start(*args, env=None):
        """A start beside the running program: it must end by itself."""
        try:
            done = subprocess.run([options.marlovent, *args], env=env or session.env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"marlovent {' '.join(args)} beside a running program never ended")
        return done.returncode, done.stdout.strip(), done.stderr.strip()

    def still_one(first):
        check(first.poll() is None, f"the first program ended: {session.stderr()}")
        owners = {xdotool("getwindowpid", w) for w in xdotool("search", "--name", TITLE).split()}
        check(owners == {str(first.pid)}, f"windows of other processes than the first: {owners} vs {first.pid}")

    def hand_over():
        session.window_manager()
        first = session.marlovent("--autostart")
        session.copy("kept by the first")

        code, out, err = later_start("--autostart")
        check((code, out, err) == (0, "", ""), f"a second --autostart: {code} {out!r} {err!r}")
        time.sleep(2)
        check(not visible_windows(), "a second --autostart showed a window")

        code, out, err = later_start("--show")
        check(code == 0 and out == HANDED_OVER, f"--show beside the program: {code} {out!r} {err!r}")
        check(wait_for(main_windows, 20), "--show did not show the running program's main window")
        still_one(first)
        time.sleep(1.0)
        shoot("instance-show.png")
        xdotool("mousemove", "1270", "790", "click", "1")
        check(wait_for(lambda: not visible_windows(), 20), "a click outside did not hide the main window")

        code, out, err = later_start("--quick-paste")
        check(code == 0 and out == HANDED_OVER_QUICK_PASTE, f"--quick-paste beside the program: {code} {out!r} {err!r}")
        check(wait_for(quick_paste_windows, 20), "--quick-paste did not show the quick-paste view")
        still_one(first)
        time.sleep(1.0)
        shoot("instance-quick-paste.png")
        xdotool("key", "Escape")
        check(wait_for(lambda: not visible_windows(), 20), "Escape did not hide the quick-paste view")

        code, out, err = later_start()
        check(code == 0 and out == HANDED_OVER, f"a second start: {code} {out!r} {err!r}")
        check(wait_for(main_windows, 20), "a second start did not show the running program's main window")
        still_one(first)
        time.sleep(1.0)
        shoot("instance-second-start.png")

        # Starts whose runtime folder differs from the first's: none at all,
        # and one made after the first started.
        xdotool("mousemove", "1270", "790", "click", "1")
        check(wait_for(lambda: not visible_windows(), 20), "a click outside did not hide the main window")
        unset = {k: v for k, v in session.env.items() if k != "XDG_RUNTIME_DIR"}
        made_later = os.path.join(work, "runtime-made-later")
        os.mkdir(made_later, 0o700)
        for name, env in (("no runtime folder", unset), ("a runtime folder made later", dict(session.env, XDG_RUNTIME_DIR=made_later))):
            code, out, err = later_start("--show", env=env)
            check(code == 0 and out == HANDED_OVER, f"--show with {name}: {code} {out!r} {err!r}")
            check(wait_for(main_windows, 20), f"--show with {name} did not show the running program's main window")
            still_one(first)
            xdotool("mousemove", "1270", "790", "click", "1")
            check(wait_for(lambda: not visible_windows(), 20), "a click outside did not hide the main window")

        first.terminate()
        first.wait(timeout=30)
        code, out, err = later_start("--quick-paste")
        check(code != 0 and err.startswith(QUICK_PASTE_NOT_RUNNING),
              f"--quick-paste with nothing running: {code} {out!r} {err!r}")
        check(not visible_windows(), "--quick-paste with nothing running showed a window")

        # A start that waits for a holder that never answers ends on TERM.
        import fcntl
        lock = open(os.path.join(session.data, "marlovent.lock"), "a")
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        waiting = subprocess.Popen([options.marlovent, "--show"], env=session.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.0)
        check(waiting.poll() is None, "a start beside a silent holder did not wait")
        waiting.terminate()
        try:
            waiting.wait(timeout=20)
        except subprocess.TimeoutExpired:
            waiting.kill()
            waiting.wait()
            raise AssertionError("a waiting start did not end on TERM")
        lock.close()

        started = session.marlovent("--show")
        check(wait_for(main_windows, 60), "--show with nothing running did not start the program")
        check(started.poll() is None, f"--show with nothing running ended: {session.stderr()}")

    try:
        return run_check("instance system test", hand_over)
    except AssertionError as error:
        print(f"instance system test failed: {error}", file=sys.stderr)
        return 1
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
