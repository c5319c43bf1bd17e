#!/usr/bin/env python3
"""Small HTTP file server for tests.

Serves one directory on 127.0.0.1. Binds the port given (0 = any free one)
and prints the port actually bound as the first line of standard output, so
the caller never races another process for a port. With --user and
--password-file every request needs those basic-authentication credentials.
"""
import argparse
import base64
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    expected = None  # "Basic <base64>" or None

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def _authorized(self):
        if self.expected is None:
            return True
        return self.headers.get("Authorization") == self.expected

    def _challenge(self):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="test"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        if not self._authorized():
            return self._challenge()
        super().do_GET()

    def do_HEAD(self):
        if not self._authorized():
            return self._challenge()
        super().do_HEAD()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user")
    p.add_argument("--password-file")
    a = p.parse_args()

    expected = None
    if a.user is not None:
        password = ""
        if a.password_file:
            with open(a.password_file, "rb") as f:
                password = f.read().decode("utf-8")
        token = base64.b64encode((a.user + ":" + password).encode("utf-8")).decode("ascii")
        expected = "Basic " + token

    handler = functools.partial(Handler, directory=a.dir)
    Handler.expected = expected
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
