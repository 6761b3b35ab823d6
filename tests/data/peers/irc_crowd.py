#!/usr/bin/python3
"""A crowd of plain IRC clients on one server, driven by commands on standard input.

Usage: irc_crowd.py --port PORT --count N [--prefix crowd] [--host 127.0.0.1]

The clients are named PREFIX0 .. PREFIX(N-1). Once all are registered it prints "ready N".
Commands (RANGE is an optional "@FIRST-LAST" of client indexes, every client when left out):
  join [RANGE] CHANNEL [KEY]    each joins; done when each has the channel's end of NAMES
  part [RANGE] CHANNEL [REASON] each leaves; done when each saw its own PART
  say [RANGE] TARGET TEXT       each sends TEXT; done when the server has handled every line
  quit [RANGE] [REASON]         each quits; done when each connection is closed
  names CHANNEL                 the first client still connected asks; "ok names CHANNEL N entries..."
  raw INDEX LINE                client INDEX sends LINE; done when the server has handled it
  rawhex INDEX HEX              client INDEX sends the bytes HEX as one line, whatever they are
                                (text in another encoding, a byte alone); the same
  paste INDEX TARGET COUNT TEXT client INDEX writes COUNT lines "TEXT 1" .. "TEXT COUNT" to TARGET
                                in one go, as a client pastes them; done when the server has
                                handled them all (a server that paces its clients takes a while)
  pace INDEX TARGET COUNT RATE TEXT
                                the same lines, RATE a second (evenly spaced by this script's
                                clock); done when the server has handled them all
  heard                         "ok heard VERB=count ..." of the lines the first client received
                                from others (JOIN, PART, QUIT, PRIVMSG, KICK, MODE, NICK, ...)
  exit                          ends the script (connections are dropped)
"""
import asyncio
import collections

import rawirc


class Crowd:
    def __init__(self, args):
        self.args = args
        self.heard = collections.Counter()
        self.clients = [rawirc.Client(f"{args.prefix}{i}", self._observe if i == 0 else None)
                        for i in range(args.count)]

    def _observe(self, client, source, command, params, line):
        if "!" in source and rawirc.nick_of(source) != client.nick:
            self.heard[command] += 1

    async def start(self):
        # In batches as long as ngircd's listen queue (10): beyond it connections are reset.
        for first in range(0, len(self.clients), 10):
            batch = self.clients[first:first + 10]
            results = await asyncio.gather(*(c.connect(self.args.host, self.args.port) for c in batch),
                                           return_exceptions=True)
            for result in results:
                if isinstance(result, BaseException):
                    raise result

    def pick(self, words):
        """The clients a RANGE names (and the words after it)."""
        if words and words[0].startswith("@"):
            first, _, last = words[0][1:].partition("-")
            first = int(first)
            last = int(last) if last else first
            if not 0 <= first <= last < len(self.clients):
                raise ValueError(f"range {words[0]} outside 0-{len(self.clients) - 1}")
            return self.clients[first:last + 1], words[1:]
        return self.clients, words

    async def each(self, clients, work):
        results = await asyncio.gather(*(work(c) for c in clients), return_exceptions=True)
        for result in results:
            if isinstance(result, BaseException):
                raise result

    async def handle(self, verb, rest):
        if verb == "raw":
            index, _, line = rest.partition(" ")
            await self.clients[int(index)].send_handled(line)
            return ""
        if verb == "rawhex":
            index, _, line = rest.partition(" ")
            await self.clients[int(index)].send_handled(bytes.fromhex(line))
            return ""
        if verb in ("paste", "pace"):
            words = rest.split(" ")
            client, target, count = self.clients[int(words[0])], words[1], int(words[2])
            rate = float(words[3]) if verb == "pace" else 0.0
            text = " ".join(words[4 if verb == "pace" else 3:])
            lines = [f"PRIVMSG {target} :{text} {n}" for n in range(1, count + 1)]
            if verb == "paste":
                client.send_many(lines)
            else:
                loop = asyncio.get_running_loop()
                start = loop.time()
                for n, line in enumerate(lines):
                    await asyncio.sleep(max(0.0, start + n / rate - loop.time()))
                    client.send(line)
            # A pacing server takes about a third of a second a line.
            await client.sync(timeout=rawirc.TIMEOUT + count)
            return target
        if verb == "heard":
            return " ".join(f"{k}={v}" for k, v in sorted(self.heard.items()))
        if verb == "names":
            channel = rest.split()[0]
            asker = next((c for c in self.clients if not c.closed.is_set()), None)
            if asker is None:
                raise ValueError("every client has quit")
            entries = await rawirc.names(asker, channel)
            return f"{channel} {len(entries)} {' '.join(entries)}"
        clients, words = self.pick(rest.split(" "))
        if verb == "join":
            await self.each(clients, lambda c: rawirc.join(c, words[0], words[1] if len(words) > 1 else ""))
            return words[0]
        if verb == "part":
            await self.each(clients, lambda c: rawirc.part(c, words[0], " ".join(words[1:])))
            return words[0]
        if verb == "say":
            line = f"PRIVMSG {words[0]} :{' '.join(words[1:])}"
            await self.each(clients, lambda c: c.send_handled(line))
            return words[0]
        if verb == "quit":
            await self.each(clients, lambda c: c.quit(" ".join(words)))
            return ""
        raise ValueError(f"unknown command {verb}")


async def main():
    parser = rawirc.arguments()
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--prefix", default="crowd")
    args = parser.parse_args()
    rawirc.raise_file_limit()
    crowd = Crowd(args)
    return await rawirc.serve(crowd.start, f"ready {args.count}", crowd.handle)


if __name__ == "__main__":
    raise SystemExit(asyncio.run(main()))
