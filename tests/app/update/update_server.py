#!/usr/bin/env python3
"""An HTTPS stand-in for the update service, for the tests of the update check.

usage: update_server.py PORT CERT KEY ROOT

A request for /<mode>/<case>/.../<name> answers the file ROOT/<case>/<name> (only its last path
part counts, whatever folders the client put before it), the way <mode> says:
  ok        with Content-Length
  nolength  without Content-Length; the end of the answer is the end of the connection
  stall     nothing at all; the connection stays open until the client gives up
A missing file is a 404. Every connection that sends something and every request is printed,
flushed.
"""
import http.server
import os
import socket
import socketserver
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        print("request", self.path, flush=True)
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        if len(parts) < 3:
            self.send_error(404)
            return
        mode, case, name = parts[0], parts[1], parts[-1]
        if mode == "stall":
            try:
                self.connection.recv(1)  # until the client gives up and closes
            except OSError:
                pass
            self.close_connection = True
            return
        path = os.path.join(self.server.root, os.path.basename(case), os.path.basename(name))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "nolength":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        # In pieces, so the client sees the data arrive in more than one block.
        for start in range(0, len(body), 4096):
            self.wfile.write(body[start:start + 4096])
            self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def finish_request(self, request, client_address):
        # On the connection's own thread: a client that sends something is counted (a port probe
        # that only connects is not), then spoken to over TLS.
        try:
            if not request.recv(1, socket.MSG_PEEK):
                return
        except OSError:
            return
        print("connection", client_address[1], flush=True)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            print("refused", error, flush=True)
            return
        self.RequestHandlerClass(tls, client_address, self)


def main():
    port, cert, key, root = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    server = Server(("127.0.0.1", port), Handler)
    server.root = root
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(cert, key)
    server.serve_forever()


if __name__ == "__main__":
    main()
