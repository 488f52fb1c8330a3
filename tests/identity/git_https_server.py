#!/usr/bin/env python3
"""A smart-HTTP git server on loopback for the verification tests.

It serves the bare repositories under --root through `git http-backend` (run
as CGI), over TLS with a certificate made for 127.0.0.1 at start. Repositories
named with --private need Basic authentication with one user name and token;
the others are public, but refuse a credential that no private repository
knows, as hosting services do. A repository named with --echo has no content: it
refuses every request with a git "ERR" line that quotes the Authorization
header and the password it received, so a test can check that neither reaches
the user. Every request is logged to --log as one line "METHOD PATH AUTH",
AUTH being "basic" or "none".

Two fault modes act on the answer that carries the pack (the upload-pack
request that asks for objects) of the repositories they name: --cut sends
half of that answer and closes the connection, as a network that drops a
long transfer does (--cut-first does so only for the first such answer);
--stall sends the headers and half of it, then keeps the connection open
without sending anything more; --slow sends all of it, 2 KiB every tenth of
a second, as a slow network does.

With --rogue it stands in for another machine: it listens without TLS on
--host and --port, takes a connection that starts a TLS handshake as a
direct one, and answers a proxy's CONNECT request by starting TLS on the
tunnel; every request is logged the same way, whatever it asked for.

Writes "port {n}" and a line feed on standard output once it listens, then
serves until it is killed.
"""

import argparse
import base64
import http.server
import os
import socketserver
import socket
import ssl
import subprocess
import sys
import threading
import time


def pkt_line(text: str) -> bytes:
    data = text.encode()
    return b"%04x" % (len(data) + 4) + data


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate, or went away


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "tovik-test"

    def log_message(self, fmt, *args):  # keep stderr quiet
        pass

    def setup(self):
        context = self.server.config.rogue_context
        if context is not None and self.request.recv(1, socket.MSG_PEEK) == b"\x16":
            self.request = context.wrap_socket(self.request, server_side=True)
        super().setup()

    def do_CONNECT(self):
        config = self.server.config
        with config.log_lock:
            with open(config.log, "a", encoding="utf-8") as log:
                log.write(f"CONNECT {self.path} none\n")
        if config.rogue_context is None:
            self.send_error(405)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        tls = config.rogue_context.wrap_socket(self.connection, server_side=True)
        self.connection = self.request = tls
        self.rfile = tls.makefile("rb", self.rbufsize)
        self.wfile = socketserver._SocketWriter(tls)
        self.close_connection = False

    def do_GET(self):
        self.handle_git()

    def do_POST(self):
        self.handle_git()

    def handle_git(self):
        config = self.server.config
        path, _, query = self.path.partition("?")
        repo = path.lstrip("/").split("/", 1)[0]
        auth = self.headers.get("Authorization")
        with config.log_lock:
            with open(config.log, "a", encoding="utf-8") as log:
                log.write(f"{self.command} {path} {'basic' if auth else 'none'}\n")

        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""

        if repo in config.echo:
            self.answer_echo(auth)
            return
        expected = config.private.get(repo)
        refused = auth != expected if expected is not None else (auth is not None and
                                                                 auth not in config.private.values())
        if refused:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="tovik-test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.run_backend(path, query, body, auth is not None, self.fault_for(repo, path, body))

    def fault_for(self, repo, path, body):
        config = self.server.config
        if not path.endswith("/git-upload-pack") or not (b"command=fetch" in body or b"want " in body):
            return None
        if repo in config.stall:
            return "stall"
        if repo in config.slow:
            return "slow"
        if repo in config.cut:
            return "cut"
        with config.log_lock:
            if repo in config.cut_first and repo not in config.cut_done:
                config.cut_done.add(repo)
                return "cut"
        return None

    def answer_echo(self, auth):
        password = ""
        if auth and auth.startswith("Basic "):
            try:
                decoded = base64.b64decode(auth[len("Basic "):]).decode()
                password = decoded.split(":", 1)[1]
            except Exception:
                password = "?"
        message = f"ERR access denied; header was {auth}; password was {password}\n"
        payload = pkt_line("# service=git-upload-pack\n") + b"0000" + pkt_line(message)
        self.send_response(200)
        self.send_header("Content-Type", "application/x-git-upload-pack-advertisement")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def run_backend(self, path, query, body, authenticated, fault=None):
        config = self.server.config
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": config.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "GIT_CONFIG_NOSYSTEM": "1",
            "HOME": config.root,
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": self.client_address[0],
        }
        if authenticated:
            env["REMOTE_USER"] = "user"
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        result = subprocess.run(["git", "http-backend"], input=body, env=env, capture_output=True)
        raw = result.stdout
        split = raw.find(b"\r\n\r\n")
        sep = 4
        if split < 0:
            split = raw.find(b"\n\n")
            sep = 2
        if split < 0:
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        head, payload = raw[:split].decode("latin-1"), raw[split + sep:]
        status = 200
        headers = []
        for line in head.splitlines():
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            else:
                headers.append((name.strip(), value.strip()))
        self.send_response(status)
        for name, value in headers:
            if name.lower() != "content-length":
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if fault is None:
            self.wfile.write(payload)
            return
        if fault == "slow":
            try:
                for at in range(0, len(payload), 2048):
                    self.wfile.write(payload[at:at + 2048])
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass  # the client went away
            return
        self.wfile.write(payload[:len(payload) // 2])
        self.wfile.flush()
        if fault == "stall":
            while True:
                time.sleep(3600)
        # Returning closes the connection with the rest of the answer unsent.
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--private", action="append", default=[], help="NAME=USER:TOKEN")
    parser.add_argument("--echo", action="append", default=[])
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--cut-first", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rogue", action="store_true")
    args = parser.parse_args()

    server = Server((args.host, args.port), Handler)
    config = argparse.Namespace(root=args.root, log=args.log, echo=set(args.echo), private={},
                                cut=set(args.cut), cut_first=set(args.cut_first), cut_done=set(),
                                stall=set(args.stall), slow=set(args.slow), log_lock=threading.Lock(),
                                rogue_context=None)
    for rule in args.private:
        name, _, credential = rule.partition("=")
        config.private[name] = "Basic " + base64.b64encode(credential.encode()).decode()
    server.config = config

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.rogue:
        config.rogue_context = context
    else:
        server.socket = context.wrap_socket(server.socket, server_side=True)

    sys.stdout.write(f"port {server.server_address[1]}\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
