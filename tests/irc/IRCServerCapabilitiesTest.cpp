// The server capability table: its defaults, the 005 replies a real ngircd sends, the ways a token
// can match or miss a key, PREFIX values good and bad, and readers on other threads.
#include "IRCServerCapabilities.h"
#include "IRCTokens.h"
#include "RecordedLines.h"

#include <QMap>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using Table = QMap<QString, QString>;

// A line that does not tokenize, such as one without a command, gives an empty IRCTokens here, so
// callers need not check an optional before using the result.
IRCTokens reply(const QString& line)
{
    const auto tokens = IRCTokens::tokenize(line);
    return tokens ? *tokens : IRCTokens();
}

// A 005 reply to "me" carrying the given tokens.
IRCTokens supportReply(const QString& tokens)
{
    // Prefix, command and nick fill indexes 0 to 2, so the given tokens begin at 3. The text after
    // the last " :" arrives as one more token, and the whole-table comparisons below expect it to
    // leave no entry.
    return reply(QStringLiteral(":irc.example.net 005 me ") + tokens + QStringLiteral(" :are supported by this server"));
}

// QMap iterates in key order, so equal tables give equal text whatever the order of insertion, and
// a failed comparison prints both tables in full. A key with an empty value still shows, as
// "NETWORK= ".
std::string show(const Table& table)
{
    std::string text;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        text += it.key().toStdString() + "=" + it.value().toStdString() + " ";
    return text;
}

// Builds the expected table on top of the defaults: a named key is added or replaces its default,
// the rest stay. Comparing against it therefore also catches a key that changed unexpectedly. It
// cannot express a removed key.
Table withChanges(const Table& changes)
{
    Table table = IRCServerCapabilities::defaults();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

} // namespace

TEST(IRCServerCapabilities, StartsWithDefaults)
{
    const IRCServerCapabilities capabilities;
    // Spelled out rather than taken from defaults(), because the other tests build their
    // expectations on defaults() and would follow a mistake in it.
    const Table expected{
        {"PREFIX", "(ov)@+"}, {"MODES", ""},     {"CHANTYPES", "#&!+"}, {"MAXCHANNELS", "20"},
        {"NICKLEN", "9"},     {"TOPICLEN", "160"}, {"KICKLEN", "160"},    {"NETWORK", ""},
        {"CHANMODES", ""},    {"ModeFlags", "ov"}, {"ModePrefixes", "@+"},
    };
    EXPECT_EQ(show(capabilities.isupport()), show(expected));

    EXPECT_TRUE(capabilities.isupportContainsFlag(QChar(), QStringLiteral("NETWORK"))); // present though empty
    EXPECT_FALSE(capabilities.isupportContainsFlag(QChar(), QStringLiteral("EXCEPTS")));
    // CHANMODES starts out empty, so no mode letter is found in it; a null QChar, as used above,
    // asks only whether the key is present.
    EXPECT_FALSE(capabilities.isupportContainsFlag(u'b', QStringLiteral("CHANMODES")));
    EXPECT_TRUE(capabilities.isSupportedModePrefix(u'@'));
    EXPECT_FALSE(capabilities.isSupportedModePrefix(u'%'));
    EXPECT_FALSE(capabilities.isSupportedModePrefix(QChar()));
    // An absent key and a key stored empty both read as empty text, so presence has to be asked
    // through isupportContainsFlag.
    EXPECT_TRUE(capabilities.value(QStringLiteral("NOSUCHKEY")).isEmpty());
}

TEST(IRCServerCapabilities, RecordedNgircdRepliesFillTheTable)
{
    const QStringList lines =
        RecordedLines::decode(RecordedLines::readRaw(RecordedLines::dataPath(QStringLiteral("ngircd-session.txt"))));
    IRCServerCapabilities capabilities;
    int replies = 0;
    for (const QString& line : lines) {
        const IRCTokens tokens = reply(line);
        // Lines that are too short or did not tokenize need no check of their own: command() and
        // at() answer empty text for them. Stopping at two replies keeps any later 005 lines in
        // the recording from altering the result.
        if (tokens.command() == u"005" && tokens.at(2) == u"alice" && replies < 2) {
            capabilities.processRPLISUPPORT(tokens);
            ++replies;
        }
    }
    // The expected table needs both replies (CHANMODES comes with the first, NICKLEN with the
    // second), so comparing after fewer would only give a misleading difference.
    ASSERT_EQ(replies, 2);

    // ngircd 26 announces RFC2812 IRCD CHARSET CASEMAPPING PREFIX CHANTYPES CHANMODES CHANLIMIT, then
    // CHANNELLEN NICKLEN TOPICLEN AWAYLEN KICKLEN MODES MAXLIST EXCEPTS INVEX PENALTY FNC.
    const Table expected = withChanges({
        {"RFC2812", ""},
        {"CASEMAPPING", "ascii"},
        {"ModeFlags", "qaohv"},
        {"ModePrefixes", "~&@%+"},
        {"CHANTYPES", "#&+"},
        {"CHANMODES", "beI,k,l,imMnOPQRstVz"},
        {"CHANLIMIT", "#&+:10"},
        {"CHANNELLEN", "50"},
        {"NICKLEN", "9"},
        {"TOPICLEN", "490"},
        {"AWAYLEN", "127"},
        {"KICKLEN", "400"},
        {"MODES", "5"},
        {"MAXLIST", "beI:50"},
        {"EXCEPTS", "e"},
        {"INVEX", "I"},
        {"PENALTY", ""},
        {"FNC", ""},
    });
    // IRCD and CHARSET are announced but expected nowhere in the table, and PREFIX keeps its
    // default while ModeFlags and ModePrefixes take the server's values.
    EXPECT_EQ(show(capabilities.isupport()), show(expected));

    // What the channel model asks before requesting its lists, and the NAMES prefixes.
    EXPECT_TRUE(capabilities.isupportContainsFlag(u'b', QStringLiteral("CHANMODES")));
    EXPECT_TRUE(capabilities.isupportContainsFlag(QChar(), QStringLiteral("EXCEPTS")));
    EXPECT_TRUE(capabilities.isupportContainsFlag(u'I', QStringLiteral("INVEX")));
    EXPECT_FALSE(capabilities.isupportContainsFlag(QChar(), QStringLiteral("WALLCHOPS")));
    for (const QChar c : QStringLiteral("~&@%+"))
        EXPECT_TRUE(capabilities.isSupportedModePrefix(c)) << int(c.unicode());
    EXPECT_FALSE(capabilities.isSupportedModePrefix(u'!'));
}

// A token counts for a key it begins with, and its value is what follows the first "=":
// NICKLENGTH=30 sets NICKLEN to 30, and NETWORK=Example=Net stores "Example=Net". EXCEPTS and
// INVEX without a value fall back to "e" and "I", while WHOX, WALLCHOPS, MAP and WALLVOICES become
// "1" with or without one.
TEST(IRCServerCapabilities, TokensMatchKeysByPrefix)
{
    const struct {
        const char* tokens;
        // Differences from the defaults; an empty map expects the whole table untouched.
        Table changes;
    } cases[] = {
        {"PREFIX=(qaohv)~&@%+", {{"ModeFlags", "qaohv"}, {"ModePrefixes", "~&@%+"}}},
        {"PREFIX=(o)@", {{"ModeFlags", "o"}, {"ModePrefixes", "@"}}},
        // Malformed PREFIX values change nothing.
        {"PREFIX=(ov)@", {}},
        {"PREFIX=(o)@+", {}},
        {"PREFIX", {}},
        {"PREFIX=", {}},
        {"PREFIX=(ov)", {}},
        {"PREFIX=()", {}},
        {"PREFIX=ov)@+", {}},
        {"PREFIX=(ov@+", {}},
        {"EXCEPTS", {{"EXCEPTS", "e"}}},
        {"EXCEPTS=", {{"EXCEPTS", "e"}}},
        {"EXCEPTS=x", {{"EXCEPTS", "x"}}},
        {"INVEX", {{"INVEX", "I"}}},
        {"INVEX=J", {{"INVEX", "J"}}},
        {"WHOX WALLCHOPS=anything MAP WALLVOICES=", {{"WHOX", "1"}, {"WALLCHOPS", "1"}, {"MAP", "1"}, {"WALLVOICES", "1"}}},
        {"NICKLEN=30", {{"NICKLEN", "30"}}},
        {"NICKLENGTH=30", {{"NICKLEN", "30"}}},
        {"TOPICLEN", {{"TOPICLEN", ""}}},
        {"NETWORK=Example=Net", {{"NETWORK", "Example=Net"}}},
        {"STATUSMSG=@+ ELIST=MNUCT SAFELIST KNOCK", {{"STATUSMSG", "@+"}, {"ELIST", "MNUCT"}, {"SAFELIST", ""}, {"KNOCK", ""}}},
        // WATCHOPTS is a setting of its own, not a longer spelling of WATCH.
        {"WATCH=128 WATCHOPTS=A", {{"WATCH", "128"}}},
        {"WATCHOPTS=A", {}},
        // A token that withdraws a key, names none, or differs in case matches nothing.
        {"-EXCEPTS", {}},
        {"IRCD=ngIRCd CHARSET=UTF-8 UHNAMES", {}},
        {"nicklen=30", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens);
        // Replies accumulate in a table, so each case needs a fresh one.
        IRCServerCapabilities capabilities;
        capabilities.processRPLISUPPORT(supportReply(QString::fromUtf8(c.tokens)));
        EXPECT_EQ(show(capabilities.isupport()), show(withChanges(c.changes)));
    }
}

TEST(IRCServerCapabilities, OnlyTokensAfterTheNickAreRead)
{
    IRCServerCapabilities capabilities;
    // The nick begins with the key WHOX, so reading from index 2 instead of 3 would wrongly set
    // WHOX to "1".
    capabilities.processRPLISUPPORT(reply(QStringLiteral(":srv 005 WHOXnick :are supported")));
    capabilities.processRPLISUPPORT(reply(QStringLiteral(":srv 005 me")));
    capabilities.processRPLISUPPORT(reply(QStringLiteral(":srv 005")));
    capabilities.processRPLISUPPORT(IRCTokens());
    EXPECT_EQ(show(capabilities.isupport()), show(IRCServerCapabilities::defaults()));
}

TEST(IRCServerCapabilities, LaterRepliesOverwriteAndNothingIsRemoved)
{
    IRCServerCapabilities capabilities;
    capabilities.processRPLISUPPORT(supportReply(QStringLiteral("NICKLEN=30 PREFIX=(qov)~@+ EXCEPTS=x WHOX")));
    // Only NICKLEN changes here. "(ov)@" has two flags for one prefix and is refused as a whole,
    // and a token with a leading "-" matches no key.
    capabilities.processRPLISUPPORT(supportReply(QStringLiteral("NICKLEN=15 PREFIX=(ov)@ -EXCEPTS -WHOX")));
    EXPECT_EQ(capabilities.value(QStringLiteral("NICKLEN")), QStringLiteral("15"));
    // Both halves stay from the first reply, so flags and prefixes still pair by position: q with
    // ~, o with @, v with +.
    EXPECT_EQ(capabilities.value(QStringLiteral("ModeFlags")), QStringLiteral("qov"));
    EXPECT_EQ(capabilities.value(QStringLiteral("ModePrefixes")), QStringLiteral("~@+"));
    EXPECT_EQ(capabilities.value(QStringLiteral("EXCEPTS")), QStringLiteral("x"));
    EXPECT_EQ(capabilities.value(QStringLiteral("WHOX")), QStringLiteral("1"));
    // PREFIX itself keeps its first value: only its two halves follow the server.
    EXPECT_EQ(capabilities.value(QStringLiteral("PREFIX")), QStringLiteral("(ov)@+"));

    capabilities.parseModeFlagsAndPrefixes(u"(Yqaohv)!~&@%+");
    EXPECT_TRUE(capabilities.isSupportedModePrefix(u'!'));
    // Without the closing parenthesis the value is refused, leaving the six flags set by the call
    // before.
    capabilities.parseModeFlagsAndPrefixes(u"(ov");
    EXPECT_EQ(capabilities.value(QStringLiteral("ModeFlags")), QStringLiteral("Yqaohv"));
}

TEST(IRCServerCapabilities, ReadersOnOtherThreadsSeeWholeReplies)
{
    IRCServerCapabilities capabilities;
    const IRCTokens wide = supportReply(QStringLiteral("PREFIX=(qaohv)~&@%+ NICKLEN=30 CHANMODES=beI,k,l,imnst"));
    // Flags, prefixes and NICKLEN equal the defaults here, so only CHANMODES tells this state from
    // the starting one. Against the wide reply all four values differ, which makes any mixture of
    // the two recognisable.
    const IRCTokens narrow = supportReply(QStringLiteral("PREFIX=(ov)@+ NICKLEN=9 CHANMODES=b,k,l,imnst"));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // All four values must come from one snapshot: separate value() calls could fall
                // on either side of a reply and look torn when nothing is wrong.
                const Table t = capabilities.isupport();
                const QString state = t.value(QStringLiteral("ModeFlags")) + u' ' + t.value(QStringLiteral("ModePrefixes"))
                                      + u' ' + t.value(QStringLiteral("NICKLEN")) + u' ' + t.value(QStringLiteral("CHANMODES"));
                // The whole states are the start (CHANMODES empty, hence the trailing space), the
                // wide reply and the narrow one. Something like "qaohv ~&@%+ 9 b,k,l,imnst" counts
                // as torn.
                if (state != u"ov @+ 9 " && state != u"qaohv ~&@%+ 30 beI,k,l,imnst"
                    && state != u"ov @+ 9 b,k,l,imnst")
                    ++torn;
                // The answers depend on which reply came last, so they are not checked; the calls
                // just run these lookups alongside the writer.
                capabilities.isSupportedModePrefix(u'%');
                capabilities.isupportContainsFlag(u'e', QStringLiteral("CHANMODES"));
            }
        });
    }
    // Alternating, with the wide reply first, makes every call change all four watched values.
    for (int i = 0; i < 20000; ++i)
        capabilities.processRPLISUPPORT(i % 2 ? narrow : wide);
    // Has to come before the joins, since the readers loop until they see it. The joins in turn
    // must finish before the locals the readers captured by reference go away, and before the
    // count is final.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}
