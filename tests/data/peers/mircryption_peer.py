#!/usr/bin/python3
"""An IRC user whose client encrypts its messages the mircryption way, driven by commands on
standard input (see rawirc.py for the protocol).

Usage: mircryption_peer.py --port PORT --nick NICK --key KEY [--host 127.0.0.1]

The key is taken as UTF-8 bytes, cut to the 56 bytes Blowfish keys have at most. The forms are
those of tests/data/crypt/fish_reference.py: "+OK " and Blowfish ECB in the mircryption base64
alphabet, or "+OK *" and Blowfish CBC with a random vector sent first, in standard base64.
Commands:
  join CHANNEL                    done when the channel's end of NAMES came
  say ecb|cbc TARGET TEXT         sends TEXT encrypted; "ok say WIRE" with the text as sent
  plain TARGET TEXT               sends TEXT as it is
  quit [REASON]
Every message, action, notice and topic change it receives is reported as
"heard KIND FROM TARGET PLAIN WIRE": KIND is PRIVMSG, ACTION, NOTICE or TOPIC, WIRE the text as
received (an action's text without its CTCP frame), PLAIN the hex of the decrypted bytes, or "-"
when the text is not in an encrypted form or does not decrypt.
"""
import asyncio
import os
import sys

import rawirc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crypt"))
try:
    import fish_reference
except ImportError:
    fish_reference = None


class Peer:
    def __init__(self, args):
        self.key = args.key.encode("utf-8")[:56]
        self.client = rawirc.Client(args.nick, self._heard)

    def _heard(self, client, source, command, params, line):
        if command not in ("PRIVMSG", "NOTICE", "TOPIC") or len(params) < 2:
            return
        # The server's own notices (on connecting, say) are no user's text.
        if command == "NOTICE" and "!" not in (source or ""):
            return
        kind, wire = command, params[1]
        if command == "PRIVMSG" and wire.startswith("\x01ACTION ") and wire.endswith("\x01"):
            kind, wire = "ACTION", wire[len("\x01ACTION "):-1]
        plain = None
        try:
            if wire.startswith("+OK *"):
                plain = fish_reference.cbc_decrypt(self.key, wire)
            elif wire.startswith("+OK "):
                plain = fish_reference.ecb_decrypt(self.key, wire)
        except ValueError:
            plain = None
        rawirc.out(f"heard {kind} {rawirc.nick_of(source)} {params[0]} {plain.hex() if plain is not None else '-'} {wire}")

    async def handle(self, verb, rest):
        words = rest.split(" ")
        if verb == "join":
            await rawirc.join(self.client, words[0])
            return words[0]
        if verb == "say":
            mode, target, text = words[0], words[1], " ".join(words[2:])
            plain = text.encode("utf-8")
            if mode == "ecb":
                wire = fish_reference.ecb_encrypt(self.key, plain)
            elif mode == "cbc":
                wire = fish_reference.cbc_encrypt(self.key, plain)
            else:
                raise ValueError(f"unknown form {mode}")
            await self.client.send_handled(f"PRIVMSG {target} :{wire}")
            return wire
        if verb == "plain":
            await self.client.send_handled(f"PRIVMSG {words[0]} :{' '.join(words[1:])}")
            return ""
        if verb == "quit":
            await self.client.quit(rest)
            return ""
        raise ValueError(f"unknown command {verb}")


async def main():
    parser = rawirc.arguments()
    parser.add_argument("--nick", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    if fish_reference is None:
        rawirc.out("error start missing python3-pycryptodome")
        return 1
    if len(args.key.encode("utf-8")) < 4:
        rawirc.out("error start a Blowfish key has at least 4 bytes")
        return 1
    peer = Peer(args)
    return await rawirc.serve(lambda: peer.client.connect(args.host, args.port), "ready", peer.handle)


if __name__ == "__main__":
    raise SystemExit(asyncio.run(main()))
