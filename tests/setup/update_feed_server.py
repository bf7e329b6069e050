#!/usr/bin/python3
"""A release feed on 127.0.0.1 for the updater tests: update_feed_server.py DIR

Serves the files of DIR over plain HTTP/1.1 on a free loopback port and
prints that port as its first line. A path under /chunked/ is sent without
Content-Length, in chunked transfer encoding; every body goes out in pieces
of PIECE bytes (env FEED_PIECE, default 4096) so that a download arrives in
several parts. Stops when its standard input closes.
"""
import http.server
import os
import sys
import threading

root = os.path.realpath(sys.argv[1])
piece = int(os.environ.get("FEED_PIECE", "4096"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        chunked = path.startswith("/chunked/")
        if chunked:
            path = path[len("/chunked"):]
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as handle:
            body = handle.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), piece):
            part = body[start:start + piece]
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            else:
                self.wfile.write(part)
            self.wfile.flush()
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
