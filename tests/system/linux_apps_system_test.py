#!/usr/bin/python3
"""Text expansion and input rescue of the whole program in Debian's own
applications: Chromium on a local page and mousepad, on a real X server
with a window manager and the accessibility bus.

Run under `dbus-run-session -- xvfb-run -a ...`:

  linux_apps_system_test.py --marlovent PATH --invoke PATH --wm PATH [--shots DIR] expansion|rescue

expansion: expansion is switched on with the built-in application list
unchanged (which lists chromium and mousepad) and the clipboard empty; in
Chromium's textarea and in mousepad, ";sig" and Tab leave "Best regards"
(typed), and ";addr" and Tab leave a two-line address (pasted through the
clipboard, which is empty again afterwards); neither text enters the
history.

rescue: with the accessibility bus's IsEnabled off, the program switches
it on; text typed into Chromium's textarea is kept by input rescue under
the app key "chromium" and the page's title; what is typed into the
page's password field never is.

The texts are read back through AT-SPI, independently of the program.
xdotool types; its keys count as a person's through the test switch that
names its XTest device.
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

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Draft page</title>
<style>body{margin:0} textarea{position:fixed;left:0;top:0;width:100%;height:60%;font-size:18px}
input{position:fixed;left:0;top:70%;width:100%;height:20%;font-size:18px}</style></head>
<body><textarea id="draft" aria-label="Draft"></textarea>
<input id="secret" type="password" aria-label="Passphrase"></body></html>
"""
SIGNATURE = "Best regards"
ADDRESS = "1-2-3 Chiyoda\nTokyo 100-0001"
CHROMIUM_SIZE = (900, 600)


def shoot(shots, name):
    if shots and shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(shots, name)], capture_output=True, timeout=30)


def focused_text(app_name):
    """The text of the focused text field of the application named
    `app_name` on the accessibility bus, or None."""

    def search(node, depth):
        if node is None or depth > 60:
            return None
        try:
            states = node.get_state_set()
            if states.contains(Atspi.StateType.FOCUSED) and node.get_text_iface() is not None:
                return node
            for index in range(node.get_child_count()):
                found = search(node.get_child_at_index(index), depth + 1)
                if found is not None:
                    return found
        except Exception:  # an element that went away while walking
            return None
        return None

    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or (app.get_name() or "").lower() != app_name:
            continue
        found = search(app, 0)
        if found is not None:
            text = found.get_text_iface()
            return text.get_text(0, text.get_character_count())
    return None


def accessibility_status():
    """The accessibility bus's IsEnabled, or None when it does not answer."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                          "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"],
                         capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        return None
    return "true" in out.stdout


def set_accessibility_status(enabled):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                          "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                          "<true>" if enabled else "<false>"], capture_output=True, text=True, timeout=30)
    return out.returncode == 0 and accessibility_status() is enabled


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--wm", required=True)
    parser.add_argument("--shots", default="")
    parser.add_argument("case", choices=["expansion", "rescue"])
    options = parser.parse_args()
    if options.shots:
        os.makedirs(options.shots, exist_ok=True)
    for program in ("chromium", "mousepad", "xdotool"):
        if shutil.which(program) is None:
            print(f"linux apps system test: skipped, no {program}")
            return 0

    work = tempfile.mkdtemp(prefix="marlovent-linux-apps-")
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

        def start(argv, child_env):
            child = subprocess.Popen(argv, env=child_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            children.append(child)
            return child

        if options.case == "expansion":
            invoke("create_snippet", {"title": "Signature", "content": SIGNATURE, "trigger": ";sig"})
            invoke("create_snippet", {"title": "Address", "content": ADDRESS, "trigger": ";addr"})
            invoke("save_snippet_expansion_enabled", {"enabled": True})
        else:
            invoke("save_input_rescue_interval_seconds", {"seconds": 2})

        start([options.wm], base)
        check(wait_for(window_manager_up), "the window manager did not come up")
        page = os.path.join(work, "page.html")
        with open(page, "w", encoding="utf-8") as handle:
            handle.write(PAGE)

        if options.case == "rescue":
            # A session whose status says no assistive technology is on:
            # the program asks for it, as a screen reader does.
            check(set_accessibility_status(False), "the accessibility bus did not answer")
        program = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        children.append(program)
        first = program.stdout.readline().strip()
        if first != "marlovent: running on this X11 desktop":
            raise Skip(f"not the x11 platform: {first!r}")

        # Current Chromium builds its accessible tree only with this switch
        # (the README says so); the page is the one typed into.
        start(["chromium", "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--no-sandbox",
               "--force-renderer-accessibility", f"--user-data-dir={os.path.join(work, 'chromium')}",
               "--window-position=0,0", f"--window-size={CHROMIUM_SIZE[0]},{CHROMIUM_SIZE[1]}",
               f"--app=file://{page}"], base)
        browser = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Draft page").split(), 60)
        check(browser, "Chromium never showed the page")
        browser = browser[0]

        def click_into(window, fraction_y):
            xdotool("windowactivate", "--sync", window)
            xdotool("mousemove", "--window", window, str(CHROMIUM_SIZE[0] // 2), str(int(CHROMIUM_SIZE[1] * fraction_y)))
            xdotool("click", "1")

        click_into(browser, 0.3)
        check(wait_for(lambda: focused_text("chromium") == ""), "Chromium's textarea never had the focus")

        if options.case == "rescue":
            check(wait_for(lambda: accessibility_status() is True),
                  "the program did not switch the accessibility bus's IsEnabled on")
            xdotool("type", "--delay", "40", "draft about the quarterly budget")
            check(wait_for(lambda: focused_text("chromium") == "draft about the quarterly budget"),
                  "typing did not reach the textarea")
            found = wait_for(lambda: invoke("search_work_snapshots", {"query": "quarterly", "limit": 10}))
            shoot(options.shots, "linux-apps-rescue-chromium.png")
            check(found, "input rescue kept nothing of the textarea")
            check(found[0]["appKey"] == "chromium", f"the group's app key: {found[0]['appKey']!r}")
            check(found[0]["windowTitle"] and "Draft page" in found[0]["windowTitle"],
                  f"the group's title: {found[0]['windowTitle']!r}")
            click_into(browser, 0.8)
            xdotool("type", "--delay", "40", "hunter2passphrase")
            # Several capture intervals pass with the password field focused.
            time.sleep(7)
            check(not invoke("search_work_snapshots", {"query": "hunter2passphrase", "limit": 10}),
                  "input rescue kept the password field")
            print("linux apps system test (rescue): ok")
            return 0

        def expand_in(app_name, window):
            check(wait_for(lambda: xdotool("getactivewindow") == window), f"{app_name} does not have the focus")
            xdotool("type", "--delay", "60", "Hi ;sig")
            check(wait_for(lambda: (focused_text(app_name) or "").endswith(";sig")),
                  f"typing did not reach {app_name}: {focused_text(app_name)!r}")
            time.sleep(0.5)
            xdotool("key", "Tab")
            check(wait_for(lambda: focused_text(app_name) == "Hi " + SIGNATURE),
                  f"{app_name}: ;sig was not expanded: {focused_text(app_name)!r}")
            xdotool("type", "--delay", "60", " ;addr")
            check(wait_for(lambda: (focused_text(app_name) or "").endswith(";addr")),
                  f"typing did not reach {app_name}: {focused_text(app_name)!r}")
            time.sleep(0.5)
            xdotool("key", "Tab")
            check(wait_for(lambda: focused_text(app_name) == f"Hi {SIGNATURE} {ADDRESS}"),
                  f"{app_name}: ;addr was not pasted: {focused_text(app_name)!r}")
            shoot(options.shots, f"linux-apps-expanded-{app_name}.png")

        expand_in("chromium", browser)
        field_dir = os.path.join(work, "mousepad")
        os.makedirs(field_dir)
        start(["mousepad", os.path.join(field_dir, "draft.txt")], base)
        editor = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "draft.txt").split())
        check(editor, "mousepad never showed")
        xdotool("windowactivate", "--sync", editor[0])
        check(wait_for(lambda: focused_text("mousepad") == ""), "mousepad's text view never had the focus")
        expand_in("mousepad", editor[0])

        items = invoke("query_history_items", {"request": {
            "query": "", "kind": "all", "pinnedOnly": False, "dateRange": "all", "searchMode": "smart",
            "aiCategory": "all", "limit": 50, "offset": 0, "activeSourceAppKey": None}})["items"]
        check(not [i for i in items if "Chiyoda" in (i.get("content") or "")],
              "the pasted expansion entered the history")
        check(subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True).stdout == b""
              if shutil.which("xclip") else True, "the clipboard was not left empty")
        print("linux apps system test (expansion): ok")
        return 0
    except Skip as skipped:
        print(f"linux apps system test: skipped, {skipped}")
        return 0
    except Failure as failure:
        print(f"linux apps system test failed: {failure}", file=sys.stderr)
        shoot(options.shots, f"linux-apps-{options.case}-failure.png")
        return 1
    finally:
        stop_children(children)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
