#!/usr/bin/python3
"""Independent golden values for the 384-value lexical embedding.

Written from the definition of the embedding, not from the program's output:
tokens are runs of token characters (ASCII letters and digits, "_", "-", and
above U+007F the Alphabetic characters and the numbers), each lower-cased
character by character; every token adds +1 or -1 (the parity of byte 8 of
its SHA-256) at the index given by bytes 0..7 read as a little-endian
unsigned integer modulo 384; the vector is divided by its norm, the
single-precision square root of the sum of squares taken in index order.
All arithmetic is single precision: each step is computed exactly in
double precision and rounded to single precision, which for these
operations gives the correctly rounded single-precision result.

The character data comes from Python's unicodedata. The embedding is
defined over Unicode 17.0 and this Python carries an older version, so the
inputs keep to characters whose data is the same in both: assigned ones,
and neither marks nor enclosed alphanumerics, where the Alphabetic property
goes beyond the letters (vowel signs, circled letters). The oracle refuses
any other input.

  lexical_embedding_oracle.py --write DIR   writes DIR/lexical_embeddings.json
  lexical_embedding_oracle.py --check DIR   fails when the committed file differs
"""
import hashlib
import json
import math
import struct
import sys
import unicodedata
from pathlib import Path

DIMENSIONS = 384
ZERO_NORM_LIMIT = 2.0 ** -23


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def check_character(ch):
    category = unicodedata.category(ch)
    enclosed = 0x2460 <= ord(ch) <= 0x24FF or 0x1F100 <= ord(ch) <= 0x1F1FF
    if category == "Cn" or category.startswith("M") or enclosed:
        raise ValueError(f"U+{ord(ch):04X} ({category}) is outside what this oracle can decide")


def is_token_character(ch):
    cp = ord(ch)
    if cp < 0x80:
        return ch.isascii() and (ch.isalnum() or ch in "_-")
    check_character(ch)
    category = unicodedata.category(ch)
    # Alphabetic = the letters, the letter numbers and Other_Alphabetic;
    # the last lies only in characters this oracle refuses.
    return category[0] == "L" or category[0] == "N"


def lower_character(ch):
    if ch == "\u0130":
        return "i\u0307"
    lowered = ch.lower()  # a single character: no context
    if len(lowered) != 1:
        raise ValueError(f"U+{ord(ch):04X} lowers to more than one character")
    return lowered


def tokens_of(text):
    tokens, current = [], []
    for ch in text:
        if is_token_character(ch):
            current.append(lower_character(ch))
        elif current:
            tokens.append("".join(current))
            current = []
    if current:
        tokens.append("".join(current))
    return tokens


def embed(text):
    tokens = tokens_of(text)
    if not tokens:
        return tokens, "NoTokens", None, None
    values = [0.0] * DIMENSIONS
    for token in tokens:
        digest = hashlib.sha256(token.encode("utf-8")).digest()
        index = int.from_bytes(digest[0:8], "little") % DIMENSIONS
        sign = 1.0 if digest[8] % 2 == 0 else -1.0
        values[index] = f32(values[index] + sign)
    total = 0.0
    for value in values:
        total = f32(total + f32(value * value))
    norm = f32(math.sqrt(total))
    if norm <= f32(ZERO_NORM_LIMIT):
        return tokens, "ZeroNorm", None, None
    normalised = [f32(value / norm) for value in values]
    blob = b"".join(struct.pack("<f", value) for value in normalised)
    return tokens, "ok", norm, blob


def long_mixed_text():
    words = []
    for i in range(3000):
        words.append(f"word{i % 613}")
        if i % 5 == 0:
            words.append("ログ" + "一二三四五六七"[i % 7])
        if i % 11 == 0:
            words.append("Error.")
    return " ".join(words)


INPUTS = [
    ("hello world", "Hello, World!"),
    ("one negative token", "abc"),
    ("equal tokens in any case", "Abc abc ABC"),
    ("tokens that cancel", "ad ah"),
    ("empty", ""),
    ("three spaces", "   "),
    ("punctuation only", "!!!"),
    ("ideographic comma and full stop", "\u3001\u3002"),
    ("underscore and hyphen inside a token", "foo_bar-baz"),
    ("full stop splits", "foo.bar"),
    ("slash splits", "foo/bar"),
    ("capital I with dot above", "\u0130"),
    ("no final sigma", "\u03a3\u0391\u03a3"),
    ("sharp s stays", "STRASSE stra\u00dfe"),
    ("cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442, \u041c\u0418\u0420"),
    ("full-width letters and digits", "\uff21\uff22\uff23 \uff11\uff12\uff13"),
    ("numbers of every kind", "\u216b \u00b2 \u0663 x\u00bd"),
    ("emoji and controls separate", "a\U0001f600b\tc\u0007d"),
    ("japanese sentence", "\u30ed\u30b0\u30a4\u30f3\u3067\u304d\u306a\u3044\u3002\u30a8\u30e9\u30fc\u304c\u767a\u751f\u3057\u307e\u3057\u305f"),
    ("japanese marks stay in the token", "\u30b3\u30fc\u30d2\u30fc \u6642\u3005 \u3053\u309d\u308d"),
    ("mixed japanese and english", "React\u306e\u8868\u793a\u304c\u5d29\u308c\u308b CSS layout \u3092\u4fee\u6b63\u3059\u308b (UI-2024)"),
    ("ideographic space separates", "\u8acb\u6c42\u66f8\u3000invoice\u3000042"),
    ("one token counted beyond exact single precision", "x " * 4097),
    ("very long mixed text", long_mixed_text()),
]


def golden():
    entries = []
    for name, text in INPUTS:
        tokens, result, norm, blob = embed(text)
        entries.append({
            "name": name,
            "text": text,
            "tokens": tokens,
            "result": result,
            "norm_bits": None if norm is None else f"{f32_bits(norm):08x}",
            "blob_hex": None if blob is None else blob.hex(),
            "source_text_hash": hashlib.sha256(text.encode("utf-8")).hexdigest(),
        })
    return {"dimensions": DIMENSIONS, "embeddings": entries}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "lexical_embeddings.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("lexical embedding oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
