#!/usr/bin/python3
"""Independent golden values for the content hashes of history items.

Written from the definition of the hash forms, not from the program's output:
text items hash their UTF-8 bytes; file lists hash their sorted normalised
path keys each followed by one NUL byte; rich text hashes a tagged sequence
of its parts.

  content_hash_oracle.py --write DIR   writes DIR/content_hashes.json
  content_hash_oracle.py --check DIR   fails when the committed file differs
"""
import hashlib
import json
import sys
from pathlib import Path

WHITE_SPACE = set(
    "\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000"
    + "".join(chr(c) for c in range(0x2000, 0x200B))
)


def trim(text):
    start, end = 0, len(text)
    while start < end and text[start] in WHITE_SPACE:
        start += 1
    while end > start and text[end - 1] in WHITE_SPACE:
        end -= 1
    return text[start:end]


def path_key(path):
    key = trim(path).replace("/", "\\")
    while len(key.encode("utf-8")) > 3 and key.endswith("\\"):
        key = key[:-1]
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in key)


def file_list_hash(paths):
    keys = sorted(path_key(p).encode("utf-8") for p in paths)
    digest = hashlib.sha256()
    for key in keys:
        digest.update(key + b"\x00")
    return digest.hexdigest()


def rich_text_hash(plain, html, rtf):
    digest = hashlib.sha256()
    digest.update(b"marlovent-rich-text-v1\x00")
    digest.update(plain.encode("utf-8") + b"\x00")
    if html is not None:
        digest.update(b"html\x00" + html.encode("utf-8"))
    digest.update(b"\x00")
    if rtf is not None:
        digest.update(b"rtf\x00" + rtf.encode("utf-8"))
    return "rich_text:" + digest.hexdigest()


TEXTS = ["", "hello", "hello ", "クリップボード履歴", "emoji \U0001F600 end", "line1\r\nline2\n"]

FILE_LISTS = [
    [],
    ["C:\\Users\\a\\Report.docx"],
    ["c:/users/a/report.docx/"],
    ["  C:\\Users\\A\\REPORT.DOCX\\\\  "],
    ["C:\\b.txt", "C:\\a.txt"],
    ["C:\\a.txt", "C:\\b.txt"],
    ["C:\\a.txt", "C:\\a.txt"],
    ["C:\\"],
    ["C:\\\\"],
    ["C:/"],
    ["D:\\Ärger\\ä.txt"],
    ["D:\\ärger\\ä.txt"],
    ["\\\\server\\share\\dir\\\\\\"],
    ["\u3000C:\\full width\\trimmed\u3000"],
]

RICH_TEXTS = [
    ("hello", None, None),
    ("hello", "<b>hello</b>", None),
    ("hello", None, "{\\rtf1 hello}"),
    ("hello", "{\\rtf1 hello}", None),
    ("hello", "", None),
    ("hello", "", ""),
    ("", None, None),
    ("日本語テキスト", "<p>日本語テキスト</p>", "{\\rtf1\\ansi x}"),
]


def golden():
    return {
        "text": [{"text": t, "hash": hashlib.sha256(t.encode("utf-8")).hexdigest()} for t in TEXTS],
        "file_list": [{"paths": p, "hash": "file:" + file_list_hash(p)} for p in FILE_LISTS],
        "path_key": [{"path": p[0], "key": path_key(p[0])} for p in FILE_LISTS if p],
        "rich_text": [
            {"plain": p, "html": h, "rtf": r, "hash": rich_text_hash(p, h, r)} for p, h, r in RICH_TEXTS
        ],
    }


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "content_hashes.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("content hash oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
