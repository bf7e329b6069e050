"""Debian's CopyQ as a peer in the benchmarks: a server over a home folder of
its own, its client calls, and a history of given texts seeded into it.

CopyQ is a measurement tool, never a dependency of the program: the
comparison installs it when it is missing.
"""
import os
import shutil
import subprocess
import time

# CopyQ keeps at most this many items in one tab: a larger history is
# spread over further tabs, the newest texts in the clipboard tab.
TAB_ITEMS = 10_000
# Texts added by one client call. Each call has a time limit of its own and
# the tab's size is checked after it, so a seeding that stalls says where.
CHUNK = 1_000
CHUNK_SECONDS = 120
# The session names the settings folder inside each home, so every copy of
# a seeded home is read under the same name.
SESSION = "bench"

# The client reads "\n" in its arguments as a line break: scripts spell it
# String.fromCharCode(10).
ADD_CHUNK = """
    var file = new File(str(arguments[1]));
    if (!file.openReadOnly()) throw "cannot read " + str(arguments[1]);
    var lines = str(file.readAll()).split(String.fromCharCode(10));
    file.close();
    tab(str(arguments[2]));
    add.apply(this, lines);
    print(size());
"""

COUNT_TAB = "tab(str(arguments[1])); print(size());"


# Debian's copyq recommends its plugins, and a default install brings
# them: without the image plugin CopyQ keeps no image at all.
PACKAGES = ("copyq", "copyq-plugins")


def installed(package):
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", package], capture_output=True, text=True)
    return done.returncode == 0 and done.stdout.endswith(" installed")


def ensure_installed():
    if shutil.which("copyq") and all(installed(package) for package in PACKAGES):
        return
    print("installing Debian's copyq and its plugins for this measurement", flush=True)
    apt = ["apt-get", "install", "-y", "--no-install-recommends", *PACKAGES]
    subprocess.run(apt if os.geteuid() == 0 else ["sudo", "-n", *apt], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def process_stop(process):
    process.terminate()
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class CopyQ:
    """A CopyQ server over `home`, in a session named for this run so that
    no other CopyQ on the machine answers its calls."""

    def __init__(self, home, show=False, session_bus=True):
        self.session = SESSION
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                        XDG_RUNTIME_DIR=home.rstrip("/") + "-runtime")
        if not session_bus:
            self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.started = time.monotonic()
        self.process = subprocess.Popen(["copyq", "-s", self.session], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while self.call("eval", "1", timeout=5) is None:
            if time.monotonic() > deadline or self.process.poll() is not None:
                process_stop(self.process)
                raise SystemExit("copyq's server did not answer")
            time.sleep(0.05)
        if show:
            self.call("show")

    def call(self, *args, timeout=600):
        """The client's output, or None when it failed or ran out of time."""
        try:
            done = subprocess.run(["copyq", "-s", self.session, *args], env=self.env, capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout if done.returncode == 0 else None

    def popen(self, *args):
        return subprocess.Popen(["copyq", "-s", self.session, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

    def tab_size(self, name):
        answer = self.call("eval", COUNT_TAB, name, timeout=CHUNK_SECONDS)
        return int(answer.strip()) if answer and answer.strip().isdigit() else None

    def tabs(self):
        answer = self.call("eval", "print(tab().join(String.fromCharCode(10)));", timeout=60) or ""
        return [name for name in answer.splitlines() if name]

    def stop(self):
        self.call("exit", timeout=20)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process_stop(self.process)


def tab_plan(count, home_tab):
    """(tab name, first index, end index) for `count` texts oldest first:
    whole tabs of TAB_ITEMS, the newest of them the clipboard tab."""
    plan = []
    for start in range(0, count, TAB_ITEMS):
        end = min(start + TAB_ITEMS, count)
        plan.append((home_tab if end == count else f"older {start // TAB_ITEMS}", start, end))
    return plan


def seed(home, texts, folder):
    """A CopyQ home holding `texts` (oldest first; no text holds a line
    break), the newest on top of its clipboard tab. Each chunk of CHUNK texts
    is one client call with its own time limit, and the tab's size is checked
    after it; the whole history is counted again by a fresh server over the
    saved home.

    The servers that seed have no session bus: with the accessibility bus
    on it (the program starts one), each added text is told to it, and
    100,000 texts take ten minutes instead of half of one."""
    chunk_file = os.path.join(folder, "copyq-chunk.txt")
    copyq = CopyQ(home, session_bus=False)
    try:
        if copyq.call("config", "maxitems", str(TAB_ITEMS), timeout=60) is None:
            raise SystemExit("copyq did not take its item limit")
        home_tab = (copyq.call("config", "clipboard_tab", timeout=60) or "").strip() or "&clipboard"
        plan = tab_plan(len(texts), home_tab)
        for name, first, end in plan:
            for start in range(first, end, CHUNK):
                stop_at = min(start + CHUNK, end)
                with open(chunk_file, "w", encoding="utf-8") as handle:
                    handle.write("\n".join(texts[start:stop_at]))
                answer = copyq.call("eval", ADD_CHUNK, chunk_file, name, timeout=CHUNK_SECONDS)
                held = int(answer.strip()) if answer and answer.strip().isdigit() else None
                if held != stop_at - first:
                    raise SystemExit(f"copyq's tab {name!r} holds {held} texts after adding up to "
                                     f"{stop_at - first} (call {'answered' if answer else 'failed or timed out'})")
    finally:
        copyq.stop()
        if os.path.exists(chunk_file):
            os.remove(chunk_file)
    # What a later server reads back is what the rows measure.
    copyq = CopyQ(home, session_bus=False)
    try:
        counted = 0
        for name, first, end in plan:
            held = copyq.tab_size(name)
            if held != end - first:
                raise SystemExit(f"copyq's saved tab {name!r} holds {held} of {end - first} texts")
            counted += held
    finally:
        copyq.stop()
    return counted


def top_item_has(copyq, mime):
    """Whether the clipboard tab's top item holds `mime`. Asked by a client
    call: a script that waits inside the server holds back what the server
    does with a new clipboard until it ends."""
    answer = copyq.call("eval", 'print(size() > 0 ? str(read("?", 0)) : "")', timeout=60) or ""
    return mime in answer.split()
