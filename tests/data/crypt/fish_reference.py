#!/usr/bin/env python3
"""An independent implementation of the FiSH/mircryption Blowfish message forms, on
pycryptodome's Blowfish, for the engine tests. It takes the Blowfish key bytes as given (4 to 56
of them); which bytes of a typed key a client uses is the client's choice (HexChat's FiSH plug-in
uses up to 72), so the real peer is HexChat with that plug-in (tests/e2e/HexChatPeersTest.cpp).

Reads a JSON list of requests on stdin and writes a JSON list of answers on stdout. Keys, plain
texts and answers for plain texts are hex; wire texts are plain strings.

  {"op": "ecb-encrypt", "key": hex, "plain": hex}   -> "+OK ..."
  {"op": "cbc-encrypt", "key": hex, "plain": hex}   -> "+OK *..."
  {"op": "ecb-decrypt", "key": hex, "wire": text}   -> hex, or null when not decryptable
  {"op": "cbc-decrypt", "key": hex, "wire": text}   -> hex, or null

With --probe it only checks that a Blowfish implementation can be imported.
"""
import base64
import binascii
import json
import os
import struct
import sys

try:
    from Crypto.Cipher import Blowfish
except ImportError:
    from Cryptodome.Cipher import Blowfish

ALPHABET = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def pad8(data):
    return data + b"\0" * (-len(data) % 8)


def ecb_encrypt(key, plain):
    cipher = Blowfish.new(key, Blowfish.MODE_ECB).encrypt(pad8(plain))
    out = []
    for i in range(0, len(cipher), 8):
        left, right = struct.unpack(">LL", cipher[i:i + 8])
        for half in (right, left):
            for _ in range(6):
                out.append(ALPHABET[half & 0x3F])
                half >>= 6
    return "+OK " + "".join(out)


def ecb_decrypt(key, wire):
    if not wire.startswith("+OK "):
        return None
    text = wire[4:]
    if not text or len(text) % 12:
        return None
    blocks = b""
    for g in range(0, len(text), 12):
        halves = []
        for part in (text[g:g + 6], text[g + 6:g + 12]):
            value = 0
            for k, ch in enumerate(part):
                if ch not in ALPHABET:
                    return None
                value |= ALPHABET.index(ch) << (6 * k)
            halves.append(value & 0xFFFFFFFF)
        right, left = halves
        blocks += struct.pack(">LL", left, right)
    plain = Blowfish.new(key, Blowfish.MODE_ECB).decrypt(blocks)
    return plain.split(b"\0", 1)[0]


def cbc_encrypt(key, plain):
    # The published form: a random vector sent in the clear before the cipher text.
    iv = os.urandom(8)
    cipher = Blowfish.new(key, Blowfish.MODE_CBC, iv=iv).encrypt(pad8(plain))
    return "+OK *" + base64.b64encode(iv + cipher).decode("ascii")


def cbc_decrypt(key, wire):
    if not wire.startswith("+OK *"):
        return None
    try:
        raw = base64.b64decode(wire[5:], validate=True)
    except binascii.Error:
        return None
    if len(raw) < 16 or len(raw) % 8:
        return None
    plain = Blowfish.new(key, Blowfish.MODE_CBC, iv=raw[:8]).decrypt(raw[8:])
    return plain.split(b"\0", 1)[0]


def answer(request):
    key = bytes.fromhex(request["key"])
    op = request["op"]
    if op == "ecb-encrypt":
        return ecb_encrypt(key, bytes.fromhex(request["plain"]))
    if op == "cbc-encrypt":
        return cbc_encrypt(key, bytes.fromhex(request["plain"]))
    decrypt = ecb_decrypt if op == "ecb-decrypt" else cbc_decrypt
    plain = decrypt(key, request["wire"])
    return None if plain is None else plain.hex()


def main():
    if "--probe" in sys.argv:
        return 0
    requests = json.load(sys.stdin)
    json.dump([answer(r) for r in requests], sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
