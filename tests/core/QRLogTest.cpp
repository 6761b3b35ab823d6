// Log files: names and folders, the line format, block writes, append or truncate, the encoding,
// names that try to leave the logs folder, and what happens when the disk refuses the lines.
#include "QRContext.h"
#include "QRLog.h"
#include "QRLogWriter.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "TestFiles.h"
#include "TestWait.h"
#include "TextAttributes.h"
#include "UnsharedCopy.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

const QString CannotCreateFile = QStringLiteral("ERROR: i cannot create the log file");

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lowers the largest file this process may write, so writes past it fail with EFBIG as on a
// full disk (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (!m_active)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
        m_active = false;
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
    bool m_active = false;
};

class QRLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        m_prefs = QuorPreferences::sharedPreferences();
        m_savedLogsPath = m_prefs->logsPath();
        m_savedDaily = m_prefs->dailyLog();
        m_savedAppend = m_prefs->appendLog();
        m_savedTimeFormat = m_prefs->timeFormat();
        m_logs = m_home.filePath(QStringLiteral("logs"));
        m_prefs->setLogsPath(m_logs);
        m_prefs->setDailyLog(false);
        m_prefs->setAppendLog(true);
        m_prefs->setTimeFormat(QStringLiteral("%H:%M"));
        SysLog::setSinkForTesting([this](const QString& message) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_sysLog.append(message);
        });
    }

    void TearDown() override
    {
        SysLog::setSinkForTesting({});
        qputenv("HOME", m_savedHome);
        m_prefs->setLogsPath(m_savedLogsPath);
        m_prefs->setDailyLog(m_savedDaily);
        m_prefs->setAppendLog(m_savedAppend);
        m_prefs->setTimeFormat(m_savedTimeFormat);
    }

    QStringList sysLog() const
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return unsharedCopy(m_sysLog);
    }

    int sysLogLinesContaining(const QString& text) const
    {
        return int(sysLog().filter(text).size());
    }

    QString flatPath(const QString& fileName) const
    {
        return m_logs + QLatin1Char('/') + fileName + QLatin1Char('_') + today() + QStringLiteral(".txt");
    }

    QTemporaryDir m_home;
    QString m_logs;
    QuorPreferences* m_prefs = nullptr;
    QByteArray m_savedHome;
    QString m_savedLogsPath;
    bool m_savedDaily = false;
    bool m_savedAppend = true;
    QString m_savedTimeFormat;
    mutable std::mutex m_logMutex;
    QStringList m_sysLog;
};

TEST_F(QRLogTest, LinesAreFormattedIntoTheFlatFileNamedAfterTheContext)
{
    const qint64 at1405 = QDateTime(QDate::currentDate(), QTime(14, 5)).toSecsSinceEpoch();
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("irc.example.org:6667"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isOpen());
    EXPECT_EQ(log->logPath(), flatPath(QStringLiteral("irc.example.org.6667")));

    EXPECT_TRUE(log->appendLogLine(QStringLiteral("hello"), {{QRNickName, QStringLiteral("ana")}, {QRDate, at1405}}));
    EXPECT_TRUE(log->appendLogLine(QStringLiteral(" waves"),
                                   {{QRNickName, QStringLiteral("ana")}, {QRDate, at1405}, {QRNoColon, QStringLiteral("1")}}));
    EXPECT_TRUE(log->appendLogLine(QStringLiteral("server text"), {}));
    EXPECT_TRUE(log->appendLogLine(QString(), {{QRNickName, QStringLiteral("ignored")}}));
    // A nick and a date given in other forms than a string and a 64-bit number read the same.
    EXPECT_TRUE(log->appendLogLine(QStringLiteral("other forms"),
                                   {{QRNickName, QByteArray("bo")}, {QRDate, int(at1405)}}));
    const QString path = log->logPath();
    log.reset();
    EXPECT_EQ(readFile(path), QByteArray("[14:05] ana:hello\n"
                                         "[14:05] ana waves\n"
                                         "[] :server text\n"
                                         "[14:05] bo:other forms\n"));
    EXPECT_TRUE(sysLog().isEmpty()) << sysLog().join(QLatin1Char('\n')).toStdString();
}

// Two logs of one name open at once (two connections to one server) write two files, each
// holding only its own lines, whole; a name whose log closed is free again.
TEST_F(QRLogTest, TwoOpenLogsOfOneNameNeverShareAFile)
{
    for (bool daily : {false, true}) {
        m_prefs->setDailyLog(daily);
        SCOPED_TRACE(daily ? "daily" : "flat");
        std::unique_ptr<QRLog> one = QRLog::openLogWithName(QStringLiteral("irc.example.org"));
        std::unique_ptr<QRLog> two = QRLog::openLogWithName(QStringLiteral("irc.example.org"));
        std::unique_ptr<QRLog> three = QRLog::openLogWithName(QStringLiteral("irc.example.org"));
        ASSERT_TRUE(one && two && three);
        const QString suffix = daily ? QStringLiteral(".txt") : QLatin1Char('_') + today() + QStringLiteral(".txt");
        EXPECT_EQ(QFileInfo(one->logPath()).fileName(), QStringLiteral("irc.example.org") + suffix);
        EXPECT_EQ(QFileInfo(two->logPath()).fileName(), QStringLiteral("irc.example.org-2") + suffix);
        EXPECT_EQ(QFileInfo(three->logPath()).fileName(), QStringLiteral("irc.example.org-3") + suffix);
        QByteArray expectedOne, expectedTwo;
        for (int i = 0; i < 200; ++i) {
            const QString a = QStringLiteral("first connection line %1").arg(i);
            const QString b = QStringLiteral("second connection's rather longer line %1").arg(i);
            ASSERT_TRUE(one->appendLogLine(a, {}));
            ASSERT_TRUE(two->appendLogLine(b, {}));
            expectedOne += "[] :" + a.toUtf8() + '\n';
            expectedTwo += "[] :" + b.toUtf8() + '\n';
        }
        const QString pathOne = one->logPath();
        const QString pathTwo = two->logPath();
        one.reset();
        two.reset();
        three.reset();
        EXPECT_EQ(readFile(pathOne), expectedOne);
        EXPECT_EQ(readFile(pathTwo), expectedTwo);
        // The plain name is free again once its log closed.
        std::unique_ptr<QRLog> again = QRLog::openLogWithName(QStringLiteral("irc.example.org"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->logPath(), pathOne);
    }
}

TEST_F(QRLogTest, LinesAreWrittenInBlocksOfAtLeast512Characters)
{
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#blocks"));
    ASSERT_NE(log, nullptr);
    QByteArray expected;
    int n = 0;
    auto add = [&] {
        const QString text = QStringLiteral("line %1").arg(n++, 3, 10, QLatin1Char('0'));
        expected += "[] x:" + text.toLatin1() + '\n';
        return log->appendLogLine(text, {{QRNickName, QStringLiteral("x")}});
    };
    for (int i = 0; i < 11; ++i)
        add();
    EXPECT_EQ(readFile(log->logPath()), QByteArray()) << "eleven short lines stay in memory";
    while (expected.size() < QRLog::FlushThreshold)
        ASSERT_TRUE(add());
    EXPECT_EQ(readFile(log->logPath()), expected) << "the block went out when the buffer reached 512";
    const QByteArray firstBlock = expected;
    add();
    EXPECT_EQ(readFile(log->logPath()), firstBlock);
    log->close();
    EXPECT_FALSE(log->isOpen());
    EXPECT_EQ(readFile(log->logPath()), expected);
    log->close(); // a second close does nothing
    EXPECT_FALSE(log->appendLogLine(QStringLiteral("after close"), {}));
    EXPECT_EQ(readFile(log->logPath()), expected);
}

TEST_F(QRLogTest, AContextsBufferedLineReachesTheDiskWithinASecondFromAnyThread)
{
    QRContext context;
    context.setContextName(QStringLiteral("#quiet"));
    context.setLog(true);
    ASSERT_TRUE(context.logIsOpen());
    // A quiet channel's last line: far from a block, yet on disk soon (the process may be killed).
    EXPECT_TRUE(context.appendLogLine(QStringLiteral("last words"), {{QRNickName, QStringLiteral("x")}}));
    EXPECT_EQ(readFile(context.logPath()), QByteArray()) << "buffered first";
    EXPECT_TRUE(waitUntil([&] { return readFile(context.logPath()) == "[] x:last words\n"; }, 3000));
    // Lines logged on a connection's thread are flushed the same way.
    std::thread connectionThread([&] {
        context.appendLogLine(QStringLiteral("from a thread"), {{QRNickName, QStringLiteral("y")}});
    });
    connectionThread.join();
    EXPECT_TRUE(waitUntil([&] { return readFile(context.logPath()).endsWith("[] y:from a thread\n"); }, 3000));
    // Closing writes at once what is still buffered.
    context.appendLogLine(QStringLiteral("at close"), {{QRNickName, QStringLiteral("z")}});
    context.setLog(false);
    EXPECT_TRUE(readFile(flatPath(QStringLiteral("#quiet"))).endsWith("[] z:at close\n"));
}

// A burst's last part block goes to the disk as soon as a round of the main thread's event loop
// brings no new line for the log, not a second later; while every round brings one (a connection
// handing over its lines), the lines keep waiting for their block.
TEST_F(QRLogTest, APartBlockIsWrittenOnceARoundOfTheEventLoopBringsNoNewLine)
{
    QRContext context;
    context.setContextName(QStringLiteral("#burst"));
    context.setLog(true);
    ASSERT_TRUE(context.logIsOpen());
    const QString path = context.logPath();
    constexpr int Rounds = 20;
    int round = 0;
    QByteArray expected;
    bool writtenDuringTheBurst = false;
    std::function<void()> logOne = [&] {
        QRLogWriter::shared().drain();
        writtenDuringTheBurst = writtenDuringTheBurst || !readFile(path).isEmpty();
        const QString text = QStringLiteral("line %1").arg(round);
        expected += "[] b:" + text.toLatin1() + '\n';
        context.appendLogLine(text, {{QRNickName, QStringLiteral("b")}});
        if (++round < Rounds)
            QMetaObject::invokeMethod(qApp, logOne, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(qApp, logOne, Qt::QueuedConnection);
    // One round of posted events per call, without waiting: the one-second bound never comes.
    for (int i = 0; i < Rounds * 3 && (round < Rounds || readFile(path) != expected); ++i) {
        QCoreApplication::processEvents();
        QRLogWriter::shared().drain();
    }
    EXPECT_EQ(round, Rounds);
    EXPECT_FALSE(writtenDuringTheBurst) << "a line was written before its block or the burst's end";
    EXPECT_EQ(readFile(path), expected);
}

// The file as it grows on another thread, read without running this thread's events: the lines
// it should hold once they are written, or what it held when the wait gave up.
QByteArray fileOnceItHolds(const QString& path, const QByteArray& expected)
{
    const QDeadlineTimer deadline(20000);
    QByteArray bytes = readFile(path);
    while (bytes != expected && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bytes = readFile(path);
    }
    return bytes;
}

// Queued lines are written by the log writer's thread, a block at a time, in the order they came;
// the thread that queued them runs no events meanwhile. A part block waits for a flush, and
// closing writes it on the spot; nothing queued after the close is written.
TEST_F(QRLogTest, QueuedLinesAreWrittenInBlocksByTheWritersThreadInOrder)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#queued"));
    ASSERT_NE(log, nullptr);
    QByteArray expected;
    int n = 0;
    const auto queue = [&](QRLog& target) {
        const QString text = QStringLiteral("line %1").arg(n++, 4, 10, QLatin1Char('0'));
        expected += "[] q:" + text.toLatin1() + '\n';
        target.queueLogLine(text, {{QRNickName, QStringLiteral("q")}});
    };
    for (int i = 0; i + 1 < QRLog::QueueBlockLines; ++i)
        queue(*log);
    EXPECT_EQ(readFile(log->logPath()), QByteArray()) << "a part block waits";
    queue(*log);
    EXPECT_EQ(fileOnceItHolds(log->logPath(), expected), expected) << "the full block was written";

    // A second block from two threads at once, with a synchronous line between: every line once,
    // each thread's in its order, and the part block at the close.
    QByteArray before = expected;
    std::thread other([&] {
        for (int i = 0; i < QRLog::QueueBlockLines; ++i)
            log->queueLogLine(QStringLiteral("other %1").arg(i, 4, 10, QLatin1Char('0')), {{QRNickName, QStringLiteral("o")}});
    });
    for (int i = 0; i < QRLog::QueueBlockLines / 2; ++i)
        queue(*log);
    other.join();
    const QString path = log->logPath();
    log->close();
    log->queueLogLine(QStringLiteral("after close"), {});
    const QList<QByteArray> lines = readFile(path).mid(before.size()).split('\n');
    QList<QByteArray> own;
    QList<QByteArray> others;
    for (const QByteArray& line : lines) {
        if (line.startsWith("[] q:"))
            own.append(line);
        else if (line.startsWith("[] o:"))
            others.append(line);
        else
            EXPECT_TRUE(line.isEmpty()) << line.toStdString();
    }
    EXPECT_EQ(own.join('\n') + '\n', expected.mid(before.size()));
    ASSERT_EQ(others.size(), QRLog::QueueBlockLines);
    for (int i = 0; i < others.size(); ++i)
        EXPECT_EQ(others[i], "[] o:other " + QByteArray::number(i).rightJustified(4, '0'));
    log.reset();
    EXPECT_FALSE(readFile(path).contains("after close"));
}

// Queued lines share one text per block: lines of every length, short and far longer than the
// block's share, with characters outside Latin-1 and taken from views of longer strings, come out
// whole and in order across the blocks, each with its own nick.
TEST_F(QRLogTest, QueuedLinesOfEveryLengthKeepTheirOwnCharacters)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#lengths"));
    ASSERT_NE(log, nullptr);
    const QString path = log->logPath();
    const QString source = QStringLiteral("<<") + QString(500, QChar(0x65E5)) + QStringLiteral("caf\u00e9>>");
    QByteArray expected;
    const int lines = QRLog::QueueBlockLines * 2 + 37;
    for (int i = 0; i < lines; ++i) {
        const qsizetype length = 1 + (qsizetype(i) * 37) % source.size();
        const QStringView text = QStringView(source).sliced(source.size() - length);
        const QString nick = QStringLiteral("n%1").arg(i % 3);
        expected += "[] " + nick.toUtf8() + ':' + text.toUtf8() + '\n';
        log->queueLogLine(text, {{QRNickName, nick}});
    }
    log.reset();
    EXPECT_EQ(readFile(path), expected);
}

// A block is given room after the last full one: blocks of long lines, then of short ones, then
// of lines far longer than either (and a part block of them), come out whole and in order.
TEST_F(QRLogTest, QueuedBlocksOfChangingLineLengthsComeOutWhole)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#sizes"));
    ASSERT_NE(log, nullptr);
    const QString path = log->logPath();
    QByteArray expected;
    int n = 0;
    for (const qsizetype length : {qsizetype(300), qsizetype(3), qsizetype(900), qsizetype(1)}) {
        const int lines = length == 1 ? QRLog::QueueBlockLines / 2 : QRLog::QueueBlockLines;
        for (int i = 0; i < lines; ++i, ++n) {
            const QString text = QString(length, QChar(u'a' + n % 26));
            expected += "[] q:" + text.toLatin1() + '\n';
            log->queueLogLine(text, {{QRNickName, QStringLiteral("q")}});
        }
    }
    log.reset();
    EXPECT_EQ(readFile(path), expected);
}

// Queued lines and lines added one by one give the same bytes: UTF-8, each lone surrogate "?",
// and a pair whose halves the nick and the text (with no colon between them) hold is one character.
TEST_F(QRLogTest, QueuedAndAddedLinesGiveTheSameUtf8)
{
    const qint64 at1405 = QDateTime(QDate::currentDate(), QTime(14, 5)).toSecsSinceEpoch();
    const QChar hi(0xD83D);
    const QChar lo(0xDE00);
    const QString noColon = QStringLiteral("1");
    const struct {
        QString nick;
        QString text;
        bool colon;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("ana"), QStringLiteral("caf\u00e9 \u65e5 \U0001F600"), true,
         "[14:05] ana:caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\n"},
        {QStringLiteral("n"), QStringLiteral("x") + hi, true, "[14:05] n:x?\n"},
        {QStringLiteral("n"), lo + QStringLiteral("x"), true, "[14:05] n:?x\n"},
        {QStringLiteral("a") + hi, lo + QStringLiteral(" waves"), false, "[14:05] a\xf0\x9f\x98\x80 waves\n"},
        {QStringLiteral("a") + hi, lo + QStringLiteral("waves"), true, "[14:05] a?:?waves\n"},
        {lo + QStringLiteral("b"), QStringLiteral("t") + hi + hi + lo, true, "[14:05] ?b:t?\xf0\x9f\x98\x80\n"},
        {QString(), hi + QStringLiteral(" alone"), false, "[14:05] ? alone\n"},
    };
    QByteArray expected;
    for (const auto& c : cases)
        expected += c.line;
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "added");
        m_prefs->setAppendLog(false);
        std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#utf8"));
        ASSERT_NE(log, nullptr);
        for (const auto& c : cases) {
            TextAttributeSet attributes{{QRNickName, c.nick}, {QRDate, at1405}};
            if (!c.colon)
                attributes.insert(QRNoColon, noColon);
            if (queued)
                log->queueLogLine(c.text, attributes);
            else
                log->appendLogLine(c.text, attributes);
        }
        const QString path = log->logPath();
        log.reset();
        EXPECT_EQ(readFile(path).toHex(), expected.toHex());
    }
}

// Lines queued on a thread that has ended by the time they are written: a full block goes to the
// writer's thread while it runs, the part block is written at the close on this one. Each line
// keeps its nick, time and colon mark however its attributes held them, and nothing the queueing
// thread made is let go of on another thread (a Debug build stops on that).
TEST_F(QRLogTest, LinesQueuedOnAnEndedThreadKeepTheirMarksInEveryForm)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#ended"));
    ASSERT_NE(log, nullptr);
    const qint64 at1405 = QDateTime(QDate::currentDate(), QTime(14, 5)).toSecsSinceEpoch();
    const struct {
        const char* form;
        std::function<void(TextAttributeSet&)> mark;
        QByteArray prefix;
    } forms[] = {
        {"typed nick and date", [&](TextAttributeSet& a) { a.setNickAndDate(QStringLiteral("ana"), at1405); },
         "[14:05] ana:"},
        {"nick and date of other types",
         [&](TextAttributeSet& a) {
             a.insert(QRNickName, QVariant::fromValue(QByteArrayLiteral("bob")));
             a.insert(QRDate, QString::number(at1405));
         },
         "[14:05] bob:"},
        {"neither", [](TextAttributeSet&) {}, "[] :"},
        {"no colon",
         [&](TextAttributeSet& a) {
             a.setNickAndDate(QStringLiteral("cy"), at1405);
             a.insert(QRNoColon, QStringLiteral("1"));
         },
         "[14:05] cy"},
        {"a style under the marks",
         [&](TextAttributeSet& a) {
             a.insert(TextAttributes::UnderlineStyle, 1);
             a.setNickAndDate(QStringLiteral("d\u00e9"), at1405);
         },
         "[14:05] d\xc3\xa9:"},
    };
    const int total = QRLog::QueueBlockLines + 37;
    QByteArray expected;
    for (int i = 0; i < total; ++i) {
        const auto& form = forms[i % std::size(forms)];
        expected += form.prefix + " line " + QByteArray::number(i) + '\n';
    }
    std::thread queueing([&] {
        for (int i = 0; i < total; ++i) {
            TextAttributeSet attributes;
            forms[i % std::size(forms)].mark(attributes);
            log->queueLogLine(QStringLiteral(" line %1").arg(i), attributes);
        }
    });
    queueing.join();
    QRLogWriter::shared().drain();
    const QString path = log->logPath();
    log.reset();
    EXPECT_EQ(readFile(path).toStdString(), expected.toStdString());
}

// Queued blocks the disk refuses in part stay in order: the file takes what it can, the failure
// is reported once, and once the disk takes writes again every line is there once, the cut one
// completed.
TEST_F(QRLogTest, QueuedLinesTheDiskRefusesAreWrittenInOrderOnceItTakesThem)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#refused"));
    ASSERT_NE(log, nullptr);
    const QString path = log->logPath();
    QByteArray expected;
    int n = 0;
    const auto queueBlock = [&] {
        for (int i = 0; i < QRLog::QueueBlockLines; ++i, ++n) {
            const QString text = QStringLiteral("line %1 caf\u00e9 ").arg(n, 5, 10, QLatin1Char('0')) + QString(n % 90, QLatin1Char('x'));
            expected += "[] q:" + text.toUtf8() + '\n';
            log->queueLogLine(text, {{QRNickName, QStringLiteral("q")}});
        }
        QRLogWriter::shared().drain();
    };
    queueBlock(); // written whole
    ASSERT_EQ(readFile(path), expected);
    {
        const qsizetype limitAt = expected.size() + 3000;
        FileSizeLimit limit{rlim_t(limitAt)}; // cuts a line in two
        ASSERT_TRUE(limit.active());
        queueBlock();
        queueBlock();
        EXPECT_EQ(QFileInfo(path).size(), limitAt);
    }
    EXPECT_EQ(sysLogLinesContaining(QStringLiteral("ERROR: i cannot write the log file")), 1);
    queueBlock(); // the disk takes writes again
    log.reset();
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(sysLogLinesContaining(QStringLiteral("is written again")), 1);
    EXPECT_EQ(sysLogLinesContaining(QStringLiteral("dropped")), 0);
}

TEST_F(QRLogTest, DailyModeWritesIntoTheDayFolder)
{
    m_prefs->setDailyLog(true);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#quor"));
    ASSERT_NE(log, nullptr);
    const QString expected = m_logs + QLatin1Char('/') + today() + QStringLiteral("/#quor.txt");
    EXPECT_EQ(log->logPath(), expected);
    log->appendLogLine(QStringLiteral("hi"), {});
    log.reset();
    EXPECT_EQ(readFile(expected), QByteArray("[] :hi\n"));
}

TEST_F(QRLogTest, LogsAndTheFoldersTheyCreateAreTheUsersAlone)
{
    // Under the usual umask, which lets others read what a program creates.
    const mode_t savedMask = ::umask(022);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    // A folder the user made already keeps its mode.
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("shared"))));
    ASSERT_EQ(::chmod(QFile::encodeName(m_home.filePath(QStringLiteral("shared"))).constData(), 0755), 0);
    m_logs = m_home.filePath(QStringLiteral("shared/irc/logs"));
    m_prefs->setLogsPath(m_logs);
    m_prefs->setDailyLog(true);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("bob"));
    ASSERT_NE(log, nullptr);
    log->appendLogLine(QStringLiteral("a private word"), {});
    log.reset();
    const QString day = m_logs + QLatin1Char('/') + today();
    EXPECT_EQ(modeOf(day + QStringLiteral("/bob.txt")), 0600u);
    for (const QString& folder : {day, m_logs, m_home.filePath(QStringLiteral("shared/irc"))})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(modeOf(m_home.filePath(QStringLiteral("shared"))), 0755u);

    // The flat name too; a file that is there already keeps the mode it was given.
    m_prefs->setDailyLog(false);
    writeFile(flatPath(QStringLiteral("carol")), "");
    ASSERT_EQ(::chmod(QFile::encodeName(flatPath(QStringLiteral("carol"))).constData(), 0640), 0);
    for (const char* name : {"#chan", "carol"}) {
        log = QRLog::openLogWithName(QString::fromLatin1(name));
        ASSERT_NE(log, nullptr);
        log->appendLogLine(QStringLiteral("line"), {});
        log.reset();
    }
    EXPECT_EQ(modeOf(flatPath(QStringLiteral("#chan"))), 0600u);
    EXPECT_EQ(modeOf(flatPath(QStringLiteral("carol"))), 0640u);
}

TEST_F(QRLogTest, DailyModeFallsBackToTheFlatNameWhenTheDayFolderCannotBeMade)
{
    struct Case {
        const char* name;
        void (*block)(const QString& dayFolder);
        QString message;
    };
    const Case cases[] = {
        {"a plain file in its place",
         [](const QString& day) { writeFile(day, "not a folder"); },
         QStringLiteral("ERROR: i cannot create log folder (found file instead)!!")},
        {"a dangling link in its place",
         [](const QString& day) {
             QDir().mkpath(QFileInfo(day).absolutePath());
             QFile::link(QFileInfo(day).absolutePath() + QStringLiteral("/missing/deeper"), day);
         },
         QStringLiteral("ERROR: i cannot create log folder!!")},
    };
    m_prefs->setDailyLog(true);
    for (const Case& c : cases) {
        const QString day = m_logs + QLatin1Char('/') + today();
        QFile::remove(day);
        c.block(day);
        std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#quor"));
        ASSERT_NE(log, nullptr) << c.name;
        EXPECT_EQ(log->logPath(), flatPath(QStringLiteral("#quor"))) << c.name;
        EXPECT_TRUE(log->isOpen());
        EXPECT_EQ(sysLogLinesContaining(c.message), 1) << c.name;
        QFile::remove(log->logPath());
    }
}

TEST_F(QRLogTest, AppendLogDecidesWhetherASecondOpeningKeepsTheOldLines)
{
    struct Case {
        bool append;
        QByteArray expected;
    };
    const Case cases[] = {
        {true, "[] :first\n[] :second\n"},
        {false, "[] :second\n"},
    };
    for (const Case& c : cases) {
        m_prefs->setAppendLog(c.append);
        const QString name = c.append ? QStringLiteral("appending") : QStringLiteral("truncating");
        for (const char* text : {"first", "second"}) {
            std::unique_ptr<QRLog> log = QRLog::openLogWithName(name);
            ASSERT_NE(log, nullptr);
            log->appendLogLine(QString::fromLatin1(text), {});
        }
        EXPECT_EQ(readFile(flatPath(name)), c.expected) << name.toStdString();
    }
}

TEST_F(QRLogTest, TextIsWrittenInUtf8WhateverTheConnectionsEncoding)
{
    // A channel of a Latin-1 profile logs through its context like any other.
    QRContext context;
    context.setContextName(QStringLiteral("latin"));
    context.setTextEncoding(5);
    context.setLog(true);
    ASSERT_TRUE(context.logIsOpen());
    context.appendLogLine(QStringLiteral("caf\u00e9 \u65e5\u672c \u2713"), {});
    context.setLog(false);
    EXPECT_EQ(readFile(flatPath(QStringLiteral("latin"))),
              QByteArray("[] :caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93\n"));
}

TEST_F(QRLogTest, NamesFromTheNetworkStayInsideTheLogsFolder)
{
    const QString names[] = {QStringLiteral("#../../x"), QStringLiteral("../../../outside"),
                             QStringLiteral("#a/b"), QStringLiteral(".hidden"), QStringLiteral("/"),
                             QStringLiteral("..")};
    for (bool daily : {false, true}) {
        m_prefs->setDailyLog(daily);
        for (const QString& name : names) {
            std::unique_ptr<QRLog> log = QRLog::openLogWithName(name);
            ASSERT_NE(log, nullptr) << name.toStdString();
            const QString path = log->logPath();
            EXPECT_TRUE(path.startsWith(m_logs + QLatin1Char('/'))) << path.toStdString();
            EXPECT_FALSE(path.contains(QStringLiteral("/../"))) << path.toStdString();
            EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) << path.toStdString();
            log->appendLogLine(name, {});
        }
    }
    // Nothing was written anywhere but below the logs folder.
    for (const QString& file : filesBelow(m_home.path()))
        EXPECT_TRUE(file.startsWith(QStringLiteral("logs/"))) << file.toStdString();
}

// Channels whose names differ only before a "/" are different channels: each keeps its own file,
// and opening one (AppendLog off empties the file) never wipes another's lines.
TEST_F(QRLogTest, NamesWithSlashesKeepAFileEach)
{
    m_prefs->setAppendLog(false);
    const struct {
        const char* name;
        const char* file; // below the logs folder, without the date part
    } cases[] = {
        {"#logs", "#logs"},
        {"#x/../#logs", "#x_.._#logs"},
        {"#a/../../b", "#a_.._.._b"},
        {"/#logs", "_#logs"},
        {".#logs/", "#logs_"},
    };
    for (bool daily : {false, true}) {
        m_prefs->setDailyLog(daily);
        std::vector<std::unique_ptr<QRLog>> logs;
        for (const auto& c : cases) {
            logs.push_back(QRLog::openLogWithName(QString::fromUtf8(c.name)));
            ASSERT_NE(logs.back(), nullptr) << c.name;
            const QString file = QString::fromUtf8(c.file);
            EXPECT_EQ(logs.back()->logPath(), daily ? m_logs + u'/' + today() + u'/' + file + QStringLiteral(".txt")
                                                    : flatPath(file))
                << c.name;
            logs.back()->appendLogLine(QString::fromUtf8(c.name), {});
        }
        for (std::size_t i = 0; i < logs.size(); ++i) {
            const QString path = logs[i]->logPath();
            logs[i].reset();
            EXPECT_EQ(readFile(path), QByteArray("[] :") + cases[i].name + '\n') << cases[i].name;
        }
    }
}

// A file name holds at most 255 bytes: a long channel name is cut so that the whole name, date
// and extension included, fits, and never inside a character.
TEST_F(QRLogTest, VeryLongNamesAreCutToAFileNameTheFileSystemTakes)
{
    const QString emoji = QStringLiteral("\U0001F600");
    const QString names[] = {
        QLatin1Char('#') + QString(299, QLatin1Char('x')),
        QLatin1Char('#') + QString(150, QChar(0x00E9)),                      // 301 bytes
        QStringLiteral("#a") + emoji.repeated(75),                          // 302 bytes
    };
    for (bool daily : {false, true}) {
        m_prefs->setDailyLog(daily);
        const QString suffix = daily ? QStringLiteral(".txt")
                                     : QLatin1Char('_') + today() + QStringLiteral(".txt");
        for (const QString& name : names) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(daily).arg(name.left(4)).toStdString());
            ASSERT_GE(name.toUtf8().size(), 300);
            std::unique_ptr<QRLog> log = QRLog::openLogWithName(name);
            ASSERT_NE(log, nullptr);
            const QString fileName = QFileInfo(log->logPath()).fileName();
            EXPECT_EQ(QFileInfo(log->logPath()).absolutePath(),
                      daily ? m_logs + QLatin1Char('/') + today() : m_logs);
            ASSERT_TRUE(fileName.endsWith(suffix)) << fileName.toStdString();
            const QString part = fileName.chopped(suffix.size());
            EXPECT_TRUE(name.startsWith(part));
            EXPECT_EQ(QString::fromUtf8(part.toUtf8()), part);   // no half character
            // Cut as little as possible: one more character of the name would not fit.
            const qsizetype bytes = fileName.toUtf8().size();
            EXPECT_LE(bytes, 255);
            const QString rest = name.mid(part.size());
            ASSERT_FALSE(rest.isEmpty());
            EXPECT_GT(bytes + rest.left(rest.at(0).isHighSurrogate() ? 2 : 1).toUtf8().size(), 255);
            ASSERT_TRUE(log->appendLogLine(QStringLiteral("kept"), {}));
            log.reset();
            EXPECT_EQ(readFile(m_logs + QLatin1Char('/') + (daily ? today() + QLatin1Char('/') : QString())
                               + fileName),
                      QByteArray("[] :kept\n"));
        }
    }
}

TEST_F(QRLogTest, UnusableLogsFolderGivesNoLogAndASystemLogLine)
{
    writeFile(m_home.filePath(QStringLiteral("plain")), "a file, not a folder");
    m_prefs->setLogsPath(m_home.filePath(QStringLiteral("plain/logs")));
    EXPECT_EQ(QRLog::openLogWithName(QStringLiteral("#quor")), nullptr);
    EXPECT_EQ(sysLogLinesContaining(CannotCreateFile), 1);

    QRContext context;
    context.setContextName(QStringLiteral("#quor"));
    context.setLog(true);
    EXPECT_FALSE(context.logIsOpen());
    EXPECT_TRUE(context.appendLogLine(QStringLiteral("goes nowhere"), {}));
    EXPECT_EQ(sysLogLinesContaining(CannotCreateFile), 2);
}

TEST_F(QRLogTest, DefaultFolderInDocumentsIsExpandedAndCreated)
{
    const QString home = m_home.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    m_prefs->setLogsPath(QStringLiteral("~/Documents/"));
    EXPECT_EQ(QRLog::defaultLogPath(), QStringLiteral("~/Documents/"));
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("nick"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->logPath(), home + QStringLiteral("/Documents/nick_") + today() + QStringLiteral(".txt"));
    EXPECT_TRUE(QFileInfo(log->logPath()).isFile());
    log.reset();

    // Where the desktop names another documents folder (xdg-user-dirs), the default is that one.
    QDir().mkpath(m_home.filePath(QStringLiteral("config")));
    QFile dirs(m_home.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    dirs.close();
    log = QRLog::openLogWithName(QStringLiteral("nick"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->logPath(), home + QStringLiteral("/Dokumente/nick_") + today() + QStringLiteral(".txt"));
    EXPECT_TRUE(QFileInfo(log->logPath()).isFile());
}

TEST_F(QRLogTest, FailedWritesKeepABoundedBufferAndAreReportedOncePerStreak)
{
    m_prefs->setAppendLog(false);
    std::unique_ptr<QRLog> log = QRLog::openLogWithName(QStringLiteral("#full"));
    ASSERT_NE(log, nullptr);
    const QRegularExpression lineForm(QStringLiteral("^\\[\\] n:line (\\d{6}) x{40}$"));
    const QString padding(40, QLatin1Char('x'));
    const int total = int(QRLog::MaxBufferedCharacters / 50) * 2; // twice what the buffer keeps
    int refused = 0;
    {
        FileSizeLimit limit(3000); // the file takes 3000 bytes, cutting a line in two
        ASSERT_TRUE(limit.active());
        for (int i = 0; i < total; ++i) {
            const QString text = QStringLiteral("line %1 ").arg(i, 6, 10, QLatin1Char('0')) + padding;
            if (!log->appendLogLine(text, {{QRNickName, QStringLiteral("n")}}))
                ++refused;
        }
        EXPECT_GT(refused, 0);
        EXPECT_EQ(QFileInfo(log->logPath()).size(), 3000);
    }
    EXPECT_EQ(sysLogLinesContaining(QStringLiteral("ERROR: i cannot write the log file")), 1);
    EXPECT_EQ(sysLogLinesContaining(QStringLiteral("dropping the oldest unwritten lines")), 1);

    // The disk takes writes again: what was kept goes out in order, the cut line completed.
    ASSERT_TRUE(log->flushBuffer());
    log.reset();
    const QList<QByteArray> lines = readFile(flatPath(QStringLiteral("#full"))).split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    int previous = -1;
    int kept = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match = lineForm.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << "line " << i << ": " << lines[i].toStdString();
        const int number = match.captured(1).toInt();
        EXPECT_GT(number, previous) << "no line twice, none out of order";
        previous = number;
        ++kept;
    }
    EXPECT_EQ(previous, total - 1) << "the newest lines are kept";
    EXPECT_LT(kept, total);
    EXPECT_LE(qsizetype(kept) * 50, QRLog::MaxBufferedCharacters + 3000 + 2 * QRLog::FlushThreshold);
    const QStringList dropped = sysLog().filter(QStringLiteral("were dropped"));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped.first().contains(QStringLiteral("ERROR: %1 lines").arg(total - kept)))
        << dropped.first().toStdString();
}

} // namespace
