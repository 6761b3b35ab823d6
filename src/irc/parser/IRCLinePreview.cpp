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
    const char* const nick = p;
    while (p < end && *p != '!' && *p != '@' && *p != ' ') {
        if (!isWordByte(*p))
            return std::nullopt;
        ++p;
    }
    const qsizetype nickLength = p - nick;
    if (nickLength == 0 || nickLength > maxNickLength)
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
    const char* const target = p;
    while (p < end && *p != ' ' && *p != ',') {
        if (!isWordByte(*p))
            return std::nullopt;
        ++p;
    }
    const qsizetype targetLength = p - target;
    if (targetLength == 0 || targetLength > maxTargetLength)
        return std::nullopt;
    return IRCLinePreview{QByteArrayView(nick, nickLength), QByteArrayView(target, targetLength)};
}
