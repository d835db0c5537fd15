#!/usr/bin/env python3
"""HTTPS (and plain HTTP) server on the loopback address for the online tests of both builds.

The certificate comes from a test certificate authority that this script makes once per
machine and installs into the system's trust store (/usr/local/share/ca-certificates, then
update-ca-certificates), so libcurl and Wine's crypt32 (which reads /etc/ssl/certs) trust it.
Installing needs root, as the tests run.

Commands:
  https_test_server.py start --state FILE --root DIR   start in the background; returns when
                                                       FILE (JSON, below) has been written
  https_test_server.py stop --state FILE               end the server that FILE names
  https_test_server.py serve --state FILE --root DIR   run in the foreground
  https_test_server.py ca                              make and install the authority only

The state file holds: "pid", "https_port", "http_port" (both serve the same answers),
"refused_port" (a bound port that is never listened on: connections are refused at once),
"silent_port" (accepts connections and never reads or answers), "root", "requests_log" and "ca".

Answers (query strings are ignored for choosing the answer; every request line is appended to
requests_log, one line each, as "GET <path and query>"):
  /<file under root>        the file's bytes (404 when missing)
  /__bytes/<n>              n bytes of a fixed pattern (byte i is i % 251)
  /__empty                  200 with an empty body
  /__hang                   reads the request and never answers
  /__close-mid-body/<n>     announces n bytes, sends the first half and closes
  /__redirect?to=<url>      302 to the (percent-decoded) url
  /__loop                   302 to itself, forever
"""

import argparse
import fcntl
import http.server
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CA_HOME = "/var/lib/lumavex-test-ca"
CA_INSTALLED = "/usr/local/share/ca-certificates/lumavex-test-ca.crt"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ensure_ca():
    """The machine's test authority, made once and installed into the trust store."""
    os.makedirs(CA_HOME, exist_ok=True)
    with open(os.path.join(CA_HOME, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        key = os.path.join(CA_HOME, "ca.key")
        crt = os.path.join(CA_HOME, "ca.crt")
        if not (os.path.exists(key) and os.path.exists(crt)):
            run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                "-subj", "/CN=Lumavex Test Authority", "-keyout", key, "-out", crt,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        installed = open(CA_INSTALLED, "rb").read() if os.path.exists(CA_INSTALLED) else b""
        if installed != open(crt, "rb").read():
            os.makedirs(os.path.dirname(CA_INSTALLED), exist_ok=True)
            shutil.copyfile(crt, CA_INSTALLED)
            run("update-ca-certificates")
        return key, crt


def make_server_certificate(folder, ca_key, ca_crt):
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    crt = os.path.join(folder, "server.crt")
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
        "-keyout", key, "-out", csr)
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
        "-CAcreateserial", "-CAserial", os.path.join(folder, "ca.srl"), "-days", "30",
        "-extfile", ext, "-out", crt)
    return key, crt


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    requests_log = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):  # quiet: the requests log is the record
        pass

    def record(self):
        with self.log_lock, open(self.requests_log, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        parts = path.strip("/").split("/")
        if parts[0] == "__bytes" and len(parts) == 2 and parts[1].isdigit():
            self.send_bytes(int(parts[1]))
        elif path == "/__empty":
            self.answer(200)
        elif path == "/__hang":
            self.close_connection = True
            while self.server_running():
                time.sleep(0.2)
        elif parts[0] == "__close-mid-body" and len(parts) == 2 and parts[1].isdigit():
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(bytes(i % 251 for i in range(n // 2)))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/__redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.answer(302, headers=[("Location", to)])
        elif path == "/__loop":
            self.answer(302, headers=[("Location", self.path)])
        else:
            self.send_file(path)

    def server_running(self):
        return not getattr(self.server, "stopping", False)

    def send_bytes(self, n):
        self.send_response(200)
        self.send_header("Content-Length", str(n))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        block = bytes(i % 251 for i in range(251 * 256))
        left = n
        while left > 0:
            piece = block[: min(left, len(block))]
            self.wfile.write(piece)
            left -= len(piece)

    def send_file(self, path):
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        root = os.path.realpath(self.root)
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.answer(404, b"not found")
            return
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        with open(full, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 16)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def silent_listener():
    """Accepts connections and never reads from or writes to them."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    held = []

    def accept_forever():
        while True:
            held.append(sock.accept()[0])

    threading.Thread(target=accept_forever, daemon=True).start()
    return sock


def refused_port():
    """A port bound and never listened on: connecting to it is refused at once."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    return sock


def serve(state_path, root):
    ca_key, ca_crt = ensure_ca()
    folder = tempfile.mkdtemp(prefix="lumavex-https-")
    key, crt = make_server_certificate(folder, ca_key, ca_crt)
    os.makedirs(root, exist_ok=True)
    Handler.root = root
    Handler.requests_log = os.path.join(folder, "requests.log")
    open(Handler.requests_log, "w").close()

    https = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    http_plain = Server(("127.0.0.1", 0), Handler)
    silent = silent_listener()
    refused = refused_port()
    servers = [https, http_plain]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()

    def stop(*_):
        for s in servers:
            s.stopping = True
        shutil.rmtree(folder, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    state = {
        "pid": os.getpid(),
        "https_port": https.server_address[1],
        "http_port": http_plain.server_address[1],
        "refused_port": refused.getsockname()[1],
        "silent_port": silent.getsockname()[1],
        "root": os.path.realpath(root),
        "requests_log": Handler.requests_log,
        "ca": ca_crt,
    }
    temporary = state_path + ".part"
    with open(temporary, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(temporary, state_path)
    while True:
        time.sleep(3600)


def stop_server(state_path):
    try:
        with open(state_path) as f:
            pid = json.load(f)["pid"]
    except (OSError, ValueError, KeyError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(state_path)
    return 0


def start_server(state_path, root):
    if os.path.exists(state_path):
        stop_server(state_path)
    log = open(state_path + ".log", "w")
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--state", state_path,
                      "--root", root], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                     start_new_session=True)
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(state_path):
            return 0
        time.sleep(0.1)
    print("the test server did not start; see " + state_path + ".log", file=sys.stderr)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["start", "stop", "serve", "ca"])
    parser.add_argument("--state")
    parser.add_argument("--root", default=".")
    args = parser.parse_args()
    if args.command == "ca":
        ensure_ca()
        return 0
    if not args.state:
        parser.error("--state is needed")
    state = os.path.abspath(args.state)
    if args.command == "start":
        return start_server(state, os.path.abspath(args.root))
    if args.command == "stop":
        return stop_server(state)
    serve(state, os.path.abspath(args.root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
