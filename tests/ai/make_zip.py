#!/usr/bin/python3
"""Writes a test zip: make_zip.py OUT ENTRIES_JSON

ENTRIES_JSON is a list of {"name": ..., "data": text, "symlink": bool,
"random": byte count}; names are written exactly as given, unsafe ones
included, which is what the installation tests need.
"""
import json
import os
import sys
import zipfile

out, entries = sys.argv[1], json.loads(sys.argv[2])
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in entries:
        info = zipfile.ZipInfo(entry["name"])
        info.create_system = 3
        if entry.get("symlink"):
            info.external_attr = (0o120777 << 16)
        else:
            info.external_attr = (0o100644 << 16)
        data = os.urandom(entry["random"]) if "random" in entry else entry.get("data", "").encode()
        archive.writestr(info, data)
