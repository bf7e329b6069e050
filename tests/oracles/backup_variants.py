#!/usr/bin/python3
"""Crafts unacceptable variants of a valid plain backup with Python's zipfile.

Each variant breaks one rule of the backup layout that an import must
refuse before it writes anything: counts that do not match the item list,
an unsupported format version, a key given twice, a null file list, entries
outside the allowed set, a repeated entry, an entry whose declared size is
over its cap. One more, "forged-hash", is acceptable as an archive but its
image item claims the content hash (and a pin) of another item.

  backup_variants.py SOURCE OUTDIR   writes OUTDIR/<name>.marloventbackup, prints the names
"""
import json
import struct
import sys
import zipfile
from pathlib import Path


def entries(source):
    with zipfile.ZipFile(source) as archive:
        return [(info.filename, archive.read(info.filename)) for info in archive.infolist()]


def write(path, items):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for name, data in items:
            info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
            archive.writestr(info, data)


def pretty(value):
    return json.dumps(value, indent=2, ensure_ascii=False).encode("utf-8")


def replaced(items, name, data):
    return [(n, data if n == name else d) for n, d in items]


def with_manifest(items, change):
    manifest = json.loads(dict(items)["manifest.json"])
    change(manifest)
    return replaced(items, "manifest.json", pretty(manifest))


def with_items(items, change):
    values = json.loads(dict(items)["items.json"])
    change(values)
    return replaced(items, "items.json", pretty(values))


def declare_size(path, name, size):
    """Sets the uncompressed size the central directory declares for `name`."""
    data = bytearray(Path(path).read_bytes())
    end = data.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack("<HII", data[end + 10:end + 20])
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack("<HHH", data[offset + 28:offset + 34])
        if data[offset + 46:offset + 46 + name_length].decode("utf-8") == name:
            data[offset + 24:offset + 28] = struct.pack("<I", size)
        offset += 46 + name_length + extra_length + comment_length
    Path(path).write_bytes(bytes(data))


def set_key(key, value):
    return lambda record: record.__setitem__(key, value)


def forge_hash(values):
    text = next(item for item in values if item["item_kind"] in ("text", "rich_text"))
    image = next(item for item in values if item["item_kind"] == "image")
    image["content_hash"] = text["content_hash"]
    image["pinned_at"] = "2026-01-01T00:00:00.000Z"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    items = entries(argv[1])
    out = Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    manifest_text = dict(items)["manifest.json"].decode("utf-8")
    first_file_item = '"file_items": ['
    variants = {
        "count-off": with_manifest(items, lambda m: m.__setitem__("itemCount", m["itemCount"] + 1)),
        "text-count-off": with_manifest(items, lambda m: m.__setitem__("textCount", m["textCount"] + 1)),
        "format-0": with_manifest(items, set_key("formatVersion", 0)),
        "format-3": with_manifest(items, set_key("formatVersion", 3)),
        "format-2.0": replaced(items, "manifest.json",
                               manifest_text.replace('"formatVersion": 2', '"formatVersion": 2.0').encode("utf-8")),
        "duplicate-key": replaced(items, "manifest.json",
                                  manifest_text.replace('"app": "Marlovent",',
                                                        '"app": "Marlovent",\n  "app": "Marlovent",').encode("utf-8")),
        "file-items-null": replaced(items, "items.json", dict(items)["items.json"].decode("utf-8").replace(
            first_file_item, '"file_items": null, "was": [', 1).encode("utf-8")),
        "other-app": with_manifest(items, set_key("app", "Other")),
        "notes-entry": items + [("notes.txt", b"hello")],
        "unmanaged-image-entry": items + [("images/evil.png", b"\x89PNG")],
        "parent-entry": items + [("../x", b"x")],
        "two-items-json": items + [("items.json", dict(items)["items.json"])],
        "prune-scope-text": with_manifest(items, lambda m: m.update(
            {"backupKind": "retention-prune", "scope": "text", "oldLimit": "1000", "newLimit": "100"})),
        "prune-bad-limit": with_manifest(items, lambda m: m.update(
            {"backupKind": "retention-prune", "oldLimit": "250", "newLimit": "100"})),
        "manifest-over-cap": items,
    }
    names = []
    for name, contents in variants.items():
        path = out / (name + ".marloventbackup")
        if name == "two-items-json":
            import warnings
            warnings.simplefilter("ignore")  # zipfile warns about the repeated name
        write(path, contents)
        if name == "manifest-over-cap":
            declare_size(path, "manifest.json", 536870913)
        names.append(name)
    write(out / "forged-hash.marloventbackup", with_items(items, forge_hash))
    json.dump({"refused": names, "forged": "forged-hash"}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
