"""Plain IRC client connections for test peers, on asyncio, and the command loop they share.

A peer script reads commands from standard input, one per line, handles them one at a time and
answers each with one line: "ok VERB ..." or "error VERB why". Lines of its own (events) may come
in between; they never begin with "ok", "error" or "ready". Its first line is "ready ..." once
every client is registered, or "error start why".
"""
import argparse
import asyncio
import resource
import sys

TIMEOUT = 60.0


def out(text):
    sys.stdout.buffer.write(text.encode("utf-8", "replace") + b"\n")
    sys.stdout.buffer.flush()


def split_line(line):
    """(source, command, params) of a received line; the trailing parameter keeps its spaces."""
    source = ""
    if line.startswith(":"):
        source, _, line = line[1:].partition(" ")
    head, sep, trailing = line.partition(" :")
    words = head.split()
    params = words[1:] + ([trailing] if sep else [])
    return source, (words[0].upper() if words else ""), params


def nick_of(source):
    return source.split("!", 1)[0]


def raise_file_limit():
    # Hundreds of clients need more descriptors than the usual soft limit of 1024.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


class IrcError(Exception):
    pass


class ClosedError(IrcError):
    pass


class Client:
    """One registered connection. Answers the server's PING; on_line sees every other line."""

    def __init__(self, nick, on_line=None):
        self.nick = nick
        self.on_line = on_line
        self.reader = None
        self.writer = None
        self.waiters = []
        self.closed = asyncio.Event()
        self.sync_id = 0
        self.close_reason = "connection closed"

    async def connect(self, host, port, attempts=3):
        """Connects and registers. A connection the server resets before it answered (a full
        listen queue) is tried again; a refused nick is not."""
        for attempt in range(attempts):
            self.closed = asyncio.Event()
            self.close_reason = "connection closed"
            try:
                self.reader, self.writer = await asyncio.open_connection(host, port)
                asyncio.get_running_loop().create_task(self._read())
                self.send(f"NICK {self.nick}")
                self.send(f"USER {self.nick} 0 * :Quor test peer {self.nick}")
                await self.wait_for(lambda s, c, p: c == "001", lambda s, c, p: c in ("432", "433", "436", "ERROR"))
                return
            except (ClosedError, OSError):
                if attempt + 1 == attempts:
                    raise
                await asyncio.sleep(0.2)

    def send(self, line):
        """Sends a line of text in UTF-8, or of bytes as they are."""
        if not self.closed.is_set():
            self.writer.write((line if isinstance(line, bytes) else line.encode("utf-8")) + b"\r\n")

    def send_many(self, lines):
        """Writes the lines in one write, as a client sends a paste."""
        if not self.closed.is_set():
            self.writer.write(b"".join(line.encode("utf-8") + b"\r\n" for line in lines))

    async def _read(self):
        try:
            while True:
                raw = await self.reader.readline()
                if not raw:
                    break
                line = raw.rstrip(b"\r\n").decode("utf-8", "replace")
                source, command, params = split_line(line)
                if command == "PING":
                    self.send("PONG :" + (params[-1] if params else ""))
                    continue
                if self.on_line:
                    self.on_line(self, source, command, params, line)
                for waiter in list(self.waiters):
                    waiter(source, command, params, line)
        except (ConnectionError, OSError) as error:
            self.close_reason = str(error)
        finally:
            self.closed.set()
            for waiter in list(self.waiters):
                waiter(None, None, None, None)

    async def wait_for(self, done, failed=None, timeout=TIMEOUT):
        """Waits for a line where done(source, command, params) holds; raises IrcError with the
        line when failed(...) holds first, or when the connection closes."""
        future = asyncio.get_running_loop().create_future()

        def waiter(source, command, params, line):
            if future.done():
                return
            if command is None:
                future.set_exception(ClosedError(f"{self.nick}: {self.close_reason}"))
            elif done(source, command, params):
                future.set_result(line)
            elif failed and failed(source, command, params):
                future.set_exception(IrcError(f"{self.nick}: {line}"))

        self.waiters.append(waiter)
        try:
            if self.closed.is_set():
                waiter(None, None, None, None)
            return await asyncio.wait_for(future, timeout)
        except asyncio.TimeoutError:
            raise IrcError(f"{self.nick}: no answer in {timeout:.0f} s")
        finally:
            self.waiters.remove(waiter)

    async def sync(self, timeout=TIMEOUT):
        """Returns once the server handled everything sent before."""
        self.sync_id += 1
        token = f"sync-{self.sync_id}"
        self.send(f"PING :{token}")
        await self.wait_for(lambda s, c, p: c == "PONG" and p and p[-1] == token, timeout=timeout)

    async def send_handled(self, line):
        """Sends line; returns once the server has handled it."""
        self.send(line)
        await self.sync()

    async def quit(self, reason):
        self.send(f"QUIT :{reason}")
        await asyncio.wait_for(self.closed.wait(), TIMEOUT)
        self.writer.close()


def channel_error(channel):
    """An error numeric about channel."""
    def failed(source, command, params):
        return command.isdigit() and command[0] in "45" and channel.lower() in (p.lower() for p in params)
    return failed


async def join(client, channel, key=""):
    client.send(f"JOIN {channel} {key}".rstrip())
    await client.wait_for(lambda s, c, p: c == "366" and len(p) > 1 and p[1].lower() == channel.lower(),
                          channel_error(channel))


async def part(client, channel, reason):
    client.send(f"PART {channel} :{reason}")
    await client.wait_for(lambda s, c, p: c == "PART" and nick_of(s) == client.nick and p
                          and p[0].lower() == channel.lower(), channel_error(channel))


async def names(client, channel):
    """The entries the server lists for channel, with their prefixes."""
    entries = []

    def collect(source, command, params):
        if command == "353" and len(params) > 3 and params[2].lower() == channel.lower():
            entries.extend(params[3].split())
        return command == "366" and len(params) > 1 and params[1].lower() == channel.lower()

    client.send(f"NAMES {channel}")
    await client.wait_for(collect, channel_error(channel))
    return entries


async def command_loop(handle):
    """Reads commands from standard input and answers each: handle(verb, rest) returns the text
    after "ok VERB" or raises IrcError/ValueError. Ends at end of input or on "exit"."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        raw = await reader.readline()
        if not raw:
            return
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        verb, _, rest = line.partition(" ")
        if verb == "exit":
            return
        if not verb:
            continue
        try:
            answer = await handle(verb, rest)
            out(f"ok {verb} {answer}".rstrip())
        except (IrcError, ValueError, IndexError) as error:
            out(f"error {verb} {error}")


def arguments():
    """A parser of the command line with the server options every peer takes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    return parser


async def serve(start, ready, handle):
    """Runs a peer: awaits start() (its clients connect and register), says ready, then answers
    commands with handle until the input ends. Returns the exit status."""
    try:
        await start()
    except (IrcError, OSError) as error:
        out(f"error start {error}")
        return 1
    out(ready)
    await command_loop(handle)
    return 0
