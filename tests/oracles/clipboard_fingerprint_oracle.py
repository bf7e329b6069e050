#!/usr/bin/python3
"""Independent golden values for the clipboard watcher's capture fingerprints.

Written from the definition of the fingerprint forms, not from the program's
output: a kind word, two decimal numbers and a last part joined by colons;
text hashes its UTF-8 bytes; a file list hashes its paths with "/" as "\\"
and ASCII letters lowered, sorted by bytes and joined by line feeds; an image
hashes its pixels unless it has more than 20,000,000, when the byte count
stands in for the hash; rich text hashes text, NUL, HTML, NUL, RTF.

  clipboard_fingerprint_oracle.py --write DIR   writes DIR/clipboard_fingerprints.json
  clipboard_fingerprint_oracle.py --check DIR   fails when the committed file differs
"""
import hashlib
import json
import sys
from pathlib import Path

IMAGE_FINGERPRINT_MAX_PIXELS = 20_000_000


def sha(data):
    return hashlib.sha256(data).hexdigest()


def text_fingerprint(text):
    return "text:0:0:" + sha(text.encode("utf-8"))


def normalise(path):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in path.replace("/", "\\"))


def file_fingerprint(paths):
    keys = sorted(normalise(p).encode("utf-8") for p in paths)
    return "file:0:0:" + sha(b"\n".join(keys))


def image_fingerprint(width, height, pixels):
    if width * height > IMAGE_FINGERPRINT_MAX_PIXELS:
        return f"image:oversize:{width}:{height}:{len(pixels)}"
    return f"image:{width}:{height}:" + sha(pixels)


def rich_fingerprint(text, html, rtf):
    data = text.encode("utf-8") + b"\x00"
    data += (html or "").encode("utf-8") + b"\x00"
    data += (rtf or "").encode("utf-8")
    return "rich_text:0:0:" + sha(data)


TEXTS = ["", "A", "B", "hello world", "クリップボード", "emoji \U0001F600", "two\r\nlines"]
FILE_LISTS = [
    ["/home/a/Report.docx"],
    ["/home/a/b.txt", "/home/a/A.txt"],
    ["/home/a/A.txt", "/home/a/b.txt"],
    ["C:\\Users\\A\\x.txt", "c:/users/a/X.TXT"],
    ["/tmp/Ärger.txt"],
]
# Pixels are given as hex so the fixture stays small; the size need not
# match them, since only the pixel count decides between the two forms.
IMAGES = [
    (1, 1, "ff000080"),
    (2, 1, "0000000011223344"),
    (5000, 4000, "01020304"),
    (5000, 4001, "01020304"),
    (4001, 5000, ""),
]
RICH_TEXTS = [
    ("hello", "<b>hello</b>", None),
    ("hello", None, "{\\rtf1 hello}"),
    ("hello", "", ""),
    ("hello", None, None),
    ("日本語", "<p>日本語</p>", "{\\rtf1 x}"),
]


def golden():
    return {
        "text": [{"text": t, "fingerprint": text_fingerprint(t)} for t in TEXTS],
        "file_list": [{"paths": p, "fingerprint": file_fingerprint(p)} for p in FILE_LISTS],
        "image": [
            {"width": w, "height": h, "pixels_hex": px, "fingerprint": image_fingerprint(w, h, bytes.fromhex(px))}
            for w, h, px in IMAGES
        ],
        "rich_text": [
            {"text": t, "html": h, "rtf": r, "fingerprint": rich_fingerprint(t, h, r)} for t, h, r in RICH_TEXTS
        ],
    }


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "clipboard_fingerprints.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("clipboard fingerprint oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
