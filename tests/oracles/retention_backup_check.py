#!/usr/bin/python3
"""Independent reader of a pre-prune retention backup.

Written from the backup format's description, not from the program: a zip
whose entries are manifest.json, items.json and one "images/<name>" per
image item, every entry stored uncompressed and dated 1980-01-01 00:00:00,
the JSON entries pretty-printed with two spaces and no final line feed.

  retention_backup_check.py ZIP --items N --old-limit WORD --new-limit WORD

Checks every rule it knows, then prints {"kinds": [...], "contents": [...]}
of items.json in order on standard output. Exits 1 with the reasons when a
rule is broken.
"""
import argparse
import hashlib
import json
import re
import struct
import sys
import zipfile

MANIFEST_KEYS = ["app", "formatVersion", "exportedAt", "scope", "backupKind", "oldLimit", "newLimit",
                 "itemCount", "textCount", "richTextCount", "imageCount", "fileCount"]
ITEM_KEYS = ["item_kind", "content", "content_hash", "created_at", "last_copied_at", "pinned_at",
             "image_file_name", "image_mime", "image_width", "image_height", "image_byte_size", "file_items"]
RICH_KEYS = ["html_format", "rtf_content", "html_byte_size", "rtf_byte_size"]
FILE_KEYS = ["file_path", "file_name", "extension", "is_directory", "size_bytes", "exists_at_last_check",
             "position"]
TIMESTAMP = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")
NAME = re.compile(r"^image_[0-9a-f]{64}\.png$")

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def pretty(text, what):
    value = json.loads(text)
    check(text == json.dumps(value, indent=2, ensure_ascii=False), what + " is not two-space pretty JSON")
    check(not text.endswith("\n"), what + " ends with a line feed")
    return value


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--items", type=int, required=True)
    parser.add_argument("--old-limit", required=True)
    parser.add_argument("--new-limit", required=True)
    args = parser.parse_args()

    archive = zipfile.ZipFile(args.zip)
    infos = archive.infolist()
    names = [info.filename for info in infos]
    check(archive.comment == b"", "the archive has a comment")
    for info in infos:
        check(info.compress_type == zipfile.ZIP_STORED, info.filename + " is compressed")
        check(info.date_time == (1980, 1, 1, 0, 0, 0), info.filename + " is not dated 1980-01-01 00:00:00")
        check(not info.filename.endswith("/"), info.filename + " is a folder entry")
        check(info.flag_bits & 0x1 == 0, info.filename + " is encrypted")
    check(names[:2] == ["manifest.json", "items.json"], "entries start with " + repr(names[:2]))
    check("settings.json" not in names, "a retention backup carries settings.json")

    manifest = pretty(archive.read("manifest.json").decode("utf-8"), "manifest.json")
    items = pretty(archive.read("items.json").decode("utf-8"), "items.json")

    check(list(manifest.keys()) == MANIFEST_KEYS, "manifest keys " + repr(list(manifest.keys())))
    check(manifest.get("app") == "Marlovent", "app")
    check(manifest.get("formatVersion") == 2, "formatVersion")
    check(TIMESTAMP.match(manifest.get("exportedAt", "")) is not None, "exportedAt")
    check(manifest.get("scope") == "all", "scope")
    check(manifest.get("backupKind") == "retention-prune", "backupKind")
    check(manifest.get("oldLimit") == args.old_limit, "oldLimit " + repr(manifest.get("oldLimit")))
    check(manifest.get("newLimit") == args.new_limit, "newLimit " + repr(manifest.get("newLimit")))

    check(isinstance(items, list) and len(items) == args.items, "items.json holds %d entries" % len(items))
    kinds = [item.get("item_kind") for item in items]
    for key, kind in (("textCount", "text"), ("richTextCount", "rich_text"), ("imageCount", "image"),
                      ("fileCount", "file")):
        check(manifest.get(key) == kinds.count(kind), key)
    check(manifest.get("itemCount") == len(items), "itemCount")

    copied = [item.get("last_copied_at", "") for item in items]
    check(copied == sorted(copied), "items are not oldest first")
    image_entries = []
    for index, item in enumerate(items):
        where = "item %d" % index
        expected = ITEM_KEYS + (RICH_KEYS if item.get("item_kind") == "rich_text" else [])
        keys = list(item.keys())
        if item.get("item_kind") == "rich_text":
            # The two parts are written only when present, the sizes always.
            expected = [k for k in expected if k in keys or k in ("html_byte_size", "rtf_byte_size")]
        check(keys == expected, where + " keys " + repr(keys))
        check(item.get("pinned_at") is None, where + " is pinned")
        check(TIMESTAMP.match(item.get("created_at", "")) is not None, where + " created_at")
        for file_item in item.get("file_items", []):
            check(list(file_item.keys()) == FILE_KEYS, where + " file item keys")
        if item.get("item_kind") == "rich_text":
            html, rtf = item.get("html_format"), item.get("rtf_content")
            check(item.get("html_byte_size") == (len(html.encode("utf-8")) if html is not None else 0),
                  where + " html_byte_size")
            check(item.get("rtf_byte_size") == (len(rtf.encode("utf-8")) if rtf is not None else 0),
                  where + " rtf_byte_size")
        if item.get("item_kind") != "image":
            check(item.get("file_items") == [] or item.get("item_kind") == "file", where + " file_items")
            continue
        name = item.get("image_file_name") or ""
        image_entries.append("images/" + name)
        if not check(NAME.match(name) is not None, where + " image name " + repr(name)):
            continue
        if not check("images/" + name in names, where + " has no image entry"):
            continue
        data = archive.read("images/" + name)
        digest = hashlib.sha256(data).hexdigest()
        check(item.get("content_hash") == "image:" + digest, where + " hash does not match its bytes")
        check(name == "image_" + digest + ".png", where + " name does not match its bytes")
        check(item.get("image_byte_size") == len(data), where + " byte size")
        check(item.get("image_mime") == "image/png", where + " mime")
        check(png_size(data) == (item.get("image_width"), item.get("image_height")), where + " PNG size")
    check(names[2:] == image_entries, "image entries " + repr(names[2:]) + " follow the image items")

    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        return 1
    json.dump({"kinds": kinds, "contents": [item.get("content") for item in items]}, sys.stdout,
              ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
