#pragma once
// A glance at a received line before it is handled: who sent it and which channel (or other
// target) it names, read straight from the raw bytes without decoding or tokenizing them. The
// connection uses it to have the member a line will look up brought into the cache while the lines
// before it are still being handled; nothing is ever decided by it, so a line it reads otherwise
// than the parser only costs that time.
//
// Only the lines a member sends to a channel in a burst are read: PRIVMSG (actions too), NOTICE,
// JOIN and PART with a sender prefix, optionally behind message tags:
//     [@tags ]:nick[!user@host] COMMAND [:]target[,more] ...
// The nick and the target are plain ASCII without controls (a nick of any other character is
// simply not read) and at most maxNickLength and maxTargetLength bytes. Any other line, or one cut
// short, gives nothing. The bytes need no NUL terminator; nothing outside them is read.

#include <QByteArrayView>
#include <optional>

struct IRCLinePreview {
    static constexpr qsizetype maxNickLength = 64;
    static constexpr qsizetype maxTargetLength = 200;

    QByteArrayView nick;   // views into the line
    QByteArrayView target;

    static std::optional<IRCLinePreview> of(QByteArrayView line);
};
