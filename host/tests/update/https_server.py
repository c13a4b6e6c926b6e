"""Serves a folder over HTTPS on 127.0.0.1 for the updater's tests.

Usage: https_server.py FOLDER CERT KEY PORT_FILE
Writes the chosen port to PORT_FILE once listening; records each request's
headers in FOLDER/requests.log.
"""
import http.server
import ssl
import sys
from functools import partial

folder, cert, key, port_file = sys.argv[1:5]


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(f"{folder}/requests.log", "a") as log:
            log.write(self.path + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items()) + "\n")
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
