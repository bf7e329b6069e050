#!/usr/bin/python3
"""Golden vector of the sealed backup form, from first principles.

A fixed salt, nonce, password and plaintext are sealed by
encrypted_backup_tool.py's rules (PBKDF2-HMAC-SHA256 with 210000
iterations, AES-256-GCM with the additional data
"MARLOVENT-ENCRYPTED-BACKUP-V1") into the complete file; the program must
produce the same bytes from the same inputs.

  encrypted_backup_vector_oracle.py --write DIR   writes DIR/encrypted_backup_vector.json
  encrypted_backup_vector_oracle.py --check DIR   fails when the committed file differs
"""
import base64
import hashlib
import json
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import encrypted_backup_tool as tool  # noqa: E402

SALT = bytes(range(16))
NONCE = bytes(range(0xA0, 0xAC))
# A trailing space and text beyond ASCII: both are part of the key.
PASSWORD = "correct horse バッテリー "
# An empty zip archive: the end-of-central-directory record alone.
PLAINTEXT = b"PK\x05\x06" + bytes(18)


def vector():
    key = tool.derive_key(PASSWORD, SALT)
    file_bytes = tool.seal(PLAINTEXT, PASSWORD, SALT, NONCE)
    return {
        "password": PASSWORD,
        "salt_hex": SALT.hex(),
        "nonce_hex": NONCE.hex(),
        "plaintext_hex": PLAINTEXT.hex(),
        "aad": tool.AAD.decode("ascii"),
        "key_hex": key.hex(),
        "file_base64": base64.b64encode(file_bytes).decode("ascii"),
        "file_sha256": hashlib.sha256(file_bytes).hexdigest(),
    }


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        sys.stderr.write(__doc__)
        return 2
    path = Path(argv[2]) / "encrypted_backup_vector.json"
    text = json.dumps(vector(), indent=2, ensure_ascii=False) + "\n"
    if argv[1] == "--write":
        path.write_text(text, encoding="utf-8")
        return 0
    if path.read_text(encoding="utf-8") != text:
        sys.stderr.write(str(path) + " differs from the vector computed from first principles\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
