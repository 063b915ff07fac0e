#!/usr/bin/env python3
"""HTTP server for tests that need what real servers rarely do.

Listens on 127.0.0.1 on a port of its own choice and prints that port on the first line of
standard output. Every raw request line is appended, bytes unchanged, to the log file given
as the first argument (one per line), so tests can see exactly what was sent; a Range header
is logged too, on a line of its own after its request line.

The first path segment picks the behaviour; query values tune it:
  /late?delay=S        status line only after S seconds
  /slow?pieces=N&pause=MS&piece=TEXT   body sent in N pieces, MS milliseconds apart
  /status?code=N       status N with a short body
  /empty               200 with an empty body
  /cut                 Content-Length 100, only 10 bytes, then the connection closes
  /stall               headers and 1 of 100 bytes, then silence for a minute
  /drip?length=N&pause=MS   Content-Length N, then one byte every MS milliseconds until N
                       bytes are sent or the client hangs up
  /flood?mib=N&length=L   N MiB of body (default 64) unless the client hangs up; without a
                       length unless L is given, which is sent as the Content-Length
  /interims?mib=N      "100 Continue" interim replies without end: N MiB of them (default 64)
                       unless the client hangs up, then a final 200
  /trailers?mib=N      a chunked body "ok", then trailer fields without end: N MiB of them
                       (default 64) unless the client hangs up, then the closing blank line
  /redirect?to=PATH    302 to PATH on this server (or to the URL PATH)
  /hops?n=N            302 to /hops?n=N-1, and the body "ok" at 0: a chain of N redirects
  /raw?reply=BYTES     BYTES (percent-encoded in the query) as the whole reply, then the
                       connection closes
  /flaky/NAME?size=N&cuts=K&at=B   a body of N known bytes (byte i is i % 251) that honours
                       "Range: bytes=S-" with 206; the first K requests for NAME end the
                       connection after B bytes of their body
  anything else        200 with the body "ok"
The server ends by itself after its lifetime (second argument, seconds; default 300).
"""
import socket
import sys
import threading
import time
from urllib.parse import parse_qs

log_lock = threading.Lock()
flaky_lock = threading.Lock()
flaky_served = {}


def reply(conn, code, body=b"", headers=()):
    head = [f"HTTP/1.1 {code} Test".encode()]
    head += [h.encode() for h in headers]
    if not any(h.lower().startswith("content-length:") for h in headers):
        head.append(f"Content-Length: {len(body)}".encode())
    head.append(b"Connection: close")
    conn.sendall(b"\r\n".join(head) + b"\r\n\r\n" + body)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    return data.split(b"\r\n\r\n", 1)[0].split(b"\r\n")


def stream(conn, head, unit, mib, tail=b""):
    """Sends head, then unit repeated for about mib MiB, then tail; stops early when the
    client hangs up."""
    block = unit * max(1, 65536 // len(unit))
    try:
        conn.sendall(head)
        for _ in range(-(-int(mib * 1048576) // len(block))):
            conn.sendall(block)
        conn.sendall(tail)
    except OSError:
        pass


def flaky(conn, name, args, range_header):
    size = int(args.get("size", "1000"))
    body = bytes(i % 251 for i in range(size))
    with flaky_lock:
        served = flaky_served.get(name, 0)
        flaky_served[name] = served + 1
    start = 0
    if range_header.startswith("bytes=") and range_header.endswith("-"):
        start = int(range_header[6:-1])
    if 0 < start < size:
        head = (f"HTTP/1.1 206 Test\r\nContent-Length: {size - start}\r\n"
                f"Content-Range: bytes {start}-{size - 1}/{size}\r\n")
    else:
        start = 0
        head = f"HTTP/1.1 200 Test\r\nContent-Length: {size}\r\n"
    conn.sendall(head.encode() + b"Connection: close\r\n\r\n")
    if served < int(args.get("cuts", "0")):
        conn.sendall(body[start:start + int(args.get("at", "100"))])
        return
    conn.sendall(body[start:])


def handle(conn, log_path):
    with conn:
        lines = read_request(conn)
        if lines is None:
            return
        line = lines[0]
        range_header = ""
        for header in lines[1:]:
            if header.lower().startswith(b"range:"):
                range_header = header[6:].strip().decode("latin-1")
        with log_lock, open(log_path, "ab") as log:
            log.write(line + b"\n")
            if range_header:
                log.write(b"Range: " + range_header.encode("latin-1") + b"\n")
        parts = line.split(b" ")
        target = parts[1].decode("latin-1") if len(parts) > 1 else "/"
        if target.startswith("http://"):  # absolute form, as a proxy would send it
            target = "/" + target.split("/", 3)[-1]
        path, _, query = target.partition("?")
        args = {k: v[0] for k, v in parse_qs(query, encoding="latin-1").items()}
        name = path.strip("/").split("/")[0]
        if name == "late":
            time.sleep(float(args.get("delay", "5")))
            reply(conn, 200, b"late")
        elif name == "slow":
            pieces = int(args.get("pieces", "5"))
            piece = args.get("piece", "x").encode()
            conn.sendall(b"HTTP/1.1 200 Test\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % (pieces * len(piece)))
            for _ in range(pieces):
                time.sleep(int(args.get("pause", "200")) / 1000)
                conn.sendall(piece)
        elif name == "status":
            reply(conn, int(args.get("code", "404")), b"status body")
        elif name == "empty":
            reply(conn, 200)
        elif name == "cut":
            conn.sendall(b"HTTP/1.1 200 Test\r\nContent-Length: 100\r\n\r\n" + b"x" * 10)
        elif name == "stall":
            conn.sendall(b"HTTP/1.1 200 Test\r\nContent-Length: 100\r\n\r\nx")
            time.sleep(60)
        elif name == "drip":
            length = int(args.get("length", "100000"))
            pause = int(args.get("pause", "500")) / 1000
            conn.sendall(b"HTTP/1.1 200 Test\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % length)
            try:
                for _ in range(length):
                    time.sleep(pause)
                    conn.sendall(b"d")
            except OSError:
                pass
        elif name == "flood":
            length = f"Content-Length: {args['length']}\r\n" if "length" in args else ""
            stream(conn, f"HTTP/1.1 200 Test\r\n{length}Connection: close\r\n\r\n".encode(),
                   b"f", float(args.get("mib", "64")))
        elif name == "interims":
            stream(conn, b"", b"HTTP/1.1 100 Continue\r\n\r\n", float(args.get("mib", "64")),
                   b"HTTP/1.1 200 Test\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        elif name == "trailers":
            stream(conn, b"HTTP/1.1 200 Test\r\nTransfer-Encoding: chunked\r\n"
                   b"Connection: close\r\n\r\n2\r\nok\r\n0\r\n",
                   b"X-Trailer: t\r\n", float(args.get("mib", "64")), b"\r\n")
        elif name == "flaky":
            flaky(conn, path, args, range_header)
        elif name == "redirect":
            reply(conn, 302, b"moved", [f"Location: {args.get('to', '/')}"])
        elif name == "raw":
            conn.sendall(args.get("reply", "").encode("latin-1"))
        elif name == "hops" and int(args.get("n", "0")) > 0:
            reply(conn, 302, b"moved", [f"Location: /hops?n={int(args['n']) - 1}"])
        else:
            reply(conn, 200, b"ok")


def main():
    log_path = sys.argv[1]
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 300
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print(server.getsockname()[1], flush=True)
    threading.Timer(lifetime, lambda: __import__("os")._exit(0)).start()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, log_path), daemon=True).start()


if __name__ == "__main__":
    main()
