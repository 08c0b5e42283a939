#!/usr/bin/python3
"""Serves a folder on loopback over HTTP, HTTPS or FTP for the download tests.

The chosen port is written to --port-file once the server listens. Faults on request:
  --status CODE:TEXT   a request whose path holds TEXT is answered with the HTTP status CODE
  --stall TEXT         a request whose path holds TEXT gets its headers, then nothing more
  --slow TEXT          a whole-file GET whose path holds TEXT gets half the file, then nothing
                       more (a request with a range is served normally)
  --request-log FILE   one line per GET (FTP: per RETR): the path and the Range header, an FTP
                       restart offset written as one ("bytes=N-"), "-" when none
  --ftp-ignore-rest    FTP accepts a restart offset but sends the whole file all the same
  --ftp-no-size        FTP answers SIZE with 502, so a transfer's length is not declared
  --hold TEXT:FILE     an HTTP GET whose path holds TEXT waits until FILE exists, then is served
                       as any other (a test changes the cache while a fetch is under way); of
                       several, the first whose TEXT the path holds
A hostile source, on request (HEAD and SIZE tell each file's true size unless --head-size):
  --endless TEXT       a GET (FTP: RETR) whose path holds TEXT gets the file from where it asked
                       (a range is honoured with 206 and its Content-Range) and then filler bytes
                       without end, declaring no length
  --long TEXT          a GET whose path holds TEXT is told 64 times the file's length and sent
                       that many bytes: the file, then filler
  --trickle TEXT       a GET or RETR whose path holds TEXT gets the file one byte a tenth of a
                       second (its true length declared over HTTP; a range is ignored)
  --get-status CODE:TEXT  a GET (not a HEAD) whose path holds TEXT is answered with the HTTP
                       status CODE: the source tells the file's size, then will not send it
  --head-size TEXT:BYTES  a HEAD whose path holds TEXT tells BYTES as the file's length
HTTP GET honours one byte range, "bytes=N-", "bytes=N-M" or the suffix "bytes=-N" (206 with
those bytes, 416 when the range names no byte of the file); other Range values are ignored and
the whole file is served.
The FTP server (pyftpdlib) accepts one user, --user with --password, read-only below the root.
It stops on SIGTERM.
"""
import argparse
import os
import re
import signal
import ssl
import sys
import time


def write_port(path, port):
    temp = path + ".tmp"
    with open(temp, "w") as out:
        out.write(str(port))
    os.rename(temp, path)


def parse_range(value, size):
    """One byte range of a Range header, as RFC 9110 section 14.1.2 reads it, for a file of `size`
    bytes: (start, end) with end exclusive; "unsatisfiable" when it names no byte of the file
    (answered 416); None when the header is not one valid byte range, which is then ignored and
    the whole file served (several ranges are ignored the same way, as the RFC allows)."""
    if not value.startswith("bytes="):
        return None
    spec = value[len("bytes="):].strip()
    match = re.fullmatch(r"([0-9]*)-([0-9]*)", spec)
    if match is None:
        return None
    first, last = match.groups()
    if not first:
        # A suffix range: the last N bytes, the whole file when it is shorter.
        if not last:
            return None
        length = int(last)
        if length == 0 or size == 0:
            return "unsatisfiable"
        return (max(0, size - length), size)
    start = int(first)
    if last and int(last) < start:
        return None
    if start >= size:
        return "unsatisfiable"
    end = size if not last else min(int(last) + 1, size)
    return (start, end)


FILLER = b"x" * 65536


def holds(path, texts):
    return any(text in path for text in texts)


class EndlessProducer:
    """The bytes given, then filler without end (pyftpdlib's producer protocol)."""

    def __init__(self, data):
        self.data = data

    def more(self):
        data, self.data = self.data, FILLER
        return data or FILLER


class TrickleProducer:
    """The bytes given, one a tenth of a second; the server is threaded when this is asked."""

    def __init__(self, data):
        self.data = data

    def more(self):
        if not self.data:
            return b""
        time.sleep(0.1)
        byte, self.data = self.data[:1], self.data[1:]
        return byte


def serve_http(args):
    from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

    class Handler(SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body leave in separate writes: without this a kept-alive connection waits
        # for the client's delayed acknowledgement (tens of milliseconds) on every small file.
        disable_nagle_algorithm = True

        def __init__(self, *a, **k):
            super().__init__(*a, directory=args.root, **k)

        def fault(self):
            for entry in args.status:
                code, text = entry.split(":", 1)
                if text in self.path:
                    self.send_error(int(code))
                    return True
            for text in args.stall:
                if text in self.path:
                    self.send_response(200)
                    self.send_header("Content-Length", "1048576")
                    self.end_headers()
                    self.wfile.flush()
                    time.sleep(3600)
                    return True
            return False

        def hostile(self):
            """The hostile answers of --endless, --long and --trickle; False for other paths."""
            if not (holds(self.path, args.endless) or holds(self.path, args.long) or
                    holds(self.path, args.trickle)):
                return False
            path = self.local_file()
            if path is None:
                return False
            with open(path, "rb") as f:
                data = f.read()
            self.close_connection = True
            try:
                if holds(self.path, args.endless):
                    span = parse_range(self.headers.get("Range", ""), len(data))
                    start = span[0] if isinstance(span, tuple) else 0
                    self.send_response(206 if start else 200)
                    if start:
                        self.send_header("Content-Range",
                                         "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.wfile.write(data[start:])
                    while True:
                        self.wfile.write(FILLER)
                elif holds(self.path, args.long):
                    declared = 64 * max(len(data), 1)
                    self.send_response(200)
                    self.send_header("Content-Length", str(declared))
                    self.end_headers()
                    self.wfile.write(data)
                    left = declared - len(data)
                    while left > 0:
                        self.wfile.write(FILLER[:left])
                        left -= min(left, len(FILLER))
                else:
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    for i in range(len(data)):
                        self.wfile.write(data[i:i + 1])
                        self.wfile.flush()
                        time.sleep(0.1)
            except OSError:
                pass  # the client hung up, as it should
            return True

        def log_request_line(self):
            if args.request_log:
                with open(args.request_log, "a") as out:
                    out.write("%s %s\n" % (self.path, self.headers.get("Range", "-")))

        def local_file(self):
            path = self.translate_path(self.path)
            return path if os.path.isfile(path) else None

        def send_part(self, path, start, end, size):
            self.send_response(206)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
            self.send_header("Content-Length", str(end - start))
            self.end_headers()
            with open(path, "rb") as f:
                f.seek(start)
                self.wfile.write(f.read(end - start))

        def ranged(self):
            value = self.headers.get("Range")
            path = self.local_file()
            if path is None:
                return False
            size = os.path.getsize(path)
            if value is None:
                for text in args.slow:
                    if text in self.path:
                        self.send_response(200)
                        self.send_header("Content-Length", str(size))
                        self.end_headers()
                        with open(path, "rb") as f:
                            self.wfile.write(f.read(size // 2))
                        self.wfile.flush()
                        time.sleep(3600)
                        return True
                return False
            span = parse_range(value, size)
            if span is None:
                return False
            if span == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            self.send_part(path, span[0], span[1], size)
            return True

        def get_fault(self):
            for entry in args.get_status:
                code, text = entry.split(":", 1)
                if text in self.path:
                    self.send_error(int(code))
                    return True
            return False

        def lying_head(self):
            for entry in args.head_size:
                text, size = entry.rsplit(":", 1)
                if text in self.path and self.local_file() is not None:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", size)
                    self.end_headers()
                    return True
            return False

        def do_GET(self):
            self.log_request_line()
            held = [entry.split(":", 1) for entry in args.hold]
            gates = [gate for text, gate in held if text in self.path][:1]
            while gates and not os.path.exists(gates[0]):
                time.sleep(0.01)
            if (not self.fault() and not self.get_fault() and not self.hostile() and
                    not self.ranged()):
                super().do_GET()

        def do_HEAD(self):
            if not self.fault() and not self.lying_head():
                super().do_HEAD()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.protocol == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    write_port(args.port_file, server.server_address[1])
    server.serve_forever()


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer, ThreadedFTPServer

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            if args.request_log:
                rest = self._restart_position
                with open(args.request_log, "a") as out:
                    out.write("%s %s\n" % (self.fs.fs2ftp(file), "bytes=%d-" % rest if rest else "-"))
            if args.ftp_ignore_rest:
                self._restart_position = 0
            if holds(file, args.endless) or holds(file, args.trickle):
                rest = self._restart_position
                self._restart_position = 0
                with open(file, "rb") as f:
                    data = f.read()[rest:]
                kind = EndlessProducer if holds(file, args.endless) else TrickleProducer
                self.push_dtp_data(kind(data), isproducer=True, cmd="RETR")
                return file
            return super().ftp_RETR(file)

        def ftp_SIZE(self, path):
            if args.ftp_no_size:
                self.respond("502 Command not implemented.")
                return
            return super().ftp_SIZE(path)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    handler = Handler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    # A trickle sleeps between its bytes: each session then gets a thread of its own.
    server = (ThreadedFTPServer if args.trickle else FTPServer)(("127.0.0.1", 0), handler)
    write_port(args.port_file, server.socket.getsockname()[1])
    # A short poll: the server's scheduled work (closing a data channel, answering 226) waits
    # for the next wake-up, which by default comes after a second.
    server.serve_forever(timeout=0.02)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--protocol", choices=["http", "https", "ftp"], required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="updates")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--status", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--endless", action="append", default=[])
    parser.add_argument("--long", action="append", default=[])
    parser.add_argument("--trickle", action="append", default=[])
    parser.add_argument("--get-status", action="append", default=[])
    parser.add_argument("--head-size", action="append", default=[])
    parser.add_argument("--hold", action="append", default=[])
    parser.add_argument("--request-log")
    parser.add_argument("--ftp-ignore-rest", action="store_true")
    parser.add_argument("--ftp-no-size", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if args.protocol == "ftp":
        serve_ftp(args)
    else:
        serve_http(args)


if __name__ == "__main__":
    sys.exit(main())
