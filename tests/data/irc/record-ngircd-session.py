#!/usr/bin/python3
"""Records every line an ngircd server sends during a scripted two-client session.

Usage:
  record-ngircd-session.py OUTPUT                 start ngircd on a free loopback port, record, stop it
  record-ngircd-session.py --port PORT OUTPUT     record against a server already listening on 127.0.0.1:PORT

OUTPUT receives the received lines exactly as the server sent them, without CR/LF, one per line
(bytes, not re-encoded: a message sent with bytes that are not UTF-8 is relayed and stored as such).
The session covers registration, JOIN, PRIVMSG, NOTICE, CTCP ACTION, TOPIC, channel modes
(+o +v +b +k +l and queries), KICK, NICK, WHOIS, WHO, NAMES, LIST, LUSERS, TIME, MOTD, error
replies, PING/PONG, PART and QUIT.
"""

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60.0


class Client:
    def __init__(self, name, port, sink):
        self.name = name
        self.sink = sink
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""
        self.marker = 0

    def send(self, line):
        if isinstance(line, str):
            line = line.encode("utf-8")
        self.sock.sendall(line + b"\r\n")

    def _read_some(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TimeoutError(f"{self.name}: no reply in time")
        ready, _, _ = select.select([self.sock], [], [], remaining)
        if not ready:
            raise TimeoutError(f"{self.name}: no reply in time")
        data = self.sock.recv(65536)
        if not data:
            return False
        self.buffer += data
        return True

    def lines(self):
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            line = line.rstrip(b"\r")
            if line:
                self.sink.append(line)
                yield line

    def read_until(self, predicate):
        deadline = time.monotonic() + TIMEOUT
        while True:
            for line in self.lines():
                if line.startswith(b"PING "):
                    self.send(b"PONG " + line[5:])
                if predicate(line):
                    return line
            if not self._read_some(deadline):
                return None

    def sync(self):
        """Waits until everything the server sent before our PING has arrived."""
        self.marker += 1
        token = f"{self.name}-sync-{self.marker}".encode()
        self.send(b"PING :" + token)
        self.read_until(lambda line: b" PONG " in line and line.endswith(token))

    def drain_until_closed(self):
        deadline = time.monotonic() + TIMEOUT
        try:
            while self._read_some(deadline):
                list(self.lines())
        except (TimeoutError, ConnectionResetError):
            pass
        list(self.lines())
        self.sock.close()


def command(line):
    return line.split(b" ")[1] if line.startswith(b":") else line.split(b" ")[0]


def session(port):
    received = []
    alice = Client("alice", port, received)
    bob = Client("bob", port, received)
    both = (alice, bob)

    def sync_all():
        for client in both:
            client.sync()

    for client, real in ((alice, "Alice Example"), (bob, "Bob Example")):
        client.send(f"NICK {client.name}")
        client.send(f"USER {client.name} 0 * :{real}")
        client.read_until(lambda line: command(line) in (b"376", b"422"))

    alice.send("JOIN #quor")
    alice.sync()
    bob.send("JOIN #quor")
    sync_all()
    alice.send("PRIVMSG #quor :hello there, channel")
    bob.send("NOTICE #quor :a notice: with a colon")
    alice.send("PRIVMSG #quor :\x01ACTION waves to everyone\x01")
    alice.send("PRIVMSG bob :a private word")
    bob.send("PRIVMSG #quor :héllo wörld ☺ in UTF-8")
    bob.send(b"PRIVMSG #quor :caf\xe9 cr\xe8me in Latin-1")
    bob.send("NOTICE alice :\x01VERSION Recorder 1.0\x01")
    sync_all()
    alice.send("TOPIC #quor :A topic: with spaces  and : colons")
    alice.send("TOPIC #quor")
    alice.send("MODE #quor +o bob")
    alice.send("MODE #quor +v bob")
    alice.send("MODE #quor +b *!*@bad.example")
    alice.send("MODE #quor +k secret")
    alice.send("MODE #quor +l 10")
    alice.send("MODE #quor -o bob")
    alice.send("MODE #quor")
    alice.send("MODE #quor +b")
    alice.send("MODE alice +i")
    sync_all()
    bob.send("NICK bobby")
    sync_all()
    alice.send("WHOIS bobby")
    alice.send("WHO #quor")
    alice.send("NAMES #quor")
    alice.send("LIST")
    alice.send("LUSERS")
    alice.send("TIME")
    alice.send("MOTD")
    alice.send("VERSION")
    sync_all()
    alice.send("PRIVMSG nosuchnick :anyone?")
    alice.send("JOIN")
    alice.send("FOOBAR with some :words")
    bob.send("MODE #quor +t")
    sync_all()
    alice.send("KICK #quor bobby :kicked for a test")
    sync_all()
    bob.send("JOIN #quor")
    bob.send("JOIN #quor secret")
    sync_all()
    bob.send("PART #quor :parting words")
    bob.send("JOIN #quor secret")
    sync_all()
    bob.send("QUIT :bye now")
    bob.drain_until_closed()
    alice.sync()
    alice.send("PART #quor")
    alice.send("QUIT")
    alice.drain_until_closed()
    return received


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def with_own_server(run):
    ngircd = shutil.which("ngircd") or "/usr/sbin/ngircd"
    folder = tempfile.mkdtemp(prefix="quor-ngircd-")
    os.chmod(folder, 0o755)  # ngircd drops root for nobody and reads its folder afterwards
    try:
        port = free_port()
        config = os.path.join(folder, "ngircd.conf")
        with open(config, "w") as out:
            out.write(f"[Global]\nName = irc.quor.test\nInfo = Quor test server\nListen = 127.0.0.1\n"
                      f"Ports = {port}\nMotdPhrase = Welcome to the Quor test server\n"
                      "[Limits]\nMaxConnectionsIP = 0\n[Options]\nPAM = no\nIdent = no\nDNS = no\n")
        server = subprocess.Popen([ngircd, "-n", "-f", config],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_for_port(port):
                raise RuntimeError("ngircd did not start listening")
            return run(port)
        finally:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    if len(argv) == 4 and argv[1] == "--port":
        received = session(int(argv[2]))
        output = argv[3]
    elif len(argv) == 2:
        received = with_own_server(session)
        output = argv[1]
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(output, "wb") as out:
        out.write(b"".join(line + b"\n" for line in received))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
