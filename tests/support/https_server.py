#!/usr/bin/env python3
"""An https server on 127.0.0.1 for the online tests.

Prints "PORT <n>" once it listens, answers every GET and POST with the body
given by --body (status 200), appends each request line to --log, and ends
by itself after --requests requests or --seconds seconds.
"""
import argparse
import http.server
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--body", default="")
    parser.add_argument("--log", required=True)
    parser.add_argument("--requests", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(self.command + " " + self.path + "\n")
            body = args.body.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = answer
        do_POST = answer

        def log_message(self, *unused):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 0.2
    print("PORT %d" % server.server_address[1], flush=True)
    end = time.monotonic() + args.seconds
    served = 0
    while served < args.requests and time.monotonic() < end:
        server.handle_request()
        try:
            with open(args.log, encoding="utf-8") as log:
                served = sum(1 for _ in log)
        except FileNotFoundError:
            served = 0
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
