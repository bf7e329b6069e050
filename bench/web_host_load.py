#!/usr/bin/python3
"""The web host under load: pages calling at once, with and without a flood
of connections that carry no token.

  bench/web_host_load.py PATH/TO/marlovent [--clients 10] [--seconds 10] [--flood 100]

Starts the program as the web host on the simulated desktop over a data
folder of its own. Each client is a page: it keeps its connections open
(six, as a browser does) and makes calls on them one after another. The
flood opens connections without the token in a loop, half of them silent
and half sending a request that is refused, and holds `--flood` of them.
Prints, for the pages alone and for the pages under the flood: calls
answered, calls cut (no whole answer), and answers a second.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def trade_token(port, token):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", f"/?t={token}", headers={"Host": f"127.0.0.1:{port}"})
    answer = connection.getresponse()
    answer.read()
    return (answer.getheader("Set-Cookie") or "").split(";")[0]


def main_wid(port, cookie):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", "/events?wid=desktop", headers={"Host": f"127.0.0.1:{port}", "Cookie": cookie})
    answer = connection.getresponse()
    text = ""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        text += answer.read1(65536).decode("utf-8", "replace")
        match = re.search(r'"label":"main"[^}]*?"wid":"([^"]+)"|"wid":"([^"]+)"[^}]*?"label":"main"', text)
        if match:
            connection.close()
            return match.group(1) or match.group(2)
    raise SystemExit("no main window on the desktop stream")


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.answered = 0
        self.cut = 0

    def add(self, ok):
        with self.lock:
            if ok:
                self.answered += 1
            else:
                self.cut += 1


def page_client(port, cookie, wid, stop, counts, connections=6):
    host = f"127.0.0.1:{port}"
    headers = {"Host": host, "Origin": f"http://{host}", "Cookie": cookie, "Content-Type": "application/json"}
    body = json.dumps({"id": 1, "cmd": "get_current_app_version", "wid": wid, "args": {}})
    pool = [http.client.HTTPConnection("127.0.0.1", port, timeout=10) for _ in range(connections)]
    turn = 0
    while not stop.is_set():
        connection = pool[turn % connections]
        turn += 1
        try:
            connection.request("POST", "/ipc", body=body, headers=headers)
            answer = connection.getresponse()
            data = answer.read()
            counts.add(answer.status == 200 and b'"ok":true' in data)
        except (OSError, http.client.HTTPException):
            counts.add(False)
            connection.close()
            pool[(turn - 1) % connections] = http.client.HTTPConnection("127.0.0.1", port, timeout=10)


def flood(port, stop, held):
    sockets = []
    request = f"GET /desktop HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    n = 0
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            if n % 2 == 0:
                s.sendall(request)
            sockets.append(s)
        except OSError:
            pass
        n += 1
        while len(sockets) > held:
            sockets.pop(0).close()
    for s in sockets:
        s.close()


def measure(port, cookie, wid, clients, seconds, flood_size):
    stop = threading.Event()
    counts = Counts()
    threads = [threading.Thread(target=page_client, args=(port, cookie, wid, stop, counts)) for _ in range(clients)]
    if flood_size:
        threads.append(threading.Thread(target=flood, args=(port, stop, flood_size)))
    start = time.monotonic()
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - start
    total = counts.answered + counts.cut
    return {
        "answered": counts.answered,
        "cut": counts.cut,
        "cutPercent": round(100.0 * counts.cut / total, 2) if total else 0.0,
        "answersPerSecond": round(counts.answered / elapsed),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("marlovent")
    parser.add_argument("--clients", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--flood", type=int, default=100)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="marlovent-web-load-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, MARLOVENT_HOST="web",
               MARLOVENT_PLATFORM="sim")
    env.pop("DISPLAY", None)
    child = subprocess.Popen([options.marlovent], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = None
        deadline = time.monotonic() + 60
        while url is None and time.monotonic() < deadline:
            url = re.search(r"http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+)", child.stdout.readline() or "")
        if url is None:
            raise SystemExit("the web host printed no address")
        port = int(url.group(1))
        cookie = trade_token(port, url.group(2))
        wid = main_wid(port, cookie)
        figures = {
            "clients": options.clients,
            "pages": measure(port, cookie, wid, options.clients, options.seconds, 0),
            "pagesUnderFlood": measure(port, cookie, wid, options.clients, options.seconds, options.flood),
            "flood": options.flood,
        }
        print(json.dumps(figures, indent=2))
        return 0
    finally:
        child.terminate()
        try:
            child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            child.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
