#!/usr/bin/env python3
"""A map tile server for the tests: answers every GET with one plain 256x256 PNG.

The tiles are sent "no-store" unless --max-age gives them a lifetime in seconds, so that a
browser may keep them in its disk cache and show them later without asking again.

Listens on 127.0.0.1 (port 0: any free one), prints the port on its first line, and stops by
itself when its standard input closes (the test that started it has ended) or after --limit
seconds, whichever comes first.
"""
import argparse
import http.server
import struct
import sys
import threading
import zlib

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--colour", default="220,40,220", help="R,G,B of every tile")
parser.add_argument("--limit", type=float, default=900, help="seconds before it stops")
parser.add_argument("--max-age", type=int, default=0,
                    help="seconds a cache may keep a tile (default 0: no-store)")
args = parser.parse_args()
rgb = bytes(int(c) for c in args.colour.split(","))


def png(width=256, height=256):
    raw = b"".join(b"\x00" + rgb * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


TILE = png()


class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(TILE)))
        if args.max_age > 0:
            self.send_header("Cache-Control", "public, max-age=%d" % args.max_age)
        else:
            self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(TILE)

    def log_message(self, *unused):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Tiles)
print(server.server_address[1], flush=True)


def stop_when_input_closes():
    sys.stdin.read()
    server.shutdown()


threading.Thread(target=stop_when_input_closes, daemon=True).start()
limit = threading.Timer(args.limit, server.shutdown)
limit.daemon = True
limit.start()
server.serve_forever()
