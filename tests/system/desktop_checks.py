"""What the desktop system checks share: their failure types, waiting,
commands and xdotool, the window manager's presence and file reads, and
the page's side of the web host. Each check script imports it from beside
itself."""
import http.client
import json
import os
import re
import subprocess
import sys
import time


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# How long a step waits for the state it needs before it fails. Every wait
# ends as soon as that state is there, so this is only the ceiling for a
# machine that is busy with other work.
PATIENCE = 60.0


def wait_for(predicate, seconds=PATIENCE, interval=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def key_grabbed(keysym_name, modifiers):
    """Whether another client holds a grab of the key with these modifiers
    (X modifier mask bits) on the root window, as a program does once its
    global shortcut is registered: our own grab of it is refused then."""
    import ctypes
    import ctypes.util
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                             ctypes.c_int, ctypes.c_int]
    x11.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    refused = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda display, event: refused.append(True) or 0)
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    previous = x11.XSetErrorHandler(handler)
    try:
        root = x11.XDefaultRootWindow(display)
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name.encode()))
        x11.XGrabKey(display, code, modifiers, root, 0, 1, 1)
        x11.XSync(display, 0)
        if not refused:
            x11.XUngrabKey(display, code, modifiers, root)
            x11.XSync(display, 0)
        return bool(refused)
    finally:
        x11.XSetErrorHandler(ctypes.c_void_p(previous))
        x11.XCloseDisplay(display)


CONTROL_ALT = 0x4 | 0x8  # ControlMask | Mod1Mask


def run(*argv):
    """A command's standard output, stripped; empty when it failed."""
    done = subprocess.run(list(argv), capture_output=True, text=True, timeout=30)
    return done.stdout.strip() if done.returncode == 0 else ""


def xdotool(*args):
    return run("xdotool", *args)


def run_check(label, body):
    """Runs body(), says whether it passed, was skipped or failed, and
    answers the exit code."""
    try:
        body()
    except Skip as skipped:
        print(f"{label}: skipped, {skipped}")
        return 0
    except Failure as failure:
        print(f"{label} failed: {failure}", file=sys.stderr)
        return 1
    print(f"{label}: ok")
    return 0


def japanese_locale(env, locales):
    """Makes env's C library find ja_JP.UTF-8, generating it once when the
    system has not."""
    env.update(LANG="ja_JP.UTF-8")
    # Either would speak over LANG: LC_ALL for every category, LANGUAGE for
    # the messages.
    env.pop("LC_ALL", None)
    env.pop("LANGUAGE", None)
    if any(name.lower().replace("-", "") == "ja_jp.utf8" for name in run("locale", "-a").split()):
        return
    target = os.path.join(locales, "ja_JP.UTF-8")
    if not os.path.isdir(target):
        os.makedirs(locales, exist_ok=True)
        done = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", target], capture_output=True, timeout=120)
        if done.returncode not in (0, 1) or not os.path.isdir(target):
            raise Skip("no ja_JP.UTF-8 locale and localedef cannot make one")
    env["LOCPATH"] = locales


def window_manager_up():
    """A window manager announced itself the EWMH way on the root window."""
    return "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values.get("X", 0)), int(values.get("Y", 0)), int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def read(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return handle.read()
    except OSError:
        return None


def stop_children(children):
    """Ends the processes a check started, the last started first."""
    for child in reversed(children):
        child.terminate()
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()


class ProgramSession:
    """The window manager, the program and whatever else a check starts,
    over a data folder of its own under `work`; `options` names the
    programs (wm, invoke, marlovent)."""

    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.children = []
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=work, NO_AT_BRIDGE="1")
        for name in ("MARLOVENT_HOST", "MARLOVENT_PLATFORM"):
            self.env.pop(name, None)
        self.data = os.path.join(self.env["XDG_DATA_HOME"], "com.marlovent.app")
        self.program = None
        self.err_path = os.path.join(work, "stderr.txt")

    def start(self, *argv, **kwargs):
        child = subprocess.Popen(list(argv), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.children.append(child)
        return child

    def window_manager(self):
        self.start(self.options.wm)
        check(wait_for(window_manager_up), "the window manager did not come up")

    def invoke(self, name, args):
        done = subprocess.run([self.options.invoke, self.data, name, args], capture_output=True, text=True,
                              timeout=60, env=self.env)
        check(done.returncode == 0, f"{name}: {done.stdout}{done.stderr}")

    def copy(self, text):
        """Copies text with xclip and waits until the history lists it."""
        subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, timeout=30)
        quoted = json.dumps(text, ensure_ascii=False)

        def listed():
            done = subprocess.run([self.options.invoke, self.data, "list_items", "{}"], capture_output=True,
                                  text=True, timeout=60, env=self.env)
            return quoted in done.stdout

        check(wait_for(listed), f"{text!r} never reached the history")

    def marlovent(self, *args, env=None):
        self.program = subprocess.Popen([self.options.marlovent, *args], env=env or self.env,
                                        stdout=subprocess.DEVNULL, stderr=open(self.err_path, "w"),
                                        stdin=subprocess.DEVNULL)
        self.children.append(self.program)
        return self.program

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def close(self):
        stop_children(self.children)


class WebPage:
    """The page's side of the web host: the cookie, the main window's id, calls."""

    def __init__(self, port, token):
        self.port = port
        self.host = f"127.0.0.1:{port}"
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
        connection.request("GET", f"/?t={token}", headers={"Host": self.host})
        answer = connection.getresponse()
        cookie = answer.getheader("Set-Cookie") or ""
        answer.read()
        check(cookie, "no cookie for the token")
        self.cookie = cookie.split(";")[0]
        self.wid = self.main_wid()

    def main_wid(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        connection.request("GET", "/events?wid=desktop", headers={"Host": self.host, "Cookie": self.cookie})
        answer = connection.getresponse()
        check(answer.status == 200, f"desktop stream: {answer.status}")
        text = ""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            text += answer.read1(65536).decode("utf-8", "replace")
            for match in re.finditer(r'"label":"main"[^}]*?"wid":"([^"]+)"|"wid":"([^"]+)"[^}]*?"label":"main"', text):
                connection.close()
                return match.group(1) or match.group(2)
        raise Failure("no main window on the desktop stream")

    def get(self, path):
        """The status and body of a GET with the page's cookie."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        connection.request("GET", path, headers={"Host": self.host, "Cookie": self.cookie})
        answer = connection.getresponse()
        return answer.status, answer.read()

    def call(self, cmd, args):
        body = json.dumps({"id": 1, "cmd": cmd, "wid": self.wid, "args": args})
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        connection.request("POST", "/ipc", body=body, headers={
            "Host": self.host, "Origin": f"http://{self.host}", "Cookie": self.cookie,
            "Content-Type": "application/json"})
        answer = connection.getresponse()
        return json.loads(answer.read())
