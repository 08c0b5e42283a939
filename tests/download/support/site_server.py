#!/usr/bin/python3
"""Serves a folder on loopback over HTTP, HTTPS or FTP for the download tests.

The chosen port is written to --port-file once the server listens. Faults on request:
  --status CODE:TEXT   a request whose path holds TEXT is answered with the HTTP status CODE
  --stall TEXT         a request whose path holds TEXT gets its headers, then nothing more
  --slow TEXT          a whole-file GET whose path holds TEXT gets half the file, then nothing
                       more (a request with a range is served normally)
  --request-log FILE   one line per GET: the path and the Range header ("-" when none)
HTTP GET honours "Range: bytes=N-" (206 with the rest, 416 when N is not below the size).
The FTP server (pyftpdlib) accepts one user, --user with --password, read-only below the root.
It stops on SIGTERM.
"""
import argparse
import os
import signal
import ssl
import sys
import time


def write_port(path, port):
    temp = path + ".tmp"
    with open(temp, "w") as out:
        out.write(str(port))
    os.rename(temp, path)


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
            if not value.startswith("bytes=") or not value.endswith("-"):
                return False
            start = int(value[len("bytes="):-1])
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            self.send_part(path, start, size, size)
            return True

        def do_GET(self):
            self.log_request_line()
            if not self.fault() and not self.ranged():
                super().do_GET()

        def do_HEAD(self):
            if not self.fault():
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
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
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
    parser.add_argument("--request-log")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if args.protocol == "ftp":
        serve_ftp(args)
    else:
        serve_http(args)


if __name__ == "__main__":
    sys.exit(main())
