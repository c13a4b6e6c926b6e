# Debian's httpbin on a free loopback port, with one more route: /big answers
# a JSON array of at least ?bytes= characters, larger than any httpbin gives.
# Prints "PORT <n>" once it listens.
import json
import logging
import sys

import httpbin
from werkzeug.serving import make_server
from werkzeug.wrappers import Request, Response


def big(size):
    items, total = [], 2
    while total < size:
        item = json.dumps({"id": len(items), "text": f"line {len(items)} ".ljust(60, "x")}, separators=(",", ":"))
        items.append(item)
        total += len(item) + 1
    return "[" + ",".join(items) + "]"


def app(environ, start_response):
    if environ.get("PATH_INFO") == "/big":
        size = int(Request(environ).args.get("bytes", "1200000"))
        return Response(big(size), content_type="application/json")(environ, start_response)
    return httpbin.app(environ, start_response)


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT", server.server_port, flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
