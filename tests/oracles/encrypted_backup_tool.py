#!/usr/bin/python3
"""Independent opener and sealer of the password-protected backup.

Written from the description of the sealed form, not from the program: the
27 bytes "MARLOVENT-ENCRYPTED-BACKUP" and a line feed, then a UTF-8 JSON
envelope pretty-printed with two spaces and no final line feed, with the
keys app, formatVersion, algorithm, kdf, iterations, salt, nonce and
ciphertext in that order. The key is PBKDF2-HMAC-SHA256 over the password's
UTF-8 bytes exactly as typed, 210000 iterations, a 16-byte salt, 32 bytes
out; the archive is sealed with AES-256-GCM under a 12-byte nonce and the
29-byte additional data "MARLOVENT-ENCRYPTED-BACKUP-V1", the 16-byte tag
after the ciphertext. Base64 is the padded standard alphabet.

  encrypted_backup_tool.py decrypt FILE PASSWORD OUT
      checks the file, writes the archive to OUT
  encrypted_backup_tool.py encrypt ARCHIVE PASSWORD OUT [SALT_HEX NONCE_HEX]
      seals ARCHIVE into OUT (fresh salt and nonce unless given)

Exits 1 with the reasons when a rule is broken.
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HEADER = b"MARLOVENT-ENCRYPTED-BACKUP\n"
AAD = b"MARLOVENT-ENCRYPTED-BACKUP-V1"
ITERATIONS = 210000
KEYS = ["app", "formatVersion", "algorithm", "kdf", "iterations", "salt", "nonce", "ciphertext"]


def derive_key(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, ITERATIONS, 32)


def envelope_text(salt, nonce, sealed):
    envelope = {
        "app": "Marlovent",
        "formatVersion": 1,
        "algorithm": "AES-256-GCM",
        "kdf": "PBKDF2-HMAC-SHA256",
        "iterations": ITERATIONS,
        "salt": base64.b64encode(salt).decode("ascii"),
        "nonce": base64.b64encode(nonce).decode("ascii"),
        "ciphertext": base64.b64encode(sealed).decode("ascii"),
    }
    return json.dumps(envelope, indent=2, ensure_ascii=False)


def seal(archive, password, salt, nonce):
    sealed = AESGCM(derive_key(password, salt)).encrypt(nonce, archive, AAD)
    return HEADER + envelope_text(salt, nonce, sealed).encode("utf-8")


def canonical_b64(text, what, problems):
    try:
        data = base64.b64decode(text, validate=True)
    except Exception:  # noqa: BLE001 - any decoding fault is a broken rule
        problems.append(what + " is not base64")
        return None
    if base64.b64encode(data).decode("ascii") != text:
        problems.append(what + " is not canonical padded base64")
        return None
    return data


def open_sealed(data, password):
    problems = []
    if not data.startswith(HEADER):
        return None, ["the header line is missing"]
    text = data[len(HEADER):].decode("utf-8")
    envelope = json.loads(text)
    if text != json.dumps(envelope, indent=2, ensure_ascii=False):
        problems.append("the envelope is not two-space pretty JSON")
    if list(envelope.keys()) != KEYS:
        problems.append("envelope keys " + repr(list(envelope.keys())))
    expected = {"app": "Marlovent", "formatVersion": 1, "algorithm": "AES-256-GCM",
                "kdf": "PBKDF2-HMAC-SHA256", "iterations": ITERATIONS}
    for key, value in expected.items():
        if envelope.get(key) != value:
            problems.append("%s is %r" % (key, envelope.get(key)))
    salt = canonical_b64(envelope.get("salt", ""), "salt", problems)
    nonce = canonical_b64(envelope.get("nonce", ""), "nonce", problems)
    sealed = canonical_b64(envelope.get("ciphertext", ""), "ciphertext", problems)
    if salt is not None and len(salt) != 16:
        problems.append("the salt has %d bytes" % len(salt))
    if nonce is not None and len(nonce) != 12:
        problems.append("the nonce has %d bytes" % len(nonce))
    if problems:
        return None, problems
    try:
        return AESGCM(derive_key(password, salt)).decrypt(nonce, sealed, AAD), []
    except Exception:  # noqa: BLE001
        return None, ["the ciphertext does not authenticate with this password"]


def main(argv):
    if len(argv) >= 5 and argv[1] == "decrypt":
        with open(argv[2], "rb") as handle:
            archive, problems = open_sealed(handle.read(), argv[3])
        if problems:
            sys.stderr.write("\n".join(problems) + "\n")
            return 1
        with open(argv[4], "wb") as handle:
            handle.write(archive)
        return 0
    if len(argv) in (5, 7) and argv[1] == "encrypt":
        with open(argv[2], "rb") as handle:
            archive = handle.read()
        salt = bytes.fromhex(argv[5]) if len(argv) == 7 else os.urandom(16)
        nonce = bytes.fromhex(argv[6]) if len(argv) == 7 else os.urandom(12)
        with open(argv[4], "wb") as handle:
            handle.write(seal(archive, argv[3], salt, nonce))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
