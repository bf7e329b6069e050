#!/usr/bin/python3
"""The web host on this display's desktop says what it is.

Run under `xvfb-run -a ...`:

  web_host_desktop_system_test.py --marlovent PATH

With a display and MARLOVENT_HOST=web the program runs on the real X
clipboard: a text copied with xclip is captured. The sim's controls are not
offered there (they would act on a clipboard nobody watches, and the page
takes them as the sign of a simulated desktop), so the page shows the note
for this desktop, which says that pasting needs the desktop application.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from desktop_checks import Failure, WebPage, check, wait_for


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marlovent", required=True)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-web-desktop-")
    children = []
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, MARLOVENT_HOST="web",
                   NO_AT_BRIDGE="1")
        env.pop("MARLOVENT_PLATFORM", None)
        child = subprocess.Popen([options.marlovent, "--autostart"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        children.append(child)
        notice = child.stdout.readline().strip()
        check(notice == "marlovent: running on this X11 desktop", f"first line: {notice!r}")
        url = wait_for(lambda: re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", child.stdout.readline() or ""),
                       20)
        check(url, "the web host printed no address")
        page = WebPage(int(url.group(1)), url.group(2))

        layer = page.call("get_desktop_layer", {})
        expected = {"layer": "x11", "screenCopy": True, "gnomeExtension": "none"}
        check(layer.get("ok") and layer.get("value") == expected, f"get_desktop_layer: {layer}")

        status, _ = page.get("/sim/state")
        check(status in (403, 404), f"the sim's controls answered {status} on a real desktop")

        copier = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(copier)
        copier.stdin.write("copied on the real desktop".encode())
        copier.stdin.close()

        def captured():
            answer = page.call("list_items", {})
            return answer.get("ok") and "copied on the real desktop" in str(answer.get("value"))

        check(wait_for(captured), "the real copy was not captured")
        print("web host desktop system test: ok")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        for process in reversed(children):
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
