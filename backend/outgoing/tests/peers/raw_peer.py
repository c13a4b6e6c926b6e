# A raw TCP target for what httpbin cannot show: a stalled answer, to see a
# cancel as a dropped connection, and a fast stream of many bytes.
#
#   raw_peer.py stall         reads the request, answers nothing
#   raw_peer.py stall-body    answers the head and a little body, then stalls
#   raw_peer.py stream BYTES  answers BYTES bytes as fast as it can
#   raw_peer.py small BYTES   answers BYTES bytes per request, keep-alive off
#   raw_peer.py reply KIND    answers one canned reply (see REPLIES), then closes
#   raw_peer.py bomb BYTES    answers BYTES zero bytes gzip-compressed
#   raw_peer.py whoami        answers every request of a kept-alive connection
#                             with the client's address and port as it sees them
#   raw_peer.py text BYTES    answers BYTES letters as fast as it can, keep-alive off
#   raw_peer.py binary BYTES  answers BYTES bytes that are no text (random, the same
#                             every run) as fast as it can, keep-alive off
#   raw_peer.py sink          reads a request's whole body, answers "ok", keep-alive off
#   raw_peer.py awkward BYTES answers BYTES bytes that are no text, of every kind a
#                             text reader trips on (NUL, a run of 0xFF, cut, overlong
#                             and surrogate sequences, escapes, whole characters), keep-alive off
#
# Prints "PORT <n>", then per connection "REQUEST" once the request head has
# arrived and "CLOSED <ms>" when the client dropped the connection, <ms>
# after the request arrived.
import random
import socket
import sys
import threading
import time
import zlib

mode = sys.argv[1]
size = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 0
lock = threading.Lock()

REPLIES = {
    "latin1": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
              b"Content-Length: 4\r\n\r\ncaf\xe9",
    "cp1252-json": b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=\"windows-1252\"\r\n"
                   b"Content-Length: 8\r\n\r\n\"\x80 caf\xe9\"",
    "latin1-binary": b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Length: 4\r\n\r\ncaf\xe9",
    "unknown-charset": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=x-no-such\r\n"
                       b"Content-Length: 4\r\n\r\ncaf\xe9",
    # A lead byte followed by no trail byte: not text in its own charset.
    "sjis-broken": b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=shift_jis\r\n"
                   b"Content-Length: 4\r\n\r\na\x81 b",
    "bad-status": b"HTTP/1.1 abc Nope\r\nContent-Length: 2\r\n\r\nhi",
    "absurd-status": b"HTTP/1.1 99999 Huge\r\nContent-Length: 2\r\n\r\nhi",
    "http09": b"hello, no status line here\n",
    "cr-in-header-name": b"HTTP/1.1 200 OK\r\nX-Bad\rName: v\r\nContent-Length: 2\r\n\r\nhi",
    # Some 700 KB of text that needs every kind of escape, with characters of
    # every length and a byte that is no UTF-8 at all.
    "mixed-text": (lambda body: b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                   % len(body) + body)(("a\u00e9\u20ac\U0001F600\"\\\n\t\x01\x00<>".encode() + b"\xff") * 32768),
    "huge-header": b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * (10 * 1024 * 1024) + b"\r\nContent-Length: 2\r\n\r\nhi",
}



def gzip_of_zeros(count):
    # A piece at a time, so a bomb of a gigabyte costs no gigabyte here.
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b"\0" * (1 << 20)
    parts = []
    while count > 0:
        parts.append(packer.compress(block[:min(count, len(block))]))
        count -= len(block)
    parts.append(packer.flush())
    return b"".join(parts)


bomb = gzip_of_zeros(size) if mode == "bomb" else b""
noise = random.Random(32).randbytes(1 << 20) if mode == "binary" else b""
# A prime length, so its pieces fall on every offset of the writers' slices.
AWKWARD = (b"\0\0" + b"\xff" * 40 + b"caf\xc3\xa9 \xe2\x82x\xc0\xaf\xed\xa0\x80\xf0\x9f\x98\x80"
           b"\"\\\n\x01\x7f\x80\xbf\xf4\x90\x80\x80\xe0\x80\xe2\x82\xac\xf0\x9f\xc2")


def say(text):
    with lock:
        print(text, flush=True)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


def wait_closed(conn, since):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    say("CLOSED %d" % ((time.monotonic() - since) * 1000))


def serve_whoami(conn, client):
    with conn:
        while read_head(conn) is not None:
            say("REQUEST")
            body = ("%s %d" % client).encode()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body)
                         + body)


def serve(conn):
    with conn:
        data = read_head(conn)
        if data is None:
            return
        arrived = time.monotonic()
        say("REQUEST")
        if mode == "stall":
            wait_closed(conn, arrived)
        elif mode == "stall-body":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"
                         b"Content-Length: 100000000\r\n\r\n" + b"x" * 1000)
            wait_closed(conn, arrived)
        elif mode == "reply":
            try:
                conn.sendall(REPLIES[sys.argv[2]])
            except OSError:
                pass
        elif mode == "bomb":
            head = ("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
                    "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(bomb))
            try:
                conn.sendall(head.encode() + bomb)
            except OSError:
                pass
        elif mode == "sink":
            head, _, body = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            while len(body) < length:
                chunk = conn.recv(1 << 20)
                if not chunk:
                    break
                body += chunk
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                         b"Connection: close\r\n\r\nok")
        elif mode in ("stream", "small", "text", "binary", "awkward"):
            kind = "text/plain" if mode == "text" else "application/octet-stream"
            head = ("HTTP/1.1 200 OK\r\nContent-Type: %s\r\n"
                    "Content-Length: %d\r\nConnection: close\r\n\r\n" % (kind, size))
            conn.sendall(head.encode())
            if mode == "awkward":
                block = AWKWARD * ((1 << 20) // len(AWKWARD) + 1)
            else:
                block = noise if mode == "binary" else (b"a" if mode == "text" else b"\0") * (1 << 20)
            left = size
            try:
                while left > 0:
                    n = min(left, len(block))
                    conn.sendall(block[:n])
                    left -= n
            except OSError:
                say("CLOSED %d" % ((time.monotonic() - arrived) * 1000))


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
say("PORT %d" % listener.getsockname()[1])
while True:
    c, address = listener.accept()
    if mode == "whoami":
        threading.Thread(target=serve_whoami, args=(c, address), daemon=True).start()
    else:
        threading.Thread(target=serve, args=(c,), daemon=True).start()
