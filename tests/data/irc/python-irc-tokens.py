#!/usr/bin/python3
"""Splits IRC lines the way the Debian python3-irc client does, as an independent check.

Reads a JSON array of lines (already decoded text, no CR/LF) on stdin and writes a JSON array with,
for each line, [prefix, command, param1, param2, ...] (prefix "" when absent), or null when
python3-irc's line pattern does not match the line at all.

The framing is python3-irc's own: the module's line pattern irc.client._rfc_1459_command_regexp
and the argument split that ServerConnection.process_data applies to its match. The command is
kept as received (process_data lower-cases it only to name its events).
"""

import json
import sys

import irc.client


def split(line):
    match = irc.client._rfc_1459_command_regexp.match(line)
    if match is None:
        return None
    prefix = match.group("prefix") or ""
    command = match.group("command")
    arguments = []
    if match.group("argument"):
        parts = match.group("argument").split(" :", 1)
        arguments = parts[0].split()
        if len(parts) == 2:
            arguments.append(parts[1])
    return [prefix, command] + arguments


def main():
    lines = json.load(sys.stdin)
    json.dump([split(line) for line in lines], sys.stdout, ensure_ascii=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
