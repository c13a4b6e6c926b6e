"""Serves a folder over HTTPS on 127.0.0.1 for the updater's tests.

Usage: https_server.py FOLDER CERT KEY PORT_FILE
Writes the chosen port to PORT_FILE once listening; records each request's
headers in FOLDER/requests.log. Slow servers, after the TLS handshake:
/silent/... never answers; /endless/... sends a byte every 0.2 s for ever;
/stall/NAME sends half of NAME and then nothing; /trickle/NAME sends NAME
16 bytes every 0.25 s.
"""
import http.server
import ssl
import sys
import time
from functools import partial

folder, cert, key, port_file = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(f"{folder}/requests.log", "a") as log:
            log.write(self.path + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items()) + "\n")
        if self.path.startswith("/silent/"):
            time.sleep(3600)
        elif self.path.startswith("/endless/"):
            self.send_response(200)
            self.end_headers()
            while True:
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(0.2)
        elif self.path.startswith(("/stall/", "/trickle/")):
            stall = self.path.startswith("/stall/")
            with open(f"{folder}/{self.path.split('/', 2)[2]}", "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for at in range(0, len(data), 16):
                if stall and at >= len(data) // 2:
                    time.sleep(3600)
                self.wfile.write(data[at : at + 16])
                self.wfile.flush()
                time.sleep(0.25)
        else:
            super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os

os.rename(port_file + ".tmp", port_file)
server.serve_forever()
