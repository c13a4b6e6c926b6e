# httpbin's WSGI app on a free loopback port; prints "PORT <n>" when ready.
import logging
import sys

import httpbin
from werkzeug.serving import make_server

logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, httpbin.app, threaded=True)
print("PORT", server.server_port, flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
