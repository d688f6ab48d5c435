#!/usr/bin/python3
"""An HTTP/1.1 server for tests that misbehaves on request. The path selects the behaviour:

  /ok/N                 N bytes (a repeating pattern), with Content-Length
  /no-length/N          N bytes without Content-Length, then the connection closes
  /close-early/N/M      announces N bytes, sends M (< N), closes
  /trickle/N/C/MS       announces N bytes, sends C bytes every MS milliseconds
  /burst-trickle/N/B/C/MS
                        announces N bytes, sends B of them at once, then C bytes every MS
                        milliseconds
  /trickle-head/N/MS    a response head of about N bytes in short lines, sent a byte every
                        MS milliseconds, then a 10-byte body
  /stall/N/M            announces N bytes, sends M, then keeps the connection open silently
  /silent               reads the request and never answers
  /status/CODE          answers CODE with a short body
  /redirect/N           302 to /redirect/N+1, for ever
  /redirect-to/PATH     302 to /PATH
  /redirect-url/SCHEME/HOST:PORT/PATH
                        302 to SCHEME://HOST:PORT/PATH (another server, another scheme)
  /length/TEXT          announces Content-Length TEXT (any text), sends 10 bytes, closes
  /echo                 the request line and headers as the body
  /file/NAME            the file NAME of the --record folder, with an ETag and Last-Modified,
                        honouring "Range: bytes=N-" with If-Range as a file server does. Beside
                        it, NAME.cut holding a number K: the next answer with the whole file
                        sends its first K bytes and closes (the marker goes); NAME.norange:
                        ranges are ignored. Every such request is logged in requests.log there
                        as "NAME RANGE IF-RANGE STATUS" ("-" for a header not sent).
  POST anything         with --record DIR, the raw request (head and body) is saved as
                        DIR/post-<n>.bin; the answer is the bytes of --reply (else "OK")

Every body byte i of a pattern is (i * 7 + 3) & 0xFF, so a test can check content. With
--cert and --key the server speaks HTTPS only.
"""
import argparse
import os
import socket
import socketserver
import ssl
import threading
import time

RECORD = None
REPLY = b"OK"
TLS = None
COUNTER = [0]
LOCK = threading.Lock()
CYCLE = bytes(((i * 7 + 3) & 0xFF) for i in range(256))


def pattern(start, n):
    off = start % 256
    return (CYCLE * ((off + n) // 256 + 1))[off:off + n]


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        # The handshake runs here, on the connection's own thread.
        if TLS:
            self.request = TLS.wrap_socket(self.request, server_side=True)
        super().setup()

    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def head(self, code, headers, reason="X"):
        lines = ["HTTP/1.1 %d %s" % (code, reason)] + ["%s: %s" % h for h in headers]
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def handle(self):
        try:
            self.serve_one()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def serve_one(self):
        raw = b""
        while b"\r\n\r\n" not in raw:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            raw += chunk
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _ = lines[0].split(" ", 2)
        path = path.split("?", 1)[0]
        length = 0
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            rest += chunk
        parts = [p for p in path.split("/") if p]
        kind = parts[0] if parts else ""

        if method == "POST":
            if RECORD:
                with LOCK:
                    COUNTER[0] += 1
                    n = COUNTER[0]
                with open(os.path.join(RECORD, "post-%d.bin" % n), "wb") as f:
                    f.write(head + b"\r\n\r\n" + rest)
            self.head(200, [("Content-Length", len(REPLY)), ("Connection", "close")], "OK")
            self.send(REPLY)
            return
        if kind == "ok":
            n = int(parts[1])
            self.head(200, [("Content-Length", n), ("Connection", "close")], "OK")
            sent = 0
            while sent < n:
                k = min(65536, n - sent)
                self.send(pattern(sent, k))
                sent += k
        elif kind == "no-length":
            n = int(parts[1])
            self.head(200, [("Connection", "close")], "OK")
            sent = 0
            while sent < n:
                k = min(65536, n - sent)
                self.send(pattern(sent, k))
                sent += k
        elif kind == "close-early":
            n, m = int(parts[1]), int(parts[2])
            self.head(200, [("Content-Length", n), ("Connection", "close")], "OK")
            self.send(pattern(0, m))
            self.request.shutdown(socket.SHUT_RDWR)
        elif kind == "trickle":
            n, c, ms = int(parts[1]), int(parts[2]), int(parts[3])
            self.head(200, [("Content-Length", n), ("Connection", "close")], "OK")
            sent = 0
            while sent < n:
                k = min(c, n - sent)
                self.send(pattern(sent, k))
                sent += k
                time.sleep(ms / 1000.0)
        elif kind == "burst-trickle":
            n, b, c, ms = int(parts[1]), int(parts[2]), int(parts[3]), int(parts[4])
            self.head(200, [("Content-Length", n), ("Connection", "close")], "OK")
            sent = min(b, n)
            self.send(pattern(0, sent))
            while sent < n:
                time.sleep(ms / 1000.0)
                k = min(c, n - sent)
                self.send(pattern(sent, k))
                sent += k
        elif kind == "trickle-head":
            n, ms = int(parts[1]), int(parts[2])
            # Short lines, so that every few bytes complete one: the client hears from the
            # server often, but gets little.
            head = b"HTTP/1.1 200 OK\r\n"
            while len(head) < n:
                head += b"X-Pad: p\r\n"
            head += b"Content-Length: 10\r\nConnection: close\r\n\r\n"
            for i in range(len(head)):
                self.send(head[i:i + 1])
                time.sleep(ms / 1000.0)
            self.send(pattern(0, 10))
        elif kind == "stall":
            n, m = int(parts[1]), int(parts[2])
            self.head(200, [("Content-Length", n)], "OK")
            self.send(pattern(0, m))
            self.wait_for_close()
        elif kind == "silent":
            self.wait_for_close()
        elif kind == "status":
            code = int(parts[1])
            body = b"status %d\n" % code
            self.head(code, [("Content-Length", len(body)), ("Connection", "close")])
            self.send(body)
        elif kind == "redirect":
            n = int(parts[1])
            self.head(302, [("Location", "/redirect/%d" % (n + 1)), ("Content-Length", 0)],
                      "Found")
        elif kind == "redirect-to":
            self.head(302, [("Location", "/" + "/".join(parts[1:])), ("Content-Length", 0),
                            ("Connection", "close")], "Found")
        elif kind == "redirect-url":
            target = "%s://%s/%s" % (parts[1], parts[2], "/".join(parts[3:]))
            self.head(302, [("Location", target), ("Content-Length", 0), ("Connection", "close")],
                      "Found")
        elif kind == "length":
            self.head(200, [("Content-Length", parts[1]), ("Connection", "close")], "OK")
            self.send(pattern(0, 10))
        elif kind == "file":
            self.serve_file(parts[1], headers)
        elif kind == "echo":
            body = head + b"\r\n"
            self.head(200, [("Content-Length", len(body)), ("Connection", "close")], "OK")
            self.send(body)
        else:
            body = b"no such behaviour\n"
            self.head(404, [("Content-Length", len(body)), ("Connection", "close")], "Not Found")
            self.send(body)

    def serve_file(self, name, headers):
        path = os.path.join(RECORD, name)
        st = os.stat(path)
        with open(path, "rb") as f:
            data = f.read()
        etag = '"%x-%x"' % (st.st_mtime_ns, st.st_size)
        modified = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(st.st_mtime))
        asked = headers.get("range", "-")
        condition = headers.get("if-range", "-")
        start = 0
        if (asked.startswith("bytes=") and asked.endswith("-") and
                not os.path.exists(path + ".norange") and condition in ("-", etag, modified)):
            start = int(asked[6:-1])
        common = [("ETag", etag), ("Last-Modified", modified), ("Accept-Ranges", "bytes"),
                  ("Connection", "close")]
        status = 416 if start >= len(data) and start > 0 else 206 if start > 0 else 200
        # Logged before the answer: a client that has its answer finds the line there.
        with LOCK:
            with open(os.path.join(RECORD, "requests.log"), "a") as log:
                log.write("%s %s %s %d\n" % (name, asked.replace(" ", ""),
                                              condition.replace(" ", "_"), status))
        if status == 416:
            self.head(416, [("Content-Range", "bytes */%d" % len(data)),
                            ("Content-Length", 0)] + common)
        elif status == 206:
            self.head(206, [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data))),
                            ("Content-Length", len(data) - start)] + common)
            self.send(data[start:])
        else:
            self.head(200, [("Content-Length", len(data))] + common)
            cut = path + ".cut"
            if os.path.exists(cut):
                with open(cut) as f:
                    keep = int(f.read())
                os.unlink(cut)
                self.send(data[:keep])
                self.request.shutdown(socket.SHUT_RDWR)
            else:
                self.send(data)

    def wait_for_close(self):
        self.request.settimeout(120)
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global RECORD, REPLY, TLS
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--record")
    ap.add_argument("--reply")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    RECORD = args.record
    if args.cert:
        TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        TLS.load_cert_chain(args.cert, args.key)
    if args.reply:
        with open(args.reply, "rb") as f:
            REPLY = f.read()
    with Server(("127.0.0.1", args.port), Handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
