// Received lines from a hostile server: arbitrary bytes decoded as a UTF-8 connection decodes them,
// split into tokens, and token arrays shaped like 005 replies applied to a capability table.
// Nothing may crash or read out of range, and what comes out must be consistent with what went in.
#include "IRCServerCapabilities.h"
#include "IRCTokens.h"
#include "TextCodec.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkTokens(const QString& line, const IRCTokens& tokens)
{
    check(tokens.size() >= 2);
    check(tokens.at(tokens.size()).isEmpty() && tokens.at(-1).isEmpty());
    qsizetype used = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        // Only the prefix (when the line has none) and the trailing text stand apart; every middle
        // token was cut at a space and holds none.
        if (i > 0 && i < tokens.size() - 1)
            check(!tokens.at(i).contains(u' '));
        used += tokens.at(i).size();
    }
    // Tokens are pieces of the line: together, with at least one separator between each two, never
    // longer than the line.
    check(used + tokens.size() - 1 <= line.size() + 1);
    // The last token runs to the end of the line, or to the one space that ends it.
    check(line.endsWith(tokens.last()) || line.endsWith(tokens.last() + u' '));
}

IRCServerCapabilities& table()
{
    static IRCServerCapabilities capabilities;
    return capabilities;
}

void checkTable()
{
    const auto isupport = table().isupport();
    check(isupport.value(QStringLiteral("ModeFlags")).size() == isupport.value(QStringLiteral("ModePrefixes")).size());
    check(!isupport.value(QStringLiteral("ModePrefixes")).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString line = TextCodec::decodeWithFallback(bytes, TextCodec::UTF8);
    const auto tokens = IRCTokens::tokenize(line);
    if (tokens)
        checkTokens(line, *tokens);

    // The line's own tokens as a 005 reply, and its space-separated words as the tokens of one.
    if (tokens)
        table().processRPLISUPPORT(*tokens);
    QStringList reply{QStringLiteral("irc.example.net"), QStringLiteral("005"), QStringLiteral("me")};
    reply.append(line.split(u' '));
    table().processRPLISUPPORT(IRCTokens(reply));
    table().parseModeFlagsAndPrefixes(line);
    checkTable();
    for (const QChar c : QStringView(line).first(qMin<qsizetype>(line.size(), 8))) {
        table().isSupportedModePrefix(c);
        table().isupportContainsFlag(c, QStringLiteral("CHANMODES"));
    }
    return 0;
}
