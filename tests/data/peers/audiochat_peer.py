#!/usr/bin/env python3
"""The far end of a voice chat's control connection, scripted line by line by a test.

Started as "audiochat_peer.py listen" (prints "ready PORT" with the TCP port it listens on at
127.0.0.1) or "audiochat_peer.py connect HOST PORT" (prints "ready connected"). Commands, one a
line on standard input, each answered with one line:
  send TEXT         sends TEXT and a line feed (\\xNN in TEXT is that byte)     -> ok send
  read              the next line received (without its LF), repr'd           -> ok read 'LINE'
  quiet MS          no line arrives for MS milliseconds                       -> ok quiet
  closed            waits until the chat closes the connection                -> ok closed
  udp PORT          receives datagrams on UDP PORT from now on                -> ok udp
  datagrams         datagrams received on it and their sizes                  -> ok datagrams N S1,S2,...
  sendudp PORT N SIZE  sends N datagrams of SIZE zero bytes to 127.0.0.1:PORT -> ok sendudp
  streamudp PORT FILE SIZE MS  sends FILE's bytes to 127.0.0.1:PORT in datagrams of SIZE bytes,
                    one every MS milliseconds, in the background, as a capture sends them -> ok streamudp
"""
import socket
import sys
import threading
import time

lines = []
cond = threading.Condition()
state = {"closed": False, "conn": None}
udp = {"sock": None, "sizes": []}


def out(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def reader(conn):
    buf = b""
    while True:
        try:
            data = conn.recv(4096)
        except OSError:
            data = b""
        if not data:
            with cond:
                state["closed"] = True
                cond.notify_all()
            return
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            with cond:
                lines.append(line)
                cond.notify_all()


def udp_reader(sock):
    while True:
        try:
            data, _ = sock.recvfrom(65536)
        except OSError:
            return
        with cond:
            udp["sizes"].append(len(data))


def wait_for(predicate, seconds):
    end = time.time() + seconds
    with cond:
        while not predicate():
            left = end - time.time()
            if left <= 0:
                return False
            cond.wait(left)
        return True


def main():
    if sys.argv[1] == "listen":
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        out("ready %d" % server.getsockname()[1])

        def accept():
            conn, _ = server.accept()
            with cond:
                state["conn"] = conn
                cond.notify_all()
            reader(conn)
        threading.Thread(target=accept, daemon=True).start()
    else:
        conn = socket.create_connection((sys.argv[2], int(sys.argv[3])))
        state["conn"] = conn
        threading.Thread(target=reader, args=(conn,), daemon=True).start()
        out("ready connected")

    for command in sys.stdin:
        words = command.rstrip("\n").split(" ", 1)
        verb, rest = words[0], (words[1] if len(words) > 1 else "")
        if verb == "send":
            wait_for(lambda: state["conn"] is not None, 10)
            data = rest.encode("latin-1").decode("unicode_escape").encode("latin-1") + b"\n"
            state["conn"].sendall(data)
            out("ok send")
        elif verb == "read":
            if wait_for(lambda: lines or state["closed"], 10) and lines:
                with cond:
                    line = lines.pop(0)
                out("ok read %r" % line)
            else:
                out("error read %s" % ("closed" if state["closed"] else "timeout"))
        elif verb == "quiet":
            if wait_for(lambda: lines, int(rest) / 1000.0):
                out("error quiet %r" % lines[0])
            else:
                out("ok quiet")
        elif verb == "closed":
            out("ok closed" if wait_for(lambda: state["closed"], 10) else "error closed timeout")
        elif verb == "udp":
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind(("0.0.0.0", int(rest)))
            udp["sock"] = sock
            threading.Thread(target=udp_reader, args=(sock,), daemon=True).start()
            out("ok udp")
        elif verb == "datagrams":
            with cond:
                sizes = list(udp["sizes"])
            out("ok datagrams %d %s" % (len(sizes), ",".join(str(s) for s in sizes)))
        elif verb == "sendudp":
            port, count, size = (int(x) for x in rest.split())
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            for _ in range(count):
                sock.sendto(bytes(size), ("127.0.0.1", port))
            out("ok sendudp")
        elif verb == "streamudp":
            port, path, size, pause = rest.split()
            with open(path, "rb") as f:
                data = f.read()

            def stream(port=int(port), size=int(size), pause=int(pause) / 1000.0):
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                start = time.time()
                for n, at in enumerate(range(0, len(data), size)):
                    delay = start + n * pause - time.time()
                    if delay > 0:
                        time.sleep(delay)
                    sock.sendto(data[at:at + size], ("127.0.0.1", port))
            threading.Thread(target=stream, daemon=True).start()
            out("ok streamudp")
        else:
            out("error %s unknown" % verb)


main()
