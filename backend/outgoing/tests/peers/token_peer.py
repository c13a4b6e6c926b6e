# An OAuth 2.0 token endpoint (RFC 6749) for the token fetch, which no
# packaged peer offers. Clients: "confidential" (secret "s3cret", HTTP
# Basic) and "public" (no secret, client_id in the body). Password grant:
# alice / wonder land. The access token tells how the client was known.
import base64
import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def fail(self, status, error, description):
        self.answer(status, json.dumps({"error": error, "error_description": description}))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode(), keep_blank_values=True))
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            return self.fail(400, "invalid_request", "not a form")
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            user, _, secret = base64.b64decode(auth[6:]).decode().partition(":")
            user, secret = urllib.parse.unquote_plus(user), urllib.parse.unquote_plus(secret)
            if user != "confidential" or secret != "s3cret" or "client_id" in form:
                return self.fail(401, "invalid_client", "Client authentication failed")
            how = "basic"
        elif form.get("client_id") == "public":
            how = "body"
        else:
            return self.fail(401, "invalid_client", "Client authentication failed")
        grant = form.get("grant_type")
        if grant == "password":
            if form.get("username") != "alice" or form.get("password") != "wonder land":
                return self.fail(400, "invalid_grant", "Bad user credentials")
        elif grant != "client_credentials":
            return self.fail(400, "unsupported_grant_type", grant or "none")
        token = "%s-%s-%s" % (grant, how, form.get("scope", ""))
        if self.path == "/token-form":
            return self.answer(200, urllib.parse.urlencode(
                {"access_token": token, "expires_in": "120"}), "application/x-www-form-urlencoded")
        self.answer(200, json.dumps(
            {"access_token": token, "token_type": "Bearer", "expires_in": 3600, "refresh_token": "r-" + token}))


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_port, flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
