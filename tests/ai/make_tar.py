#!/usr/bin/python3
"""Writes a test gzip tar: make_tar.py OUT ENTRIES_JSON

ENTRIES_JSON is a list of {"name": ..., "type": "file" | "dir" | "symlink" |
"hardlink" | "fifo" | "chardev", "data": text, "target": link target,
"mode": permission bits}; names and link targets are written exactly as
given, unsafe ones included, which is what the installation tests need.
"""
import io
import json
import sys
import tarfile

TYPES = {
    "file": tarfile.REGTYPE,
    "dir": tarfile.DIRTYPE,
    "symlink": tarfile.SYMTYPE,
    "hardlink": tarfile.LNKTYPE,
    "fifo": tarfile.FIFOTYPE,
    "chardev": tarfile.CHRTYPE,
}

out, entries = sys.argv[1], json.loads(sys.argv[2])
with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as archive:
    for entry in entries:
        kind = entry.get("type", "file")
        info = tarfile.TarInfo(entry["name"])
        info.type = TYPES[kind]
        info.mode = entry.get("mode", 0o755 if kind == "dir" else 0o644)
        info.mtime = 1767225600
        data = entry.get("data", "").encode()
        if kind in ("symlink", "hardlink"):
            info.linkname = entry["target"]
        if kind == "chardev":
            info.devmajor, info.devminor = 1, 3
        if kind == "file":
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
        else:
            archive.addfile(info)
