#!/usr/bin/python3
"""Files over HTTPS on 127.0.0.1 for the local AI download tests.

https_file_server.py ROOT CERT_DIR

Makes a CA and a certificate for 127.0.0.1 in CERT_DIR (the client trusts
CERT_DIR/ca.pem), serves the files of ROOT and prints the port as its first
line. Stops when its standard input closes. Paths:
  /files/NAME            the file, in pieces of FEED_PIECE bytes (default 65536)
  /slow/NAME             the same with 20 ms between pieces
  /redirect/N/NAME       N redirects (302) in all, the last to /files/NAME
  /redirect-http/NAME    one redirect to plain http
  /stall/NAME            the head and 1 byte, then nothing
  /endless/NAME          the file without a length, then zeros until the client goes
anything else answers 404.
"""
import datetime
import http.server
import ipaddress
import os
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

root = os.path.realpath(sys.argv[1])
cert_dir = sys.argv[2]
piece = int(os.environ.get("FEED_PIECE", "65536"))
stop = threading.Event()


def make_certificates():
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "marlovent test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(minutes=5))
          .not_valid_after(now + datetime.timedelta(days=1))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    os.makedirs(cert_dir, exist_ok=True)
    with open(os.path.join(cert_dir, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(cert_dir, "server.pem"), "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def not_found(self):
        self.send_response(404)
        self.send_header("Content-Length", "9")
        self.end_headers()
        self.wfile.write(b"not found")

    def do_GET(self):
        parts = self.path.split("?", 1)[0].lstrip("/").split("/")
        kind = parts[0]
        if kind == "redirect" and len(parts) == 3 and parts[1].isdigit():
            n = int(parts[1])
            return self.redirect(f"/redirect/{n - 1}/{parts[2]}" if n > 1 else f"/files/{parts[2]}")
        if kind == "redirect-http" and len(parts) == 2:
            return self.redirect(f"http://127.0.0.1:{self.server.server_address[1]}/files/{parts[1]}")
        if kind not in ("files", "slow", "stall", "endless") or len(parts) != 2:
            return self.not_found()
        full = os.path.realpath(os.path.join(root, parts[1]))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return self.not_found()
        with open(full, "rb") as handle:
            body = handle.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind == "endless":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if kind == "endless":
                self.wfile.write(body)
                while not stop.is_set():
                    self.wfile.write(bytes(piece))
                    self.wfile.flush()
                return
            if kind == "stall":
                self.wfile.write(body[:1])
                self.wfile.flush()
                stop.wait()
                return
            for start in range(0, len(body), piece):
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                if kind == "slow":
                    time.sleep(0.02)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


make_certificates()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(cert_dir, "server.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
stop.set()
server.shutdown()
