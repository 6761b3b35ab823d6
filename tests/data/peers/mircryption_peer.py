#!/usr/bin/python3
"""An IRC user whose client encrypts its messages the mircryption way, driven by commands on
standard input (see rawirc.py for the protocol).

Usage: mircryption_peer.py --port PORT --nick NICK --key KEY [--host 127.0.0.1]

The key is taken as UTF-8 bytes, at most 56 of them: pycryptodome's Blowfish takes no more, and a
longer key would be cut where HexChat's FiSH plug-in uses up to 72 bytes, so such a key is refused
rather than read in a way no real peer does. The forms are those of
tests/data/crypt/fish_reference.py: "+OK " and Blowfish ECB in the mircryption base64 alphabet, or
"+OK *" and Blowfish CBC with a random vector sent first, in standard base64.

Received text is read as HexChat's FiSH plug-in reads it, no more kindly: the text is split at
blanks, the word "+OK" (or "mcps") marks encrypted text, and the one word after it is decrypted,
whole. An action FiSH can read is "\x01ACTION +OK <word> \x01": a word that runs into the
closing \x01 does not decrypt.
Commands:
  join CHANNEL                    done when the channel's end of NAMES came
  say ecb|cbc TARGET TEXT         sends TEXT encrypted; "ok say WIRE" with the text as sent
  say ecb-hex|cbc-hex TARGET HEX  the same with the bytes written in HEX (text that is not UTF-8)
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
        self.key = args.key.encode("utf-8")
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
        plain = self._decrypt(params[1])
        rawirc.out(f"heard {kind} {rawirc.nick_of(source)} {params[0]} {plain.hex() if plain is not None else '-'} {wire}")

    def _decrypt(self, text):
        """The plain bytes of the word after "+OK" or "mcps" in text, or None."""
        words = text.split(" ")
        for i, word in enumerate(words[:-1]):
            if word in ("+OK", "mcps"):
                encrypted = words[i + 1]
                break
        else:
            return None
        try:
            if encrypted.startswith("*"):
                return fish_reference.cbc_decrypt(self.key, "+OK " + encrypted)
            return fish_reference.ecb_decrypt(self.key, "+OK " + encrypted)
        except ValueError:
            return None

    async def handle(self, verb, rest):
        words = rest.split(" ")
        if verb == "join":
            await rawirc.join(self.client, words[0])
            return words[0]
        if verb == "say":
            mode, target, text = words[0], words[1], " ".join(words[2:])
            if mode.endswith("-hex"):
                mode, plain = mode[:-len("-hex")], bytes.fromhex(text)
            else:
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
    if len(args.key.encode("utf-8")) > 56:
        rawirc.out("error start a key of more than 56 bytes: FiSH peers differ on how much of it they use")
        return 1
    peer = Peer(args)
    return await rawirc.serve(lambda: peer.client.connect(args.host, args.port), "ready", peer.handle)


if __name__ == "__main__":
    raise SystemExit(asyncio.run(main()))
