#include "IRCLinePreview.h"

#include <cstring>

namespace {

// Printable ASCII, no space: what a nick or a channel name is made of in practice.
bool isWordByte(char c)
{
    return c > ' ' && c < 0x7f;
}

bool isCommand(QByteArrayView word)
{
    switch (word.size()) {
    case 4:
        return std::memcmp(word.data(), "JOIN", 4) == 0 || std::memcmp(word.data(), "PART", 4) == 0;
    case 6:
        return std::memcmp(word.data(), "NOTICE", 6) == 0;
    case 7:
        return std::memcmp(word.data(), "PRIVMSG", 7) == 0;
    default:
        return false;
    }
}

} // namespace

std::optional<IRCLinePreview> IRCLinePreview::of(QByteArrayView line)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto skipSpaces = [&] {
        while (p < end && *p == ' ')
            ++p;
    };
    if (p < end && *p == '@') {
        while (p < end && *p != ' ')
            ++p;
        skipSpaces();
    }
    if (p == end || *p != ':')
        return std::nullopt;
    ++p;
    // The word from p up to a byte that isStop tells or the end, of word bytes only and of 1 to
    // most bytes; empty when it is not one. The stops are compared in place, byte by byte: a
    // look-up in a list of them would be a call for every byte.
    const auto word = [&](auto isStop, qsizetype most) {
        const char* const start = p;
        while (p < end && !isStop(*p)) {
            if (!isWordByte(*p))
                return QByteArrayView();
            ++p;
        }
        return p - start <= most ? QByteArrayView(start, p - start) : QByteArrayView();
    };
    const QByteArrayView nick = word([](char c) { return c == '!' || c == '@' || c == ' '; }, maxNickLength);
    if (nick.isEmpty())
        return std::nullopt;
    while (p < end && *p != ' ')
        ++p; // the rest of the prefix
    skipSpaces();
    const char* const command = p;
    while (p < end && *p != ' ')
        ++p;
    if (!isCommand(QByteArrayView(command, p - command)))
        return std::nullopt;
    skipSpaces();
    if (p < end && *p == ':')
        ++p;
    const QByteArrayView target = word([](char c) { return c == ' ' || c == ','; }, maxTargetLength);
    if (target.isEmpty())
        return std::nullopt;
    return IRCLinePreview{nick, target};
}
