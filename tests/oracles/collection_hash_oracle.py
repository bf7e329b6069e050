#!/usr/bin/python3
"""Independent golden values for the content hashes of items saved on boards.

Written from the definition: "collection:" + kind + ":" + the SHA-256 of the
kind word, NUL, the content, NUL, the image file name (images only), NUL,
the HTML part (rich text only), NUL, the RTF part (rich text only), then for
each file of a file list NUL, its path, NUL and its position in decimal.

  collection_hash_oracle.py --write DIR   writes DIR/collection_hashes.json
  collection_hash_oracle.py --check DIR   fails when the committed file differs
"""
import hashlib
import json
import sys
from pathlib import Path


def collection_hash(kind, content, image=None, html=None, rtf=None, files=()):
    digest = hashlib.sha256()
    digest.update(kind.encode("utf-8") + b"\x00" + content.encode("utf-8") + b"\x00")
    if kind == "image" and image is not None:
        digest.update(image.encode("utf-8"))
    digest.update(b"\x00")
    if kind == "rich_text" and html is not None:
        digest.update(html.encode("utf-8"))
    digest.update(b"\x00")
    if kind == "rich_text" and rtf is not None:
        digest.update(rtf.encode("utf-8"))
    if kind == "file":
        for path, position in files:
            digest.update(b"\x00" + path.encode("utf-8") + b"\x00" + str(position).encode("ascii"))
    return "collection:" + kind + ":" + digest.hexdigest()


CASES = [
    {"kind": "text", "content": "abc"},
    {"kind": "text", "content": ""},
    {"kind": "text", "content": "クリップボード"},
    {"kind": "rich_text", "content": "abc"},
    {"kind": "rich_text", "content": "abc", "html": "<b>abc</b>"},
    {"kind": "rich_text", "content": "abc", "html": "<i>abc</i>", "rtf": "{\\rtf1 abc}"},
    {"kind": "rich_text", "content": "abc", "rtf": "{\\rtf1 abc}"},
    {"kind": "image", "content": "", "image": "image_" + "ab" * 32 + ".png"},
    {"kind": "file", "content": "C:\\a.txt\nC:\\b.txt", "files": [["C:\\a.txt", 0], ["C:\\b.txt", 2]]},
    {"kind": "file", "content": "", "files": [["/x", -1]]},
]


def golden():
    rows = []
    for case in CASES:
        row = dict(case)
        row["hash"] = collection_hash(case["kind"], case["content"], case.get("image"), case.get("html"),
                                      case.get("rtf"), [tuple(f) for f in case.get("files", [])])
        rows.append(row)
    return {"cases": rows}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--write", "--check"):
        sys.exit(__doc__)
    target = Path(sys.argv[2]) / "collection_hashes.json"
    text = json.dumps(golden(), indent=1, ensure_ascii=False) + "\n"
    if sys.argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return
    if target.read_text(encoding="utf-8") != text:
        sys.exit(str(target) + " differs from the independently computed values")


if __name__ == "__main__":
    main()
