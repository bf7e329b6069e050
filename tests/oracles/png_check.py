#!/usr/bin/python3
"""Independent reader of 8-bit truecolour PNG files.

Written from the PNG format, not from the program: the eight signature
bytes; chunks of a 4-byte big-endian length, a 4-byte type, the data and a
CRC-32 over type and data; IHDR first (13 bytes: width and height, each
1 to 2^31-1, bit depth, colour type, compression 0, filter method 0,
interlace 0 or 1); the IDAT chunks one after another, their data together
one zlib stream; IEND last and empty, nothing after it. Each scanline is
one filter byte (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) and the row's
bytes. Only bit depth 8 with colour type 2 (RGB) or 6 (RGBA), without
interlacing, is read: what a screenshot store writes.

  png_check.py FILE...   prints one JSON line per file: {"width", "height",
                         "colour_type", "chunks", "filters", "rgba_sha256"}

The pixel digest is over RGBA rows from the top (alpha 255 added to RGB),
the same bytes the program hands its encoder. Exits 1 with the reason when
a rule is broken.
"""
import hashlib
import json
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Broken(Exception):
    pass


def chunks_of(data):
    if not data.startswith(SIGNATURE):
        raise Broken("no PNG signature")
    at = len(SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            raise Broken(f"a chunk header at {at} runs past the end")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if length > 0x7FFFFFFF:
            raise Broken(f"chunk length {length} above 2^31-1")
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise Broken(f"chunk {kind!r} runs past the end")
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise Broken(f"chunk {kind!r} at {at} has a wrong CRC")
        yield kind.decode("latin-1"), body
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, channels):
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise Broken(f"image data holds {len(raw)} bytes, {height * (stride + 1)} expected")
    rows, filters = [], set()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        filters.add(kind)
        if kind == 0:
            pass
        elif kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                upper_left = previous[i - channels] if i >= channels else 0
                line[i] = (line[i] + paeth(left, previous[i], upper_left)) & 0xFF
        else:
            raise Broken(f"row {y} has filter type {kind}")
        rows.append(bytes(line))
        previous = line
    return rows, sorted(filters)


def check(data):
    chunks = list(chunks_of(data))
    kinds = [kind for kind, _ in chunks]
    if not kinds or kinds[0] != "IHDR" or len(chunks[0][1]) != 13:
        raise Broken("IHDR is not the first chunk or not 13 bytes")
    if kinds[-1] != "IEND" or chunks[-1][1] != b"" or kinds.count("IEND") != 1:
        raise Broken("IEND is not the one empty last chunk")
    idat = [i for i, kind in enumerate(kinds) if kind == "IDAT"]
    if not idat or idat != list(range(idat[0], idat[-1] + 1)):
        raise Broken("the IDAT chunks are missing or not consecutive")
    width, height, depth, colour, compression, filter_method, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if not (1 <= width <= 0x7FFFFFFF and 1 <= height <= 0x7FFFFFFF):
        raise Broken(f"size {width} x {height} outside the format")
    if compression != 0 or filter_method != 0 or interlace not in (0, 1):
        raise Broken("unknown compression, filter method or interlace")
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise Broken(f"not read here: depth {depth}, colour type {colour}, interlace {interlace}")
    stream = b"".join(chunks[i][1] for i in idat)
    if len(stream) < 2 or (stream[0] * 256 + stream[1]) % 31 != 0 or stream[0] & 0x0F != 8:
        raise Broken("the image data is not a zlib stream of deflate")
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(stream)
    except zlib.error as error:
        raise Broken(f"the image data does not inflate: {error}")
    if not inflater.eof or inflater.unused_data:
        raise Broken("the zlib stream does not end exactly at the end of the image data")
    channels = 4 if colour == 6 else 3
    rows, filters = unfilter(raw, width, height, channels)
    digest = hashlib.sha256()
    for row in rows:
        if channels == 4:
            digest.update(row)
        else:
            digest.update(b"".join(row[i:i + 3] + b"\xff" for i in range(0, len(row), 3)))
    return {"width": width, "height": height, "colour_type": colour, "chunks": kinds, "filters": filters,
            "rgba_sha256": digest.hexdigest()}


def main(paths):
    for path in paths:
        with open(path, "rb") as source:
            data = source.read()
        try:
            print(json.dumps(check(data)))
        except Broken as error:
            print(f"{path}: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
