#!/usr/bin/python3
# kwin_screenshot.py OUT.png
# The screen of the KWin session of with_kwin.sh as a PNG, through KWin's
# ScreenShot2 D-Bus interface (KWin writes the pixels into a pipe of ours).
import os, sys, struct, zlib
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
r, w = os.pipe()
fds = Gio.UnixFDList.new()
fds.append(w)
import threading
got = []
def drain():
    while True:
        chunk = os.read(r, 1 << 20)
        if not chunk: break
        got.append(chunk)
reader = threading.Thread(target=drain); reader.start()
res, _ = bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
    "CaptureArea", GLib.Variant("(iiuua{sv}h)", (0, 0, 1280, 800, {"native-resolution": GLib.Variant("b", True)}, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 8000, fds, None)
os.close(w)
for fd in fds.steal_fds(): os.close(fd)
meta = res.unpack()[0]
reader.join()
data = b"".join(got)
wd, ht, stride = meta["width"], meta["height"], meta["stride"]
rows = []
for y in range(ht):
    row = data[y*stride:y*stride+wd*4]
    # QImage::Format_ARGB32 / RGB32 little endian: B G R A
    px = bytearray()
    for x in range(0, wd*4, 4):
        px += bytes((row[x+2], row[x+1], row[x]))
    rows.append(b"\0" + bytes(px))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", wd, ht, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
print("shot", sys.argv[1], wd, ht, meta.get("format"))
