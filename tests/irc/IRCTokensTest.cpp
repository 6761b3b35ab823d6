// Received-line splitting: the client's framing rules, the bounds-safe accessor, lines far beyond
// any buffer size, and agreement with an independent parser (python3-irc) on lines a real ngircd
// sent and on hostile lines.
#include "IRCParser.h"
#include "IRCTokens.h"
#include "QuorExtension.h"
#include "Peers.h"
#include "RecordedLines.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList tokensOf(const QString& line)
{
    const auto tokens = IRCTokens::tokenize(line);
    return tokens ? tokens->toStringList() : QStringList{QStringLiteral("<none>")};
}

std::string show(const QStringList& tokens)
{
    return tokens.join(u'|').toStdString();
}

// Compares every line's tokens with python3-irc's; answers the lines that differ.
QStringList disagreementsWithPythonIrc(const QStringList& lines, QString* why)
{
    const auto expected = RecordedLines::splitWithPythonIrc(lines, why);
    if (expected.isEmpty())
        return {QStringLiteral("python3-irc did not answer: ") + *why};
    QStringList differences;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto ours = IRCTokens::tokenize(lines[i]);
        const QStringList oursList = ours ? ours->toStringList() : QStringList();
        if (!ours || !expected[i] || oursList != *expected[i]) {
            differences.append(lines[i] + QStringLiteral("\n  ours:   ") + oursList.join(u'|')
                               + QStringLiteral("\n  python: ")
                               + (expected[i] ? expected[i]->join(u'|') : QStringLiteral("<no match>")));
        }
    }
    return differences;
}

} // namespace

TEST(IRCTokens, SplitsLinesByTheClientsFraming)
{
    const struct {
        const char* line;
        QStringList tokens;
    } cases[] = {
        {":srv 001 me :Welcome", {"srv", "001", "me", "Welcome"}},
        {"PING :abc def", {"", "PING", "abc def"}},
        {"PING", {"", "PING"}},
        {":n PRIVMSG #c :a :b", {"n", "PRIVMSG", "#c", "a :b"}},
        {":n PRIVMSG #c :  two leading spaces ", {"n", "PRIVMSG", "#c", "  two leading spaces "}},
        {":n JOIN #c", {"n", "JOIN", "#c"}},
        {":n JOIN :#c", {"n", "JOIN", "#c"}},
        {":n JOIN #c:x", {"n", "JOIN", "#c:x"}},
        {":n PART #c :", {"n", "PART", "#c", ""}},
        {":n PRIVMSG #c ::-)", {"n", "PRIVMSG", "#c", ":-)"}},
        {"::odd PRIVMSG #c :x", {":odd", "PRIVMSG", "#c", "x"}},
        // Looser than RFC 1459 by design: a run of spaces gives empty tokens between them...
        {":n MODE #c +o  x", {"n", "MODE", "#c", "+o", "", "x"}},
        {":srv  001 me", {"srv", "", "001", "me"}},
        {" PING x", {"", "", "PING", "x"}},
        {"PING x  ", {"", "PING", "x", ""}},
        // ...but one space at the end of a line gives no empty last token.
        {":n MODE #c +o x ", {"n", "MODE", "#c", "+o", "x"}},
        // A token that begins with ":" is the trailing text wherever it stands.
        {":n :x y", {"n", "x y"}},
        {":srv   ", {"srv", "", ""}},
    };
    // One set of tokens assigned line after line, as the parser splits them in one list's room.
    IRCTokens reused;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(show(tokensOf(line)), show(c.tokens));
        // The tokens of a line held in a QString share its block; a view's are copies. Both say the
        // same, down to which tokens are null (no prefix) and which are empty.
        const auto shared = IRCTokens::tokenize(line);
        const auto copied = IRCTokens::tokenize(QStringView(line));
        ASSERT_TRUE(shared && copied);
        ASSERT_EQ(shared->size(), copied->size());
        for (qsizetype i = 0; i < shared->size(); ++i) {
            EXPECT_EQ(shared->at(i), copied->at(i)) << i;
            EXPECT_EQ(shared->at(i).isNull(), copied->at(i).isNull()) << i;
        }
        ASSERT_TRUE(reused.assign(line));
        EXPECT_EQ(reused, *shared);
        for (qsizetype i = 0; i < shared->size(); ++i)
            EXPECT_EQ(reused.at(i).isNull(), shared->at(i).isNull()) << i;
    }
    // A line without a command leaves no tokens of the line before.
    EXPECT_FALSE(reused.assign(QStringLiteral(":srv")));
    EXPECT_EQ(reused.size(), 0);
}

// Tokens kept from a line (a copy) are not touched when the next line is assigned or the
// tokens are cleared: the shared list is left to the copy.
TEST(IRCTokens, AssignedTokensKeptByACopyOutliveTheNextLine)
{
    IRCTokens tokens;
    ASSERT_TRUE(tokens.assign(QStringLiteral(":a!u@h PRIVMSG #c :first line")));
    const IRCTokens kept = tokens;
    tokens.clear();
    ASSERT_TRUE(tokens.assign(QStringLiteral(":b!v@i NOTICE #d :second")));
    EXPECT_EQ(show(kept.toStringList()), "a!u@h|PRIVMSG|#c|first line");
    EXPECT_EQ(show(tokens.toStringList()), "b!v@i|NOTICE|#d|second");
}

// Assigned tokens hold one reference each to the line's block, as copies of it would, and clearing
// gives back exactly those: whatever else holds the block keeps it, and the last holder frees it
// (a reference too few or too many is a use after free or a leak the sanitizers report).
TEST(IRCTokens, AssignedTokensHoldAndGiveBackOneReferenceEachToTheLine)
{
    const auto holders = [](const QString& text) { return text.data_ptr().d->ref_.loadRelaxed(); };
    IRCTokens tokens;
    QString line = QString::fromUtf8(":a!u@h PRIVMSG #c :some text");
    ASSERT_TRUE(tokens.assign(line));
    EXPECT_EQ(holders(line), 5);
    QString kept = tokens.at(3);
    tokens.clear();
    EXPECT_EQ(holders(line), 2);
    EXPECT_EQ(kept, QStringLiteral("some text"));

    // Empty and missing tokens hold nothing.
    const QString spaced = QString::fromUtf8("MODE  #c");
    ASSERT_TRUE(tokens.assign(spaced));
    EXPECT_EQ(show(tokens.toStringList()), "|MODE||#c");
    EXPECT_EQ(holders(spaced), 3);
    tokens.clear();
    EXPECT_EQ(holders(spaced), 1);

    // A list shared with a copy (the parameters handed to scripts) lets the copy give them back.
    ASSERT_TRUE(tokens.assign(line));
    {
        const QStringList params = tokens.toStringList();
        tokens.clear();
        EXPECT_EQ(holders(line), 6);
        EXPECT_EQ(show(params), "a!u@h|PRIVMSG|#c|some text");
    }
    EXPECT_EQ(holders(line), 2);

    // Tokens that outlive their line and every copy free its block when they are cleared.
    ASSERT_TRUE(tokens.assign(line));
    line = QString();
    kept = QString();
    EXPECT_EQ(show(tokens.toStringList()), "a!u@h|PRIVMSG|#c|some text");
    tokens.clear();
    EXPECT_EQ(tokens.size(), 0);
}

// Words are cut at their space whatever their length, eight units a step or fewer; a unit that
// holds the byte of a space (U+0120, U+2000) is no space.
TEST(IRCTokens, WordsOfEveryLengthEndAtTheirSpace)
{
    const auto word = [](qsizetype length, qsizetype salt) {
        QString text;
        for (qsizetype i = 0; i < length; ++i)
            text.append(i % 5 == 3 ? QChar(char16_t(0x0120 + (salt % 2) * 0x1EE0)) : QChar(char16_t(u'a' + (i + salt) % 26)));
        return text;
    };
    for (qsizetype source = 1; source <= 40; ++source) {
        for (qsizetype middle = 1; middle <= 20; ++middle) {
            const QString from = word(source, 0);
            const QString first = word(middle, 1);
            const QString second = word(middle + 7, 2);
            const QString line = u':' + from + QStringLiteral(" PRIVMSG ") + first + u' ' + second
                + QStringLiteral(" :t x");
            SCOPED_TRACE(line.toStdString());
            EXPECT_EQ(show(tokensOf(line)), show({from, QStringLiteral("PRIVMSG"), first, second, QStringLiteral("t x")}));
            // The last word runs to the end of the line.
            EXPECT_EQ(show(tokensOf(QStringLiteral("MODE ") + from)), show({QString(), QStringLiteral("MODE"), from}));
        }
    }
}

// Tokens that share their line's block are ordinary strings: they outlive the line, the line and
// each token change alone, and a token that alone holds the block grows in place without touching
// what another string still reads.
TEST(IRCTokens, TokensSharingTheLineOutliveItAndChangeAlone)
{
    QString line = QString::fromUtf8(":alice!a@host PRIVMSG #quor :hello there");
    std::optional<IRCTokens> tokens = IRCTokens::tokenize(line);
    ASSERT_TRUE(tokens);
    QString nick = tokens->at(0);
    QString text = tokens->at(3);
    QString target = tokens->at(2);

    line[1] = u'X';
    line.clear();
    EXPECT_EQ(tokens->toStringList(), QStringList({"alice!a@host", "PRIVMSG", "#quor", "hello there"}));

    text.append(u'!');
    EXPECT_EQ(text, QStringLiteral("hello there!"));
    EXPECT_EQ(tokens->at(3), QStringLiteral("hello there"));

    tokens.reset();
    // The block is now held by the three copies: each changes on its own.
    target.append(QStringLiteral(" and more"));
    nick.replace(0, 5, QStringLiteral("bob"));
    EXPECT_EQ(target, QStringLiteral("#quor and more"));
    EXPECT_EQ(nick, QStringLiteral("bob!a@host"));
    EXPECT_EQ(text, QStringLiteral("hello there!"));
    // utf16() is read by size, as everywhere: the text itself is right.
    EXPECT_EQ(QStringView(target.utf16(), target.size()), u"#quor and more");

    // Once the only holder, a token keeps growing in its block without reaching other strings.
    QString last;
    {
        const auto alone = IRCTokens::tokenize(QString::fromUtf8(":n PRIVMSG #c :x"));
        ASSERT_TRUE(alone);
        last = alone->at(2);
    }
    for (int i = 0; i < 200; ++i)
        last.append(u'y');
    EXPECT_EQ(last, QStringLiteral("#c") + QString(200, u'y'));
}

// The sender's nick and address are cut from the prefix token in its block, as the address helpers
// cut them: the same text, null where they give null, and no copy of the text.
TEST(IRCTokens, SourceNickAndAddressShareThePrefixAndCutAsTheAddressHelpers)
{
    const char* sources[] = {"nick!user@host", "~nick!~user@host", "nick!^u@h", "nick", "", "!user@host",
                             "nick!", "srv.example.net", "~", "a!b!c@d", "~!x@y", "~~a!b@c", "n!~"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        const std::optional<IRCTokens> line =
            IRCTokens::tokenize(QStringLiteral(":%1 PRIVMSG #c :hi").arg(QString::fromUtf8(source)));
        const QString prefix = line ? line->prefix() : QString();
        const QString nick = IRCParser::sourceNick(prefix);
        const QString userhost = IRCParser::sourceUserhost(prefix);
        EXPECT_EQ(nick, QuorExtension::nickPart(prefix));
        EXPECT_EQ(nick.isNull(), QuorExtension::nickPart(prefix).isNull());
        EXPECT_EQ(userhost, QuorExtension::userhostPart(prefix));
        EXPECT_EQ(userhost.isNull(), QuorExtension::userhostPart(prefix).isNull());
        const auto inPrefix = [&prefix](const QString& part) {
            return part.isEmpty()
                || (part.constData() >= prefix.constData() && part.constData() + part.size() <= prefix.constData() + prefix.size());
        };
        EXPECT_TRUE(inPrefix(nick));
        EXPECT_TRUE(inPrefix(userhost));
        // Both cut at once (the views a channel line is read with) are the same two parts.
        const QuorExtension::AddressPartViews views = QuorExtension::nickAndUserhostPartViews(prefix);
        EXPECT_EQ(views.nick, nick);
        EXPECT_EQ(views.nick.isNull(), nick.isNull());
        EXPECT_EQ(views.userhost.has_value(), !userhost.isNull());
        EXPECT_EQ(views.userhost.value_or(QStringView()), userhost);
    }
    // A part outlives its token and changes alone; a token without a block gives a copy.
    QString nick;
    {
        const QString token = *IRCTokens::tokenize(QStringLiteral(":bob!b@h PRIVMSG #c :hi")).value().toStringList().begin();
        nick = IRCParser::sourceNick(token);
    }
    nick.append(u'2');
    EXPECT_EQ(nick, QStringLiteral("bob2"));
    const QString literal = QStringLiteral("bob!b@h");
    EXPECT_EQ(IRCTokens::part(literal, QStringView(literal).left(3)), QStringLiteral("bob"));
}

TEST(IRCTokens, LineWithoutCommandGivesNoTokens)
{
    for (const char* line : {"", ":", ":srv", ":srv ", ":irc.example.net "}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(IRCTokens::tokenize(QString::fromUtf8(line)).has_value());
    }
}

TEST(IRCTokens, AccessorAnswersEmptyPastTheEnd)
{
    // A WHOIS user reply cut short: a handler reads nick, user, host and real name from 3 to 7.
    const auto tokens = IRCTokens::tokenize(u":srv 311 me bob");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 4);
    EXPECT_EQ(tokens->at(3), QStringLiteral("bob"));
    for (const qsizetype index : {4, 5, 7, 1000, -1})
        EXPECT_TRUE(tokens->at(index).isEmpty()) << index;
    EXPECT_EQ(tokens->last(), QStringLiteral("bob"));
    EXPECT_EQ(tokens->prefix(), QStringLiteral("srv"));
    EXPECT_EQ(tokens->command(), QStringLiteral("311"));

    const IRCTokens none;
    EXPECT_TRUE(none.last().isEmpty());
    EXPECT_TRUE(none.command().isEmpty());
}

TEST(IRCTokens, OversizedLinesSplitWhole)
{
    const QString text(9984, u'x');
    const QString longMessage = QStringLiteral(":n PRIVMSG #c :") + text;
    ASSERT_EQ(longMessage.size(), 9999);
    auto tokens = IRCTokens::tokenize(longMessage);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 4);
    EXPECT_EQ(tokens->last(), text);

    QString manyParameters = QStringLiteral(":srv 005 me");
    for (int i = 1; i <= 600; ++i)
        manyParameters += QStringLiteral(" P%1=%2").arg(i).arg(i * 7);
    manyParameters += QStringLiteral(" :are supported");
    tokens = IRCTokens::tokenize(manyParameters);
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 3 + 600 + 1);
    EXPECT_EQ(tokens->at(3), QStringLiteral("P1=7"));
    EXPECT_EQ(tokens->at(602), QStringLiteral("P600=4200"));
    EXPECT_EQ(tokens->last(), QStringLiteral("are supported"));

    const QString word(10000, u'W');
    tokens = IRCTokens::tokenize(word);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->command(), word);

    // Every space of a blank line separates two empty tokens.
    tokens = IRCTokens::tokenize(QString(10000, u' '));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 10001);
    EXPECT_TRUE(tokens->last().isEmpty());
}

TEST(IRCTokens, AgreesWithPythonIrcOnRecordedNgircdSession)
{
    if (!RecordedLines::havePythonIrc())
        GTEST_SKIP() << "python3-irc is not installed for /usr/bin/python3";
    const QStringList lines =
        RecordedLines::decode(RecordedLines::readRaw(RecordedLines::dataPath(QStringLiteral("ngircd-session.txt"))));
    ASSERT_GT(lines.size(), 100);

    // The recording covers what it claims to, so a re-recording that lost a part shows here.
    QSet<QString> commands;
    for (const QString& line : lines)
        commands.insert(IRCTokens::tokenize(line)->command());
    for (const char* command : {"001", "005", "JOIN", "PRIVMSG", "NOTICE", "TOPIC", "MODE", "KICK", "NICK", "PART",
                                "QUIT", "ERROR", "PONG", "311", "352", "353", "322", "251", "391", "372", "401",
                                "475", "482"})
        EXPECT_TRUE(commands.contains(QString::fromLatin1(command))) << command;

    QString why;
    const QStringList differences = disagreementsWithPythonIrc(lines, &why);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}

TEST(IRCTokens, HostileLinesAgainstPythonIrc)
{
    if (!RecordedLines::havePythonIrc())
        GTEST_SKIP() << "python3-irc is not installed for /usr/bin/python3";

    QString manyParameters = QStringLiteral(":srv 005 me");
    for (int i = 0; i < 600; ++i)
        manyParameters += QStringLiteral(" K%1").arg(i);
    manyParameters += QStringLiteral(" :end");
    QString longMiddles = QStringLiteral(":n MODE #c +bbbb");
    while (longMiddles.size() < 10000)
        longMiddles += QStringLiteral(" *!*@host.example");
    const auto fallback = [](const char* bytes) { return TextCodec::decodeWithFallback(bytes, TextCodec::UTF8); };

    // Lines both parsers must split alike.
    const QStringList agreeing = {
        manyParameters,
        longMiddles,
        QStringLiteral(":n PRIVMSG #c :") + QString(10000 - 15, u'z'),
        fallback(":n\xff!u@h PRIVMSG #c\xe9 :caf\xe9 \x80\x81\xfe bytes"),
        fallback(":n PRIVMSG #c :\xc3\x28 broken UTF-8 \xed\xa0\x80 surrogate"),
        fallback(":n PRIVMSG #c :\xf0\x9f\x98\x80 fine UTF-8"),
        QStringLiteral(":n PRIVMSG #c :\x01" "ACTION x\x01 \x02" "b\x03" "4,5c\x0f"),
        QStringLiteral(":n PRIVMSG #c ::"),
        QStringLiteral(":n PRIVMSG #c :"),
        QStringLiteral("PING x "),
        QStringLiteral("ERROR"),
    };
    QString why;
    const QStringList differences = disagreementsWithPythonIrc(agreeing, &why);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();

    // Lines where this client's framing knowingly differs from python3-irc's, each with why.
    const struct {
        QString line;
        QStringList ours;
        const char* why;
    } differing[] = {
        {QStringLiteral(":n MODE #c +o  x"), {"n", "MODE", "#c", "+o", "", "x"},
         "two spaces give an empty token; python3-irc collapses the run"},
        {QStringLiteral("PING x  "), {"", "PING", "x", ""}, "the same rule at the end of the line"},
        {QStringLiteral(" PING x"), {"", "", "PING", "x"}, "a leading space gives an empty command; python3-irc does not match"},
        {QStringLiteral(":srv"), {"<none>"}, "a prefix alone holds no command; python3-irc reads it as the command"},
        {QStringLiteral(":srv "), {"<none>"}, "the same with a space after it"},
        {QStringLiteral(":n :x y"), {"n", "x y"}, "a token beginning with \":\" is trailing text even where the command stands"},
        {fallback(":n PRIVMSG #a\xa0" "b :t"), {"n", "PRIVMSG", QStringLiteral("#a\u00a0b"), "t"},
         "parameters are separated by spaces only; python3-irc also splits at U+00A0"},
        {QStringLiteral(":n PRIVMSG #a\tb :t"), {"n", "PRIVMSG", "#a\tb", "t"},
         "a tab is not a separator; python3-irc splits at it"},
    };
    QStringList lines;
    for (const auto& d : differing)
        lines.append(d.line);
    const auto python = RecordedLines::splitWithPythonIrc(lines, &why);
    ASSERT_EQ(python.size(), lines.size()) << why.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(differing[i].why);
        EXPECT_EQ(show(tokensOf(lines[i])), show(differing[i].ours));
        EXPECT_TRUE(!python[i] || *python[i] != differing[i].ours) << "python3-irc agrees after all";
    }
}

TEST(IRCTokens, FreshNgircdSessionAgreesWithPythonIrc)
{
    if (!RecordedLines::havePythonIrc())
        GTEST_SKIP() << "python3-irc is not installed for /usr/bin/python3";
    QString why;
    const auto server = Peers::startNgircd({}, &why);
    if (!server)
        GTEST_SKIP() << "ngircd cannot run: " << why.toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString recording = folder.filePath(QStringLiteral("session.txt"));
    const auto done = RecordedLines::runPython({RecordedLines::dataPath(QStringLiteral("record-ngircd-session.py")),
                                                QStringLiteral("--port"), QString::number(server->port()), recording},
                                               {}, &why, 180000);
    ASSERT_TRUE(done) << why.toStdString();

    const QStringList lines = RecordedLines::decode(RecordedLines::readRaw(recording));
    ASSERT_GT(lines.size(), 100);
    const QStringList differences = disagreementsWithPythonIrc(lines, &why);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}
