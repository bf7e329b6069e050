#!/usr/bin/python3
"""Peak memory of the program on outside inputs built to make it grow.

  input_memory_probe.py --invoke build/marlovent-invoke
                        [--local-ai-probe build/bench/marlovent-local-ai-probe]
                        [--limit-mb 200] [--address-space-mb 4096] [--only NAME] [--timeout 300]

Each case writes its input into a fresh data folder, then runs one process
under prlimit (an address-space cap, so a run that still grows ends instead
of taking the machine) and reads its peak resident memory from
/usr/bin/time: a command through marlovent-invoke, or, for the local AI's
inputs, marlovent-local-ai-probe (the runtime's child through the POSIX
spawn path, the model and runtime downloads from an HTTPS server on
127.0.0.1 that this script runs and that never ends a body). A case passes
when the peak stays under --limit-mb and the process answered within
--timeout seconds: a command may refuse its input (refusing is what most of
them should do), a local AI input must be refused. One line per case, then
the count of those that failed; the exit status is 1 when any did.

Cases are the rows of CASES: a name, a function that prepares the data
folder and returns the argument vector to run, and whether only a refusal
passes. More inputs join as more rows of the same form.
"""
import argparse
import hashlib
import http.server
import json
import os
import ssl
import sqlite3
import struct
import subprocess
import sys
import signal
import tempfile
import threading
import time
import zipfile
import zlib


def manifest(item_count=0, text_count=0, extra=None):
    value = {"app": "Marlovent", "formatVersion": 2, "exportedAt": "2026-01-01T00:00:00.000Z",
             "scope": "all", "itemCount": item_count, "textCount": text_count,
             "richTextCount": 0, "imageCount": 0, "fileCount": 0}
    if extra:
        value.update(extra)
    return value


def write_backup(path, manifest_text, items_text):
    # Deflated entries: the reader accepts them, and a deep or wide
    # document is small on disk that way.
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        archive.writestr("manifest.json", manifest_text)
        archive.writestr("items.json", items_text)


class Tools:
    """The programs the cases run, and the endless HTTPS server, made the
    first time a case asks for it."""

    def __init__(self, invoke, local_ai_probe):
        self.invoke = invoke
        self.local_ai_probe = local_ai_probe
        self._server = None

    def command(self, data_dir, name, args):
        return [self.invoke, data_dir, name, json.dumps(args)]

    def server(self):
        if self._server is None:
            self._server = EndlessServer()
        return self._server

    def served_bytes(self):
        return None if self._server is None else self._server.sent

    def close(self):
        if self._server is not None:
            self._server.close()


class EndlessServer:
    """HTTPS on 127.0.0.1 whose every GET answers 200 with no length and
    zeros until the client goes (or SERVED_CAP bytes), with a certificate
    made for the run. `sent` is what the last answer wrote."""

    SERVED_CAP = 8 * 1024 ** 3
    PIECE = 64 * 1024

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="marlovent-probe-https-")
        self.ca_file = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.ca_file], check=True, capture_output=True)
        self.sent = 0
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                owner.sent = 0
                piece = bytes(EndlessServer.PIECE)
                try:
                    while owner.sent < EndlessServer.SERVED_CAP:
                        self.wfile.write(piece)
                        owner.sent += len(piece)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.http.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.ca_file, key)
        self.http.socket = context.wrap_socket(self.http.socket, server_side=True)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def url(self, name):
        return f"https://127.0.0.1:{self.http.server_address[1]}/{name}"

    def close(self):
        self.http.shutdown()
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))
        os.rmdir(self.folder)


def deep_items(data_dir, tools):
    path = os.path.join(data_dir, "deep.marloventbackup")
    depth = 50_000_000
    write_backup(path, json.dumps(manifest()), "[" * depth + "]" * depth)
    return tools.command(data_dir, "import_history_backup", {"filePath": path})


def wide_manifest(data_dir, tools):
    path = os.path.join(data_dir, "wide.marloventbackup")
    keys = ", ".join(f'"key{i}": {i}' for i in range(100_000))
    text = json.dumps(manifest())[:-1] + ", " + keys + "}"
    write_backup(path, text, "[]")
    return tools.command(data_dir, "import_history_backup", {"filePath": path})


# The local AI cases' data folder, inside the case's folder: what the
# driver reports left in it is the program's alone.
def local_ai_data(data_dir):
    return os.path.join(data_dir, "data")


def endless_runtime(data_dir, tools):
    # What a broken or hostile runtime does: answer and never stop.
    runtime = os.path.join(data_dir, "llama-completion")
    with open(runtime, "w") as out:
        out.write("#!/bin/sh\nexec yes 'a token of an answer that never ends'\n")
    os.chmod(runtime, 0o755)
    return [tools.local_ai_probe, "runtime-output", local_ai_data(data_dir), runtime]


# Small, so that a body refused only near its end of 1 GiB more shows.
DECLARED_DOWNLOAD_BYTES = 8 * 1024 * 1024


def endless_download(kind, name):
    def prepare(data_dir, tools):
        server = tools.server()
        return [tools.local_ai_probe, kind, local_ai_data(data_dir), server.url(name), server.ca_file,
                str(DECLARED_DOWNLOAD_BYTES)]
    return prepare


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def blank_png(width, height, colour_type, bytes_per_pixel):
    """A PNG of zero pixels, compressed row by row so that it is never whole
    in memory here either."""
    compressor = zlib.compressobj(9)
    row = b"\0" * (1 + width * bytes_per_pixel)
    parts = []
    for _ in range(height):
        parts.append(compressor.compress(row))
    parts.append(compressor.flush())
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", b"".join(parts))
            + png_chunk(b"IEND", b""))


def ocr_of(width, height, colour_type, bytes_per_pixel):
    def prepare(data_dir, tools):
        png = blank_png(width, height, colour_type, bytes_per_pixel)
        digest = hashlib.sha256(png).hexdigest()
        name = f"image_{digest}.png"
        images = os.path.join(data_dir, "clipboard-images")
        os.makedirs(images, exist_ok=True)
        with open(os.path.join(images, name), "wb") as out:
            out.write(png)
        # The store's own schema, made by a first command.
        subprocess.run([tools.invoke, data_dir, "get_history_usage_stats"], capture_output=True, timeout=120)
        db = sqlite3.connect(os.path.join(data_dir, "marlovent.sqlite3"))
        with db:
            cursor = db.execute(
                "INSERT INTO clipboard_items (content, content_hash, item_kind, image_file_name, image_mime, "
                "image_width, image_height, image_byte_size, created_at, last_copied_at) "
                "VALUES ('', ?, 'image', ?, 'image/png', ?, ?, ?, ?, ?)",
                ("image:" + digest, name, width, height, len(png), "2026-01-01T00:00:00.000Z",
                 "2026-01-01T00:00:00.000Z"))
            item = cursor.lastrowid
        db.close()
        return tools.command(data_dir, "run_image_ocr", {"id": item})
    return prepare


# (name, prepare, whether only a refusal passes)
CASES = [
    ("backup items.json nested 50,000,000 deep", deep_items, False),
    ("backup manifest with 100,000 keys", wide_manifest, False),
    ("OCR of a 30000 x 30000 PNG", ocr_of(30000, 30000, 0, 1), False),
    ("OCR of a 10000 x 10000 RGBA bomb", ocr_of(10000, 10000, 6, 4), False),
    ("runtime child that never stops writing", endless_runtime, True),
    ("model download past its declared size", endless_download("model-download", "model.gguf"), True),
    ("runtime download past its declared size", endless_download("runtime-download", "llama.tar.gz"), True),
]


def run_case(tools, prepare, limit_as_mb, timeout):
    with tempfile.TemporaryDirectory(prefix="marlovent-probe-") as data_dir:
        command = prepare(data_dir, tools)
        # The figures come from /usr/bin/time, not from our own wait: a peak
        # survives fork and exec, so a child of this process (which has held
        # the inputs) would start from this process's own peak.
        stats = os.path.join(data_dir, "time.txt")
        argv = ["/usr/bin/time", "-f", "%M %U %S", "-o", stats, "prlimit", f"--as={limit_as_mb * 1024 * 1024}", "--",
                *command]
        started = time.monotonic()
        # Standard error goes to a file: what a failed set-up said, shown
        # when there is no answer.
        with open(os.path.join(data_dir, "stderr.txt"), "w+b") as errors:
            child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=errors, start_new_session=True)
            killer = threading.Timer(timeout, lambda: os.killpg(child.pid, signal.SIGKILL))
            killer.start()
            output = child.stdout.read()
            code = child.wait()
            killer.cancel()
            seconds = time.monotonic() - started
            if not output.strip():
                errors.seek(0)
                output = errors.read()[-400:]
        with open(stats) as figures:
            last = figures.read().strip().splitlines()[-1].split()
        peak_kb, user, system = int(last[0]), float(last[1]), float(last[2])
        return peak_kb / 1024, user + system, seconds, code, output.decode(errors="replace")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--local-ai-probe", help="the local AI driver; by default bench/ of the build beside --invoke")
    parser.add_argument("--limit-mb", type=float, default=200)
    parser.add_argument("--address-space-mb", type=int, default=4096)
    parser.add_argument("--only", help="run the cases whose name holds this text")
    parser.add_argument("--timeout", type=float, default=300, help="seconds before a run is killed")
    options = parser.parse_args(argv)
    invoke = os.path.abspath(options.invoke)
    local_ai_probe = os.path.abspath(options.local_ai_probe or os.path.join(os.path.dirname(invoke), "bench",
                                                                            "marlovent-local-ai-probe"))
    tools = Tools(invoke, local_ai_probe)
    print(f"load average {os.getloadavg()[0]:.1f}")
    failed = 0
    try:
        for title, prepare, must_refuse in CASES:
            if options.only and options.only not in title:
                continue
            peak, cpu, seconds, code, output = run_case(tools, prepare, options.address_space_mb, options.timeout)
            # 0 answered, 1 refused; anything else is a crash or the cap.
            ok = peak < options.limit_mb and (code == 1 if must_refuse else code in (0, 1))
            failed += not ok
            answer = output.strip().splitlines()[0][:120] if output.strip() else "(no answer)"
            served = ""
            if tools.served_bytes() is not None and "download" in title:
                served = f", served {tools.served_bytes() / 1024 ** 2:.0f} MB"
            print(f"{'ok  ' if ok else 'FAIL'} {title}: peak {peak:.0f} MB, cpu {cpu:.2f} s, wall {seconds:.1f} s, "
                  f"exit {code}{served}: {answer}")
    finally:
        tools.close()
    print(f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
