"""A screenshot-like PNG of any size, made without an imaging library:
a desktop with windows whose lines of text are runs of dark pixels, so that
an encoder meets the flat areas and the fine detail a real screenshot has.
The same size gives the same bytes."""
import random
import struct
import zlib


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _text_row(random_source, width, paper, ink, margin):
    """One row of pixels through a line of text: words of dark runs."""
    row = bytearray(paper * width)
    x = margin
    while x < width - margin:
        word = random_source.randrange(12, 60)
        for dot in range(x, min(x + word, width - margin)):
            if random_source.random() < 0.45:
                row[dot * 3:dot * 3 + 3] = ink
        x += word + random_source.randrange(6, 14)
    return bytes(row)


def screenshot_png(width, height, seed=20260101):
    random_source = random.Random(seed * 7919 + width * 31 + height)
    desktop = bytes((46, 52, 64))
    paper = bytes((250, 250, 248))
    title = bytes((60, 90, 150))
    ink = bytes((30, 30, 36))
    # Windows side by side, each a title bar and paper with text lines.
    columns = 3
    window_width = width // columns
    variants = [[_text_row(random_source, window_width - 40, paper, ink, 12) for _ in range(24)]
                for _ in range(columns)]
    blank = [paper * (window_width - 40) for _ in range(columns)]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for column in range(columns):
            left = desktop * 20
            inside = y - 30
            if inside < 0 or y > height - 30:
                raw += desktop * window_width
                continue
            if inside < 28:
                body = title * (window_width - 40)
            elif (inside // 18) % 5 == 4 or inside % 18 > 11:
                body = blank[column]
            else:
                body = variants[column][(inside // 18 * 7 + inside % 18) % 24]
            raw += left + body + desktop * 20
        raw += desktop * (width - columns * window_width)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(bytes(raw), 6))
            + _chunk(b"IEND", b""))
