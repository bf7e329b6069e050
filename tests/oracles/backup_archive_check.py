#!/usr/bin/python3
"""Independent reader of backup archives and portable exports.

Written from the descriptions of the two layouts, not from the program.

A backup is a zip whose entries are, in this order, manifest.json,
items.json, settings.json (when the backup carries settings) and
"images/<name>" for each image item in item order; no folder entries, no
comment, no zip encryption, every entry stored uncompressed, dated
1980-01-01 00:00:00 and without extra fields; the JSON entries are UTF-8,
pretty-printed with two spaces, keys in their fixed order, no final line
feed.

A portable export holds history.csv (a byte order mark, a header line and
one line per item, each ended by CR LF, values quoted only when they hold a
comma, a double quote, LF or CR), README.txt (thirteen LF-ended lines) and
the image files, with the same entry settings.

  backup_archive_check.py backup ZIP     prints {"manifest", "items", "settings", "entries"}
  backup_archive_check.py portable ZIP   prints {"rows", "readme", "entries"}

Exits 1 with the reasons when a rule is broken.
"""
import csv
import hashlib
import io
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
SETTINGS_KEYS = ["launchShortcut", "openPositionMode", "historyRetentionLimit", "privacyProtectionEnabled",
                 "autoStartEnabled", "fileHistoryEnabled", "richTextHistoryEnabled",
                 "shortcutTypeToSearchEnabled", "shortcutKeyRepeatSelectEnabled", "updateCheckOnStartupEnabled",
                 "windowSize", "windowPosition"]
TIMESTAMP = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")
NAME = re.compile(r"^image_[0-9a-fA-F]{64}\.png$")
CSV_HEADER = ["type", "content", "has_html", "has_rtf", "file_paths", "image_file", "created_at",
              "last_copied_at", "pinned", "content_hash"]
README = [
    "Marlovent portable history export",
    "",
    "This ZIP contains clipboard history exported from Marlovent.",
    "Scope: {scope}",
    "",
    "Files:",
    "- history.csv: UTF-8 CSV with a BOM for spreadsheet apps.",
    "- images/: PNG files for image history items when image history is included.",
    "",
    "Rich text entries are shown as plain text in history.csv. The HTML/RTF bodies are included only in "
    "Marlovent backup archives, not in this portable CSV export.",
    "File history entries include only original file and folder paths. The referenced files, folder contents, "
    "thumbnails, and previews are not included.",
    "This export does not include Marlovent app settings, shortcuts, window size, or display position.",
    "The data may include copied text, images, URLs, credentials, file paths, or other sensitive information. "
    "Store it only in trusted locations.",
]

problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def pretty(text, what):
    value = json.loads(text)
    check(text == json.dumps(value, indent=2, ensure_ascii=False), what + " is not two-space pretty JSON")
    return value


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_entries(path):
    archive = zipfile.ZipFile(path)
    raw = open(path, "rb").read()
    check(archive.comment == b"", "the archive has a comment")
    for info in archive.infolist():
        name = info.filename
        check(info.compress_type == zipfile.ZIP_STORED, name + " is compressed")
        check(info.date_time == (1980, 1, 1, 0, 0, 0), name + " is not dated 1980-01-01 00:00:00")
        check(not name.endswith("/"), name + " is a folder entry")
        check(info.flag_bits & 0x1 == 0, name + " is encrypted")
        check(info.extra == b"", name + " has extra fields in the central directory")
        local = raw[info.header_offset:info.header_offset + 30]
        check(local[:4] == b"PK\x03\x04", name + " has no local header")
        name_length, extra_length = struct.unpack("<HH", local[26:30])
        check(extra_length == 0, name + " has extra fields in its local header")
    return archive, [info.filename for info in archive.infolist()]


def check_item(index, item, archive, names):
    where = "item %d" % index
    kind = item.get("item_kind")
    keys = list(item.keys())
    expected = list(ITEM_KEYS)
    if kind == "rich_text":
        expected += [k for k in RICH_KEYS if k in keys or k in ("html_byte_size", "rtf_byte_size")]
        html, rtf = item.get("html_format"), item.get("rtf_content")
        check(item.get("html_byte_size") == (len(html.encode("utf-8")) if html is not None else 0),
              where + " html_byte_size")
        check(item.get("rtf_byte_size") == (len(rtf.encode("utf-8")) if rtf is not None else 0),
              where + " rtf_byte_size")
    check(keys == expected, where + " keys " + repr(keys))
    check(TIMESTAMP.match(item.get("created_at", "")) is not None, where + " created_at")
    for file_item in item.get("file_items", []):
        check(list(file_item.keys()) == FILE_KEYS, where + " file item keys")
    if kind == "text":
        check(hashlib.sha256(item["content"].encode("utf-8")).hexdigest() == item["content_hash"],
              where + " text hash")
    if kind != "file":
        check(item.get("file_items") == [], where + " file_items")
    if kind != "image":
        check(item.get("image_file_name") is None, where + " image_file_name")
        return None
    name = item.get("image_file_name") or ""
    if not check(NAME.match(name) is not None, where + " image name " + repr(name)):
        return None
    if not check("images/" + name in names, where + " has no image entry"):
        return None
    data = archive.read("images/" + name)
    digest = hashlib.sha256(data).hexdigest()
    check(item.get("content_hash") == "image:" + digest, where + " hash does not match its bytes")
    check(name == "image_" + digest + ".png", where + " name does not match its bytes")
    check(item.get("image_byte_size") == len(data), where + " byte size")
    check(item.get("image_mime") == "image/png", where + " mime")
    check(png_size(data) == (item.get("image_width"), item.get("image_height")), where + " PNG size")
    return "images/" + name


def check_backup(path):
    archive, names = check_entries(path)
    has_settings = "settings.json" in names
    head = ["manifest.json", "items.json"] + (["settings.json"] if has_settings else [])
    check(names[:len(head)] == head, "entries start with " + repr(names[:3]))
    manifest = pretty(archive.read("manifest.json").decode("utf-8"), "manifest.json")
    items = pretty(archive.read("items.json").decode("utf-8"), "items.json")
    settings = pretty(archive.read("settings.json").decode("utf-8"), "settings.json") if has_settings else None

    check(list(manifest.keys()) == [k for k in MANIFEST_KEYS if k in manifest], "manifest key order")
    for key in ("app", "formatVersion", "exportedAt", "scope", "itemCount", "textCount", "richTextCount",
                "imageCount", "fileCount"):
        check(key in manifest, "manifest lacks " + key)
    check(manifest.get("app") == "Marlovent", "app")
    check(manifest.get("formatVersion") == 2, "formatVersion")
    check(TIMESTAMP.match(manifest.get("exportedAt", "")) is not None, "exportedAt")
    check(manifest.get("scope") in ("all", "text", "image"), "scope")
    kinds = [item.get("item_kind") for item in items]
    check(manifest.get("itemCount") == len(items), "itemCount")
    for key, kind in (("textCount", "text"), ("richTextCount", "rich_text"), ("imageCount", "image"),
                      ("fileCount", "file")):
        check(manifest.get(key) == kinds.count(kind), key)
    allowed = {"all": {"text", "rich_text", "image", "file"}, "text": {"text", "rich_text"},
               "image": {"image"}}.get(manifest.get("scope"), set())
    check(set(kinds) <= allowed, "kinds %r outside scope" % sorted(set(kinds)))
    order = [(item.get("created_at"),) for item in items]
    check(order == sorted(order), "items are not oldest first")
    image_entries = [e for e in (check_item(i, item, archive, names) for i, item in enumerate(items)) if e]
    check(names[len(head):] == image_entries, "image entries " + repr(names[len(head):]) + " follow the image items")
    if settings is not None:
        check(list(settings.keys()) == ["formatVersion", "exportedAt", "settings"], "settings.json keys")
        check(settings.get("formatVersion") == 1, "settings formatVersion")
        check(TIMESTAMP.match(settings.get("exportedAt", "")) is not None, "settings exportedAt")
        check(list(settings.get("settings", {}).keys()) == SETTINGS_KEYS, "settings body keys")
    return {"manifest": manifest, "items": items, "settings": settings, "entries": names}


def csv_value(value):
    if any(c in value for c in ',"\n\r'):
        return '"' + value.replace('"', '""') + '"'
    return value


def check_portable(path):
    archive, names = check_entries(path)
    check(names[:2] == ["history.csv", "README.txt"], "entries start with " + repr(names[:2]))
    raw = archive.read("history.csv")
    check(raw.startswith(b"\xef\xbb\xbf"), "history.csv has no byte order mark")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
    check(rows[:1] == [CSV_HEADER], "header " + repr(rows[:1]))
    # The raw bytes must be exactly what the quoting rule writes, CR LF after
    # every line, the last one too.
    rebuilt = "\ufeff" + "".join(",".join(csv_value(v) for v in row) + "\r\n" for row in rows)
    check(raw == rebuilt.encode("utf-8"), "history.csv bytes differ from the quoting rule")
    records = [dict(zip(CSV_HEADER, row)) for row in rows[1:]]
    images = []
    for index, record in enumerate(records):
        where = "row %d" % index
        check(record["type"] in ("text", "image", "file", "rich_text"), where + " type")
        check(record["has_html"] in ("true", "false") and record["has_rtf"] in ("true", "false"), where + " flags")
        check(record["pinned"] in ("true", "false"), where + " pinned")
        if record["type"] in ("image", "file"):
            check(record["content"] == "", where + " content")
        if record["type"] == "image":
            check(record["image_file"] in names, where + " image entry missing")
            images.append(record["image_file"])
            data = archive.read(record["image_file"])
            check(record["content_hash"] == "image:" + hashlib.sha256(data).hexdigest(), where + " image hash")
        else:
            check(record["image_file"] == "", where + " image_file")
    check(names[2:] == images, "image entries " + repr(names[2:]))
    readme = archive.read("README.txt").decode("utf-8")
    check(not readme.startswith("\ufeff"), "README.txt has a byte order mark")
    check(readme.endswith("\n") and "\r" not in readme, "README.txt line ends")
    lines = readme.split("\n")[:-1]
    scope = lines[3][len("Scope: "):] if len(lines) > 3 else ""
    check(lines == [line.format(scope=scope) for line in README], "README.txt text")
    check(scope in ("all", "text", "image"), "README scope " + repr(scope))
    return {"rows": records, "readme": lines, "entries": names}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("backup", "portable"):
        sys.stderr.write(__doc__)
        return 2
    summary = check_backup(argv[2]) if argv[1] == "backup" else check_portable(argv[2])
    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        return 1
    json.dump(summary, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
