// The context base: identity, the scroll-back buffer at its line limit, the unread-highlight
// count, the coalesced re-lay of the nick column, fonts, the crypt keys it stores and its log.
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRCryptEngine.h"
#include "QRCryptManager.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using Attributes = AttributedText::Attributes;

// Ends the shortened nick in the re-lay test. It is a single QChar, so six kept characters plus
// this one give the stored length of 7.
const QChar Ellipsis(0x2026);

// A context that counts its highlight marks, as channels and queries do.
class ChannelLikeContext : public QRContext {
public:
    // The tests below expect a plain QRContext to leave its unread count alone on the same events,
    // so this answer is what turns the counting on.
    bool isChannelOrQuery() const override { return true; }
};

// An engine with fixed keys that never encrypts: only the keys matter here.
class FakeCryptEngine : public QRCryptEngine {
public:
    // Either key may be empty. The crypt key test passes an empty encoding key to get an engine
    // that can decrypt but whose keys cannot be stored.
    FakeCryptEngine(QString encoding, QString decoding)
        : m_encoding(std::move(encoding))
        , m_decoding(std::move(decoding))
    {
    }
    QString engineName() const override { return QStringLiteral("FakeEngine"); }
    QString engineDescription() const override { return QString(); }
    bool canEncrypt() const override { return !m_encoding.isEmpty(); }
    bool canDecrypt() const override { return !m_decoding.isEmpty(); }
    QString encodingKey() const override { return m_encoding; }
    QString decodingKey() const override { return m_decoding; }
    // Both directions report failure and leave the output argument untouched, so a test that came
    // to depend on real encryption would notice at once.
    int encryptString(const QString&, QString&) const override { return StatusEncryptFailed; }
    int decryptString(const QString&, QString&) const override { return StatusDecryptFailed; }

private:
    QString m_encoding;
    QString m_decoding;
};

// The newline takes the same attributes as the text, so a mark given here covers the line's whole
// range, and the newline is what makes the text count as one line.
AttributedText plainLine(const QString& text, const Attributes& attributes = {})
{
    return AttributedText(text + QLatin1Char('\n'), attributes);
}

// "nick: text" as the display lays it out: the nick prefix carries the line's marks.
AttributedText nickLine(const QString& nick, const QString& text, const QFont& font, bool noColon = false)
{
    // Name, length and date sit on the nick's run alone; the message run appended below carries
    // just the font. A re-lay has to find the nick through these marks.
    Attributes head{{QRNickName, nick},
                    {QRNickLength, int(nick.size())},
                    {QRDate, 1700000000},
                    {TextAttributes::Font, font}};
    // This adds the mark without touching the text: the ": " below is still appended, which is why
    // the re-lay test expects ": no colon here" for such a line.
    if (noColon)
        head.insert(QRNoColon, QStringLiteral("1"));
    AttributedText line(nick, head);
    line.append(QStringLiteral(": ") + text + QLatin1Char('\n'), Attributes{{TextAttributes::Font, font}});
    return line;
}

// The range from lineRange() includes the line's newline, so expected values have to end in "\n"
// as well.
QString firstLine(const AttributedText& buffer)
{
    const TextRange range = buffer.lineRange(0);
    return buffer.string().mid(range.location, range.length);
}

// The preferences are one shared object that outlives each test, so the fixture saves what the
// tests change and puts it back. The temporary home belongs to the fixture object, and gtest makes
// a new one for each test.
class QRContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The variables are set before the shared preferences are fetched, so that paths looked up
        // through them from here on fall inside the temporary home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        m_prefs = QuorPreferences::sharedPreferences();
        // The old values have to be read before the setters below and before the test body runs,
        // or TearDown would restore a test's own values.
        m_savedLines = m_prefs->channelViewLines();
        m_savedIndent = m_prefs->indentWidth();
        m_savedLogsPath = m_prefs->logsPath();
        m_savedFont = m_prefs->channelViewFont();
        m_prefs->setLogsPath(m_home.filePath(QStringLiteral("logs")));
        m_prefs->setDailyLog(false);
    }

    void TearDown() override
    {
        // Without this a limit of one line or a 96 point font set by one test would carry over
        // into the next one in the same process.
        m_prefs->setChannelViewLines(m_savedLines);
        m_prefs->setIndentWidth(m_savedIndent);
        m_prefs->setLogsPath(m_savedLogsPath);
        m_prefs->setChannelViewFont(m_savedFont);
    }

    // Handles what is pending and returns without waiting for more. Work queued by another thread
    // may arrive later, so the threaded tests call this in a loop with a deadline.
    static void runPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // QTemporaryDir removes the directory with its contents when the fixture is destroyed, so logs
    // written by a test do not stay behind.
    QTemporaryDir m_home;
    QuorPreferences* m_prefs = nullptr;
    int m_savedLines = 0;
    int m_savedIndent = 0;
    QString m_savedLogsPath;
    QFont m_savedFont;
};

// --- Identity and state ----------------------------------------------------------------------

TEST_F(QRContextTest, FirstContextsOfARunAreNumberedFromOne)
{
    // Only a fresh process shows the start of the count, so the check runs in a child.
    if (qEnvironmentVariableIsSet("QUOR_CONTEXT_ID_CHILD")) {
        // These have to be the first two contexts the process makes. A failed expectation here
        // turns into the child's non-zero exit code, which is how the parent learns of it.
        QRContext first;
        QRContext second;
        EXPECT_EQ(first.contextID(), 1);
        EXPECT_EQ(first.stringContextID(), QStringLiteral("1"));
        EXPECT_EQ(second.contextID(), 2);
        EXPECT_EQ(second.stringContextID(), QStringLiteral("2"));
        // Without this return the child would go on to start a child of its own, and so on without
        // end.
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable goes into the child's environment copy only. Set in this process, it would send
    // a repeated run of the test down the child branch, where the numbers have already moved on.
    env.insert(QStringLiteral("QUOR_CONTEXT_ID_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The filter keeps the child to this one test, so no other test can make a context first and
    // use up the number 1.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=QRContextTest.FirstContextsOfARunAreNumberedFromOne")});
    // Waits up to two minutes. The result is also false when the program could not be started, so
    // the exit code below is read only from a child that really ran.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST_F(QRContextTest, NewContextStartsAsTheTableSays)
{
    // A stored width wider than the font needs is the column.
    m_prefs->setIndentWidth(482);
    QRContext context;
    EXPECT_EQ(context.contextName(), QStringLiteral("Frame"));
    EXPECT_EQ(context.textEncoding(), 4u); // UTF-8
    // Four ASCII spaces read as a four-character code: each byte is 0x20.
    EXPECT_EQ(context.status(), 0x20202020u);
    EXPECT_EQ(context.textIndent(), 482);
    EXPECT_EQ(context.uflags(), 0);
    EXPECT_EQ(context.numberOfLines(), 0);
    EXPECT_TRUE(context.container().isEmpty());
    EXPECT_EQ(context.cryptEngine(), nullptr);
    EXPECT_FALSE(context.logIsOpen());

    QRContext other;
    // Earlier tests in the same process have used up numbers, so only the step from one context to
    // the next can be checked here.
    EXPECT_EQ(other.contextID(), context.contextID() + 1);
    EXPECT_EQ(other.stringContextID(), QString::number(other.contextID()));
}

TEST_F(QRContextTest, SharedDefaultContextIsOneContextNamedDefault)
{
    QRContext* shared = QRContext::sharedDefaultContext();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->contextName(), QStringLiteral("Default"));
    // A second call has to give the same pointer, not another context of the same name.
    EXPECT_EQ(QRContext::sharedDefaultContext(), shared);
}

TEST_F(QRContextTest, StatusCodesAndConnectedTests)
{
    // The first character lands in the highest byte: 's' is 0x73, 't' 0x74, 's' 0x73 and 'C' 0x43.
    EXPECT_EQ(QRFourCharCode("stsC"), 0x73747343u);
    struct Case {
        quint32 status;
        bool connected;
        bool registered;
    };
    // Connected and registered are separate tests on the exact status, not steps of a scale: stsC
    // is connected but not registered, and stsR is registered but not connected.
    const Case cases[] = {
        {QRContext::StatusIdle, false, false}, {QRContext::stsN, false, false},
        {QRContext::stsG, false, false},       {QRContext::stsC, true, false},
        {QRContext::stsR, false, true},        {QRContext::stsD, false, false},
        {QRContext::stsO, false, false},       {QRContext::stsJ, false, false},
    };
    QRContext context;
    // One context goes through the whole table, so each status must fully replace the one before.
    // The stsD row, for example, fails if anything of stsR remains.
    for (const Case& c : cases) {
        context.setStatus(c.status);
        EXPECT_EQ(context.status(), c.status);
        EXPECT_EQ(context.isConnected(), c.connected) << std::hex << c.status;
        EXPECT_EQ(context.isRegistered(), c.registered) << std::hex << c.status;
    }
}

TEST_F(QRContextTest, StatisticsCountersAndDecrementStopsAtZero)
{
    QRContext context;
    // Without an amount the step is one, so this call and the next give 1 + 2 = 3.
    context.increaseStatistic(QRContext::Statistic::RPublicMessages);
    context.increaseStatistic(QRContext::Statistic::RPublicMessages, 2);
    context.setStatistic(QRContext::Statistic::LastMessageType, 9);
    context.setJoinTime(1700000000, 250000);
    context.setLastMessageTime(1700000042);
    // At zero the call reports false and changes nothing. The counter is unsigned, so a plain
    // decrement would wrap round to 4294967295.
    EXPECT_FALSE(context.lowerStatistic(QRContext::Statistic::UnreadHighlights));

    const QRContext::Statistics s = context.statistics();
    EXPECT_EQ(s.rPublicMessages, 3u);
    EXPECT_EQ(s.lastMessageType, 9u);
    EXPECT_EQ(s.unreadHighlights, 0u);
    EXPECT_EQ(s.joinTime.seconds, 1700000000);
    EXPECT_EQ(s.joinTime.microseconds, 250000);
    EXPECT_EQ(s.lastMessageTime, 1700000042);
}

// --- Buffer ----------------------------------------------------------------------------------

TEST_F(QRContextTest, AppendBeyondTheLimitDropsTheOldestLine)
{
    // With a limit of 3 the buffer settles at four lines: the fourth append finds three lines and
    // trims nothing, the fifth finds four and drops one.
    m_prefs->setChannelViewLines(3);
    QRContext context;
    for (int i = 1; i <= 4; ++i)
        context.appendLine(plainLine(QStringLiteral("line %1").arg(i)));
    EXPECT_EQ(context.numberOfLines(), 4);
    EXPECT_EQ(firstLine(context.textBuffer()), QStringLiteral("line 1\n"));

    context.appendLine(plainLine(QStringLiteral("line 5")));
    EXPECT_EQ(context.numberOfLines(), 4);
    EXPECT_EQ(context.textBuffer().string(), QStringLiteral("line 2\nline 3\nline 4\nline 5\n"));

    // A long run stays at limit + 1 lines, one trimmed per append.
    for (int i = 6; i <= 50; ++i)
        context.appendLine(plainLine(QStringLiteral("line %1").arg(i)));
    EXPECT_EQ(context.numberOfLines(), 4);
    // Of the 50 lines appended the last four remain, 47 to 50.
    EXPECT_EQ(firstLine(context.textBuffer()), QStringLiteral("line 47\n"));
}

// The buffer's storage is sized for its limit from the lines it took first: lines much shorter
// or longer than those, or not one byte a character, are kept whole and in order across the
// points where it is sized and where trimming starts, at limits around those points.
TEST_F(QRContextTest, LinesOfChangingLengthAreKeptWholeAcrossSizingAndTrimming)
{
    // Each case picks the limit and where the line length changes, so that the lines seen before
    // sizing may be unlike those that follow.
    struct Case {
        const char* name;
        int limit;
        int shortUntil; // lines before this one are short, later ones long
        bool wide;
    };
    const Case cases[] = {
        {"limit below the sample", 40, 0, false},
        {"limit at the sample", 64, 30, false},
        {"sample of short lines", 300, 200, false},
        {"sample of long lines", 300, 0, false},
        {"lines not one byte each", 257, 70, true},
    };
    auto lineText = [](const Case& c, int i) {
        QString text = QStringLiteral("line %1").arg(i);
        if (i >= c.shortUntil)
            text += QStringLiteral(" and what was said there at some length").repeated(1 + i % 3);
        // Every ninth line gets two characters outside Latin-1, so storage that assumes one byte
        // for each character would cut or shift the text after them.
        if (c.wide && i % 9 == 0)
            text += QStringLiteral(" \u4e16\u754c");
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prefs->setChannelViewLines(c.limit);
        QRContext context;
        // Enough appends to turn the buffer over more than once: a limit of 40 gives 190 lines, of
        // which the last 41 are left.
        const int total = c.limit * 3 + 70;
        for (int i = 0; i < total; ++i) {
            // The nick changes in a cycle of seven and the underline on every other line, so
            // attributes that slip by one line against the text show up in the checks below.
            Attributes head{{QRNickName, QStringLiteral("n%1").arg(i % 7)}};
            AttributedText line(QStringLiteral("<n%1> ").arg(i % 7), head);
            line.append(lineText(c, i) + u'\n', Attributes{{TextAttributes::UnderlineStyle, i % 2}});
            context.appendLine(line);
            // The count grows by one for each append up to limit + 1 and then stays. At a limit of
            // 40, i = 39 gives 40 lines, and both i = 40 and i = 41 give 41.
            const int kept = std::min(i + 1, c.limit + 1);
            ASSERT_EQ(context.numberOfLines(), kept) << i;
            // Comparing the whole buffer after every append would be slow, so it is done where
            // something may change: around the 64th line, at a quarter of the limit, when the
            // buffer is full, at the first trim (limit + 1) and at the end.
            if (i == 63 || i == 64 || i == c.limit / 4 || i == c.limit || i == c.limit + 1 || i == total - 1) {
                QString expected;
                for (int k = i + 1 - kept; k <= i; ++k)
                    expected += QStringLiteral("<n%1> ").arg(k % 7) + lineText(c, k) + u'\n';
                ASSERT_EQ(context.textBuffer().string(), expected) << i;
                const AttributedText& buffer = context.textBuffer();
                qsizetype at = 0;
                for (int k = i + 1 - kept; k <= i; ++k) {
                    ASSERT_EQ(buffer.attribute(QRNickName, at).toString(), QStringLiteral("n%1").arg(k % 7));
                    const TextRange line = buffer.lineRange(at);
                    // The last character of the range is the newline, which lies in the message
                    // run; the start of the line would give the nick run, which has no underline.
                    ASSERT_EQ(buffer.attribute(TextAttributes::UnderlineStyle, line.end() - 1).toInt(), k % 2);
                    at = line.end();
                }
            }
        }
    }
}

TEST_F(QRContextTest, TrimmedUnreadHighlightIsCountedOffButNeverBelowZero)
{
    struct Case {
        const char* name;
        bool firstLineMarked;
        quint32 countBefore;
        quint32 countAfter;
    };
    const Case cases[] = {
        {"marked line, count 2", true, 2, 1},
        {"marked line, count already 0", true, 0, 0},
        {"unmarked line, count 2", false, 2, 2},
    };
    // A limit of one keeps two lines, so the third append is the one that drops "first".
    m_prefs->setChannelViewLines(1);
    for (const Case& c : cases) {
        // The counting applies to channels and queries, so a plain QRContext would not show the
        // effect.
        ChannelLikeContext context;
        Attributes first;
        if (c.firstLineMarked)
            first.insert(QRHighlightMessageActionMarkAsUnRead, 1);
        context.appendLine(plainLine(QStringLiteral("first"), first));
        context.appendLine(plainLine(QStringLiteral("second")));
        // The count is set by hand, independent of the marks in the buffer. That makes the second
        // case possible: a marked line is dropped while the count already stands at 0, and must
        // not wrap.
        context.setStatistic(QRContext::Statistic::UnreadHighlights, c.countBefore);
        context.appendLine(plainLine(QStringLiteral("third")));
        EXPECT_EQ(context.textBuffer().string(), QStringLiteral("second\nthird\n")) << c.name;
        EXPECT_EQ(context.statistics().unreadHighlights, c.countAfter) << c.name;
    }
}

TEST_F(QRContextTest, SetAndClearTextBufferRecountLines)
{
    m_prefs->setChannelViewLines(2);
    QRContext context;
    // Replacing the buffer does not trim it: all four lines stay although the limit is two.
    context.setTextBuffer(AttributedText(QStringLiteral("a\nb\nc\nd\n")));
    EXPECT_EQ(context.numberOfLines(), 4);
    // The recount is what the trim step works from: four lines is beyond the limit of two.
    context.appendLine(plainLine(QStringLiteral("e")));
    // One append drops one line, even when the buffer is further over its limit: four lines minus
    // one plus one gives four again, not limit + 1.
    EXPECT_EQ(context.textBuffer().string(), QStringLiteral("b\nc\nd\ne\n"));

    context.clearTextBuffer();
    EXPECT_EQ(context.numberOfLines(), 0);
    EXPECT_TRUE(context.textBuffer().isEmpty());
    // Text without a newline-ended line adds nothing to the count, so an empty append leaves it at
    // 0.
    context.appendLine(AttributedText());
    EXPECT_EQ(context.numberOfLines(), 0);
}

// --- Highlight notifications -----------------------------------------------------------------

TEST_F(QRContextTest, MarkHighlightsAsReadLowersOnlyForAMarkThatIsThere)
{
    // The mark in the text and the unread count are checked apart, because they can part ways: a
    // plain context loses the mark and keeps its count.
    struct Case {
        const char* name;
        bool channel;
        bool ownObject;
        int line; // the line whose range is sent
        quint32 countBefore;
        quint32 countAfter;
        bool markLeft;
    };
    // Line 1 carries the mark; line 0 does not.
    const Case cases[] = {
        {"channel, marked line", true, true, 1, 3, 2, false},
        {"channel, marked line, count 0", true, true, 1, 0, 0, false},
        {"channel, unmarked line", true, true, 0, 3, 3, true},
        {"plain context: mark removed, not counted", false, true, 1, 3, 3, false},
        {"another context's notification", true, false, 1, 3, 3, true},
    };
    // Well above the two lines used, so trimming cannot lower the count or remove a mark here.
    m_prefs->setChannelViewLines(100);
    for (const Case& c : cases) {
        std::unique_ptr<QRContext> context =
            c.channel ? std::make_unique<ChannelLikeContext>() : std::make_unique<QRContext>();
        // Stands in as the sender for the last case: a context must ignore a notification that
        // names a different object, even when the range would fit its own buffer.
        QRContext other;
        context->appendLine(plainLine(QStringLiteral("plain")));
        context->appendLine(plainLine(QStringLiteral("highlight"), {{QRHighlightMessageActionMarkAsUnRead, 1}}));
        context->setStatistic(QRContext::Statistic::UnreadHighlights, c.countBefore);

        // "plain\n" is six characters long, so offset 6 is the start of the marked line.
        const TextRange range = context->textBuffer().lineRange(c.line == 0 ? 0 : 6);
        // The checks follow without a turn of the event loop, so the context has to handle the
        // notification before post() returns.
        NotificationCenter::defaultCenter()->post(QStringLiteral("MarkHighlightsAsReadNotification"),
                                                  c.ownObject ? context.get() : &other,
                                                  {{QStringLiteral("Range"), QVariant::fromValue(range)}});
        EXPECT_EQ(context->statistics().unreadHighlights, c.countAfter) << c.name;
        EXPECT_EQ(context->textBuffer().attribute(QRHighlightMessageActionMarkAsUnRead, 6).isValid(), c.markLeft)
            << c.name;
    }
}

TEST_F(QRContextTest, MarkAllHighlightsAsReadClearsChannelsOnly)
{
    m_prefs->setChannelViewLines(100);
    ChannelLikeContext channel;
    QRContext plain;
    // The cast gives both list elements the type QRContext*; with two different pointer types the
    // list's element type could not be deduced.
    for (QRContext* context : {static_cast<QRContext*>(&channel), &plain}) {
        for (int i = 0; i < 3; ++i)
            context->appendLine(plainLine(QStringLiteral("hl %1").arg(i), {{QRHighlightMessageActionMarkAsUnRead, 1}}));
        context->setStatistic(QRContext::Statistic::UnreadHighlights, 3);
        NotificationCenter::defaultCenter()->post(QStringLiteral("MarkAllHighlightsAsReadNotification"), context);
    }
    EXPECT_EQ(channel.statistics().unreadHighlights, 0u);
    // Goes through the runs instead of single positions, so a mark left on any of the three lines
    // is found.
    for (const AttributedText::Run& run : channel.textBuffer().runs())
        EXPECT_FALSE(run.attributes.contains(QRHighlightMessageActionMarkAsUnRead));
    // Unlike the notification with a range, which removes the mark from a plain context too, this
    // one leaves both the mark and the count of a plain context alone.
    EXPECT_EQ(plain.statistics().unreadHighlights, 3u);
    EXPECT_TRUE(plain.textBuffer().attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid());
}

// --- Indent and re-lay -----------------------------------------------------------------------

TEST_F(QRContextTest, IndentChangesAreCoalescedIntoOneRelay)
{
    m_prefs->setIndentWidth(475);
    QRContext context;
    int relays = 0;
    QObject::connect(&context, &QRContext::textBufferReplaced, [&relays] { ++relays; });

    // Zero means back to the default column, here the stored width of 475. That is already in
    // force, so this call and the next change nothing and no re-lay may follow.
    context.setTextIndent(0);
    EXPECT_EQ(context.textIndent(), 475);
    context.setTextIndent(475);
    runPending();
    EXPECT_EQ(relays, 0) << "an unchanged indent schedules nothing";

    // Three changes before the event loop runs give one re-lay, and the last value set, 100, is
    // the one that holds.
    context.setTextIndent(90);
    context.setTextIndent(120);
    context.setTextIndent(100);
    EXPECT_EQ(relays, 0) << "the re-lay waits for the event loop";
    runPending();
    EXPECT_EQ(relays, 1);
    EXPECT_EQ(context.textIndent(), 100);

    // This time zero is a real change, from 100 back to 475, so it brings a second re-lay.
    context.setTextIndent(0);
    runPending();
    EXPECT_EQ(relays, 2);
    EXPECT_EQ(context.textIndent(), 475);
}

TEST_F(QRContextTest, IndentSetOnAnotherThreadRelaysOnTheMainThread)
{
    QRContext context;
    QThread* relayThread = nullptr;
    // A functor connected without a receiver object runs in the thread that emits the signal, so
    // the thread recorded here is the one the re-lay ran on.
    QObject::connect(&context, &QRContext::textBufferReplaced,
                     [&relayThread] { relayThread = QThread::currentThread(); });
    std::thread setter([&context] {
        context.setTextIndent(140);
        context.setTextIndent(150);
    });
    // Joining first means the setter thread is finished before relayThread and the indent are
    // read, so these reads do not race with its calls.
    setter.join();
    QDeadlineTimer deadline(5000);
    // The re-lay may need more than one pass of the loop to arrive; the five second deadline turns
    // a missing one into a failed check instead of a hang.
    while (!relayThread && !deadline.hasExpired())
        runPending();
    EXPECT_EQ(relayThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(context.textIndent(), 150);
}

// A connection's thread empties the last line on a reconnect: the line (and the attribute records
// the main thread made for it) is let go of on the main thread, as it was made.
TEST_F(QRContextTest, LastMessageClearedFromAnotherThreadIsClearedOnTheContextsThread)
{
    QRContext context;
    // Two runs with different attributes, so that the check on runs() below has records to see
    // disappear along with the text.
    AttributedText line(QStringLiteral("<ana> "), Attributes{{QRNickName, QStringLiteral("ana")}});
    line.append(QStringLiteral("hello\n"), Attributes{{TextAttributes::UnderlineStyle, 1}});
    context.setLastMessage(std::move(line));
    std::thread connection([&context] { context.clearLastMessage(); });
    connection.join();
    QDeadlineTimer deadline(5000);
    // The call on the other thread may return before the line is emptied, so the main thread has
    // to process its events until that is done.
    while (!context.lastMessage().isEmpty() && !deadline.hasExpired())
        runPending();
    EXPECT_TRUE(context.lastMessage().isEmpty());
    EXPECT_TRUE(context.lastMessage().runs().empty());

    // On the context's own thread it is emptied at once.
    context.setLastMessage(AttributedText(QStringLiteral("again\n"), Attributes{{QRNickName, QStringLiteral("b")}}));
    context.clearLastMessage();
    // No events are processed between the call and this check, so a clear that was merely queued
    // would fail here.
    EXPECT_TRUE(context.lastMessage().isEmpty());
}

// Without a stored width the nick column holds any nick of nine characters and its colon, in the
// plain and the bold channel font, and little more: it follows the font as it changes. A stored
// width wider than that is the column; a column set on a context stays as set.
TEST_F(QRContextTest, TheDefaultNickColumnFollowsTheChannelFont)
{
    // Zero stands for no stored width, which leaves the column to be worked out from the font.
    m_prefs->setIndentWidth(0);
    QRContext following;
    QRContext set;
    set.setTextIndent(123);
    int previous = 0;
    // The sizes go up, so each column must be wider than the one before; previous starts at 0 for
    // the first of them.
    for (const int points : {4, 11, 14, 30, 96}) {
        SCOPED_TRACE(points);
        QFont font(QStringLiteral("DejaVu Sans Mono"), points);
        m_prefs->setChannelViewFont(font);
        QFont bold = font;
        bold.setBold(true);
        // Read straight after the font change with no event processing between, so the new column
        // has to be in force by then.
        const int column = following.textIndent();
        for (const QFont& shown : {font, bold}) {
            const QFontMetricsF metrics(shown);
            // Each sample is nine characters and a colon. Wide letters, narrow letters and
            // punctuation are all measured, since in a proportional or substituted font their
            // widths differ.
            for (const char* nick : {"WWWWWWWWW:", "irssiuser:", "_[]{}|^-`:"})
                EXPECT_LE(metrics.horizontalAdvance(QLatin1String(nick)), column) << nick;
            // The upper bound: in a fixed-width font the column lies between 10 and just under 12
            // character widths, in the regular and the bold face alike.
            EXPECT_LT(column, metrics.horizontalAdvance(QStringLiteral("WWWWWWWWWWW:"))) << "wider than 11 characters";
        }
        EXPECT_GT(column, previous);
        previous = column;
        EXPECT_EQ(set.textIndent(), 123);
    }
    // Wider than even the 96 point font still in force needs, so the stored width wins. The
    // context with its own column of 123 must not follow it.
    m_prefs->setIndentWidth(2000);
    EXPECT_EQ(following.textIndent(), 2000);
    EXPECT_EQ(set.textIndent(), 123);
}

// A nick is never cut to the column: the re-lay at any indent keeps the whole nick as the
// prefix, and gives a prefix that was shown cut its whole nick again.
TEST_F(QRContextTest, RelayKeepsNicksWholeAtAnyIndent)
{
    m_prefs->setChannelViewLines(100);
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QString nick = QStringLiteral("averyveryverylongnickname_with_more");

    QRContext context;
    context.appendLine(plainLine(QStringLiteral("* a plain line")));
    context.appendLine(nickLine(nick, QStringLiteral("hello there"), font));
    context.appendLine(nickLine(nick, QStringLiteral("no colon here"), font, true));
    // A line as it looks when shown cut: six characters and the ellipsis, with the length 7 to
    // match. The full nick survives only in QRNickName, so the re-lay has to restore it from
    // there.
    AttributedText cut(nick.left(6) + Ellipsis, Attributes{{QRNickName, nick},
                                                           {QRNickLength, 7},
                                                           {QRDate, 1700000000},
                                                           {TextAttributes::Font, font}});
    cut.append(QStringLiteral(": cut before\n"), Attributes{{TextAttributes::Font, font}});
    context.appendLine(cut);
    const QString plainBefore = firstLine(context.textBuffer());

    // One indent far too narrow for the nick and one far wider. The second pass works on the
    // result of the first, so re-laying a line again must not change it.
    for (const int indent : {20, 2000}) {
        SCOPED_TRACE(indent);
        context.setTextIndent(indent);
        // Called directly, the re-lay is done on return; setTextIndent() alone would leave it
        // waiting for the event loop.
        context.setReindentTextBuffer();
        const AttributedText& buffer = context.textBuffer();
        ASSERT_EQ(context.numberOfLines(), 4);
        // A line without nick attributes has no prefix to lay out and must come through untouched.
        EXPECT_EQ(firstLine(buffer), plainBefore);
        qsizetype at = plainBefore.size();
        for (const char* rest : {": hello there\n", ": no colon here\n", ": cut before\n"}) {
            const TextRange line = buffer.lineRange(at);
            EXPECT_EQ(buffer.string().mid(line.location, line.length), nick + QString::fromLatin1(rest));
            // For the line that was cut this value has to go from 7 to 35, the length of the whole
            // nick; otherwise the prefix and its stored length would disagree.
            EXPECT_EQ(buffer.attribute(QRNickLength, line.location).toInt(), nick.size());
            EXPECT_EQ(buffer.attribute(QRNickName, line.location).toString(), nick);
            EXPECT_EQ(buffer.attribute(QRDate, line.location).toInt(), 1700000000);
            // Moves on by the length found in the re-laid buffer, because the cut line has grown
            // and offsets from before no longer hold.
            at = line.end();
        }
    }
}

// --- Fonts -----------------------------------------------------------------------------------

TEST_F(QRContextTest, FontChangeReappliesChannelFontsAndRelaysOnce)
{
    m_prefs->setChannelViewLines(100);
    QFont oldRegular(QStringLiteral("DejaVu Sans"), 10);
    QFont oldBold = oldRegular;
    oldBold.setBold(true);

    QRContext context;
    // Three runs with known starts: regular at 0, bold at 6 and one without a font at 11. The
    // checks below use these offsets.
    AttributedText line(QStringLiteral("plain "), {{TextAttributes::Font, oldRegular}});
    line.append(QStringLiteral("bold "), {{TextAttributes::Font, oldBold}});
    line.append(QStringLiteral("none\n"), Attributes{{QRDate, 5}});
    context.appendLine(line);
    int relays = 0;
    // Connected after the append, so the counter sees only what the font change causes.
    QObject::connect(&context, &QRContext::textBufferReplaced, [&relays] { ++relays; });

    m_prefs->setChannelViewFont(QFont(QStringLiteral("DejaVu Sans Mono"), 14));
    const QFont regular = m_prefs->channelViewFont();
    const QFont bold = m_prefs->channelViewBoldFont();
    // Taken without processing events, so fonts and re-lay must be complete when
    // setChannelViewFont() returns.
    const AttributedText& buffer = context.textBuffer();
    EXPECT_EQ(buffer.string(), QStringLiteral("plain bold none\n"));
    EXPECT_EQ(buffer.attribute(TextAttributes::Font, 0).value<QFont>(), regular);
    EXPECT_EQ(buffer.attribute(TextAttributes::Font, 6).value<QFont>(), bold);
    // The run that had no font gets the regular one, and its date must still be there afterwards:
    // fonts are set in addition to the other attributes.
    EXPECT_EQ(buffer.attribute(TextAttributes::Font, 11).value<QFont>(), regular);
    EXPECT_EQ(buffer.attribute(QRDate, 11).toInt(), 5);
    EXPECT_EQ(relays, 1);
}

// --- Crypt keys --------------------------------------------------------------------------------

TEST_F(QRContextTest, CryptEngineKeysAreStoredEncryptedAndReplacedWhole)
{
    const QRCryptManager& manager = QRCryptManager::sharedCryptManager();
    QRContext context;

    context.setCryptEngine(std::make_shared<FakeCryptEngine>(QStringLiteral("send-key"), QStringLiteral("recv-key")));
    // This is a copy of the map, so it has to be fetched again after each change of engine.
    QVariantMap stored = context.container();
    EXPECT_EQ(stored.value(QRCryptEngineName).toString(), QStringLiteral("FakeEngine"));
    const QString encoding = stored.value(QRCryptEngineEncodingKey).toString();
    const QString decoding = stored.value(QRCryptEngineDecodingKey).toString();
    EXPECT_FALSE(encoding.contains(QStringLiteral("send-key")));
    EXPECT_FALSE(decoding.contains(QStringLiteral("recv-key")));
    // With false the manager turns a stored key back into its plain text, which shows that the
    // entry is usable and not just different from the key.
    EXPECT_EQ(manager.cryptString(encoding, false), QStringLiteral("send-key"));
    EXPECT_EQ(manager.cryptString(decoding, false), QStringLiteral("recv-key"));

    // Equal keys: no decoding key, and the previous engine's is gone.
    context.setCryptEngine(std::make_shared<FakeCryptEngine>(QStringLiteral("same"), QStringLiteral("same")));
    stored = context.container();
    EXPECT_EQ(manager.cryptString(stored.value(QRCryptEngineEncodingKey).toString(), false), QStringLiteral("same"));
    EXPECT_FALSE(stored.contains(QRCryptEngineDecodingKey));

    // A key that cannot be stored leaves none of the previous entries behind.
    context.setCryptEngine(std::make_shared<FakeCryptEngine>(QStringLiteral("a"), QStringLiteral("b")));
    // The encoding key is empty and so cannot be protected. The usable receiving key must not be
    // stored alone, and the entries for "a" and "b" must not survive beside the new engine.
    context.setCryptEngine(std::make_shared<FakeCryptEngine>(QString(), QStringLiteral("only-recv")));
    stored = context.container();
    EXPECT_FALSE(stored.contains(QRCryptEngineName));
    EXPECT_FALSE(stored.contains(QRCryptEngineEncodingKey));
    EXPECT_FALSE(stored.contains(QRCryptEngineDecodingKey));
    // Failing to store the keys does not refuse the engine: it is still in use for this run.
    ASSERT_NE(context.cryptEngine(), nullptr);

    // An unrelated entry that must outlive the engine. Removing the engine may take out its own
    // keys but not clear the container, which the comparison of the whole map below proves.
    context.setContainerValue(QStringLiteral("ScrollerValue"), 0.5);
    context.setCryptEngine(std::make_shared<FakeCryptEngine>(QStringLiteral("a"), QStringLiteral("b")));
    context.setCryptEngine(nullptr);
    EXPECT_EQ(context.container(), (QVariantMap{{QStringLiteral("ScrollerValue"), 0.5}}));
    EXPECT_EQ(context.cryptEngine(), nullptr);
}

// --- Log -------------------------------------------------------------------------------------

TEST_F(QRContextTest, LogOpensUnderTheContextNameAndClosesWithItsLines)
{
    QRContext context;
    // With no log open the call still returns true: having nothing to write to does not count as
    // an error.
    EXPECT_TRUE(context.appendLogLine(QStringLiteral("not logged"), {}));
    // The name has to be set before the log is opened, since the file name is made from it.
    context.setContextName(QStringLiteral("#quor"));
    context.setTextEncoding(4); // UTF-8
    context.setLog(true);
    ASSERT_TRUE(context.logIsOpen());
    const QString path = context.logPath();
    EXPECT_TRUE(path.startsWith(m_home.filePath(QStringLiteral("logs")) + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("#quor_")));
    EXPECT_TRUE(context.appendLogLine(QStringLiteral("grüß dich"), {{QRNickName, QStringLiteral("ana")}}));
    context.setLog(true); // already open: the same log goes on
    EXPECT_EQ(context.logPath(), path);

    // The log is closed before the file is read, so the check does not depend on lines still held
    // in a write buffer.
    context.setLog(false);
    EXPECT_FALSE(context.logIsOpen());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is compared, so the line sent before the log opened must be absent. The
    // two-byte sequences are the UTF-8 forms of the umlaut and the sharp s, and the nick comes
    // from the attributes, not the text.
    EXPECT_EQ(file.readAll(), QByteArray("[] ana:gr\xc3\xbc\xc3\x9f dich\n"));
}

} // namespace
