#!/usr/bin/python3
"""Peak memory of the program on outside inputs built to make it grow.

  input_memory_probe.py --invoke build/marlovent-invoke [--limit-mb 200]
                        [--address-space-mb 4096] [--only NAME] [--timeout 300]

Each case writes its input into a fresh data folder, then runs one command
through marlovent-invoke under prlimit (an address-space cap, so a run that
still grows ends instead of taking the machine) and reads the child's peak
resident memory from /usr/bin/time. A case passes when the peak stays under
--limit-mb and the command answered (it may refuse the input: refusing is
what most of them should do) within --timeout seconds. One line per case, then the count of those
that failed; the exit status is 1 when any did.

Cases are the rows of CASES: a name, a function that prepares the data
folder and returns the command's name and its JSON arguments, and a note of
what the input is. More inputs join as more rows of the same form.
"""
import argparse
import hashlib
import json
import os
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


def deep_items(data_dir):
    path = os.path.join(data_dir, "deep.marloventbackup")
    depth = 50_000_000
    write_backup(path, json.dumps(manifest()), "[" * depth + "]" * depth)
    return "import_history_backup", {"filePath": path}


def wide_manifest(data_dir):
    path = os.path.join(data_dir, "wide.marloventbackup")
    keys = ", ".join(f'"key{i}": {i}' for i in range(100_000))
    text = json.dumps(manifest())[:-1] + ", " + keys + "}"
    write_backup(path, text, "[]")
    return "import_history_backup", {"filePath": path}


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
    def prepare(data_dir, invoke):
        png = blank_png(width, height, colour_type, bytes_per_pixel)
        digest = hashlib.sha256(png).hexdigest()
        name = f"image_{digest}.png"
        images = os.path.join(data_dir, "clipboard-images")
        os.makedirs(images, exist_ok=True)
        with open(os.path.join(images, name), "wb") as out:
            out.write(png)
        # The store's own schema, made by a first command.
        subprocess.run([invoke, data_dir, "get_history_usage_stats"], capture_output=True, timeout=120)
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
        return "run_image_ocr", {"id": item}
    return prepare


def no_invoke(prepare):
    return lambda data_dir, invoke: prepare(data_dir)


CASES = [
    ("backup items.json nested 50,000,000 deep", no_invoke(deep_items)),
    ("backup manifest with 100,000 keys", no_invoke(wide_manifest)),
    ("OCR of a 30000 x 30000 PNG", ocr_of(30000, 30000, 0, 1)),
    ("OCR of a 10000 x 10000 RGBA bomb", ocr_of(10000, 10000, 6, 4)),
    # The local AI inputs (a runtime child that never stops writing, a model
    # or runtime download whose body runs past its declared size) go here,
    # as rows of the same form.
]


def run_case(invoke, prepare, limit_as_mb, timeout):
    with tempfile.TemporaryDirectory(prefix="marlovent-probe-") as data_dir:
        name, args = prepare(data_dir, invoke)
        # The figures come from /usr/bin/time, not from our own wait: a peak
        # survives fork and exec, so a child of this process (which has held
        # the inputs) would start from this process's own peak.
        stats = os.path.join(data_dir, "time.txt")
        argv = ["/usr/bin/time", "-f", "%M %U %S", "-o", stats, "prlimit", f"--as={limit_as_mb * 1024 * 1024}", "--",
                invoke, data_dir, name, json.dumps(args)]
        started = time.monotonic()
        child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        killer = threading.Timer(timeout, lambda: os.killpg(child.pid, signal.SIGKILL))
        killer.start()
        output = child.stdout.read()
        code = child.wait()
        killer.cancel()
        seconds = time.monotonic() - started
        with open(stats) as figures:
            last = figures.read().strip().splitlines()[-1].split()
        peak_kb, user, system = int(last[0]), float(last[1]), float(last[2])
        return peak_kb / 1024, user + system, seconds, code, output.decode(errors="replace")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--limit-mb", type=float, default=200)
    parser.add_argument("--address-space-mb", type=int, default=4096)
    parser.add_argument("--only", help="run the cases whose name holds this text")
    parser.add_argument("--timeout", type=float, default=300, help="seconds before a run is killed")
    options = parser.parse_args(argv)
    print(f"load average {os.getloadavg()[0]:.1f}")
    failed = 0
    for title, prepare in CASES:
        if options.only and options.only not in title:
            continue
        peak, cpu, seconds, code, output = run_case(os.path.abspath(options.invoke), prepare,
                                                    options.address_space_mb, options.timeout)
        # 0 answered, 1 refused; anything else is a crash or the cap.
        ok = peak < options.limit_mb and code in (0, 1)
        failed += not ok
        answer = output.strip().splitlines()[0][:80] if output.strip() else "(no answer)"
        print(f"{'ok  ' if ok else 'FAIL'} {title}: peak {peak:.0f} MB, cpu {cpu:.2f} s, wall {seconds:.1f} s, "
              f"exit {code}: {answer}")
    print(f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
