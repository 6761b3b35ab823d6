// A paste from another user reaches the real program whole: a plain client pastes 100 lines into a
// channel through ngircd as it is installed (it paces each client, relaying a paste three lines at
// each second), and quor under Xvfb, with the flood protection a user has by default, shows every
// line, in order, with no flood warning, also when a busy machine holds it for two seconds in the
// middle of the paste (it then reads the lines of those seconds at once). What the channel showed
// is read from its log. The same holds for a paste from HexChat, which paces what it sends with its
// own send queue.
#include "HexChatPeer.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "QuorRun.h"
#include "RequirePeer.h"
#include "TestFiles.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

class QuorPastePeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
    }

    // The text of every log file written below folder (quor's logs).
    static QString logsIn(const QString& folder)
    {
        QString text;
        for (const QString& file : filesBelow(folder))
            text += QString::fromUtf8(readFile(folder + u'/' + file));
        return text;
    }
    QString logs() const { return logsIn(quor.logsDir()); }

    // The texts of the channel lines quor logged from nick that start with head, in order.
    QStringList logged(const QString& nick, const QString& head) const
    {
        QStringList texts;
        const QRegularExpression line(QStringLiteral("(?:^|\n)[^\n]*%1:(%2[^\n]*)")
                                          .arg(QRegularExpression::escape(nick), QRegularExpression::escape(head)));
        for (auto it = line.globalMatch(logs()); it.hasNext();)
            texts.append(it.next().captured(1));
        return texts;
    }

    QuorRun quor;
};

TEST_F(QuorPastePeersTest, AHundredLinePasteThroughNgircdShowsEveryLine)
{
    Peers::NgircdConfig installed;
    installed.maxPenaltyTime = -1; // ngircd's own penalties, as installed
    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd(installed, &why);
    REQUIRE_PEER(server, why);
    auto paster = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("paster"));
    REQUIRE_PEER(paster, why);
    ASSERT_TRUE(paster->join(QStringLiteral("#paste"))) << paster->lastError().toStdString();

    // The default flood protection; logs kept so that every line shown can be counted.
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("EnableLogs"), true},
                                       {QStringLiteral("ConnectionLog"), true},
                                       {QStringLiteral("ChannelLog"), true},
                                       {QStringLiteral("LogsPath"), quor.logsDir()}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/paste").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QStringList> names = paster->names(QStringLiteral("#paste"));
        return names && names->contains(QStringLiteral("quor"));
    }, 60000)) << quor.output().toStdString();

    // While the paste comes in, the machine holds quor for two seconds (stopped) once it has shown
    // the tenth line: what ngircd relays meanwhile waits in the socket and is read at once. The
    // paste itself runs on this thread, so the hold runs beside it.
    const QString folder = quor.logsDir();
    const pid_t program = pid_t(quor.pid());
    ASSERT_GT(program, 0);
    std::atomic<bool> pasteOver{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        const QDeadlineTimer deadline(120000);
        while (!pasteOver.load() && !deadline.hasExpired()) {
            if (logsIn(folder).contains(QStringLiteral("paster0:pasted line 10\n"))) {
                held = ::kill(program, SIGSTOP) == 0;
                std::this_thread::sleep_for(std::chrono::seconds(2));
                ::kill(program, SIGCONT);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool pasteHandled = paster->paste(0, QStringLiteral("#paste"), 100, QStringLiteral("pasted line"));
    pasteOver = true;
    holder.join();
    ASSERT_TRUE(pasteHandled) << paster->lastError().toStdString();
    ASSERT_TRUE(held.load()) << "quor did not show the tenth line while the paste came in";
    ASSERT_TRUE(paster->say(QStringLiteral("#paste"), QStringLiteral("paste over")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#paste"), QStringLiteral("paste over"));
        return view && view->find(QStringLiteral("paste over"));
    }, 60000)) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("paster0:paste over")); }, 60000));

    const QString shown = logs();
    QStringList pasted;
    const QRegularExpression pastedLine(QStringLiteral("paster0:(pasted line \\d+)\n"));
    for (auto it = pastedLine.globalMatch(shown); it.hasNext();)
        pasted.append(it.next().captured(1));
    QStringList expected;
    for (int i = 1; i <= 100; ++i)
        expected.append(QStringLiteral("pasted line %1").arg(i));
    EXPECT_EQ(pasted.size(), 100);
    EXPECT_EQ(pasted, expected);
    EXPECT_FALSE(shown.contains(QStringLiteral("flooding detected"))) << shown.toStdString();
}

// Two HexChat users paste into the channel at the same time, one 15 lines, the other 100: HexChat
// takes one line after the other as typed and paces them itself (a few at once, then one every
// two seconds), ngircd relays them at its pace, and quor shows all of each paste in order. The
// pastes run at once, each from a HexChat of its own, as the long one takes minutes at HexChat's pace.
class QuorHexChatPastePeersTest : public QuorPastePeersTest {};

TEST_F(QuorHexChatPastePeersTest, TwoPastesAtOnceShowEveryLine)
{
    Peers::NgircdConfig installed;
    installed.maxPenaltyTime = -1;
    QString why;
    const std::unique_ptr<RunningPeer> server = Peers::startNgircd(installed, &why);
    REQUIRE_PEER(server, why);
    struct Paste {
        Paste(int count, const QString& nick) : count(count), nick(nick) {}

        int count;
        QString nick;
        std::unique_ptr<HexChatPeer> hexchat;
        QString head;
        QStringList expected;
        QString over;
    } pastes[] = {{15, QStringLiteral("hexy")}, {100, QStringLiteral("hexa")}};
    std::vector<std::unique_ptr<HexChatPeer>> hexchats =
        HexChatPeer::startAll({{server->port(), pastes[0].nick}, {server->port(), pastes[1].nick}}, &why);
    REQUIRE_PEER(!hexchats.empty(), why);
    for (std::size_t i = 0; i < hexchats.size(); ++i) {
        Paste& paste = pastes[i];
        SCOPED_TRACE(paste.count);
        paste.hexchat = std::move(hexchats[i]);
        ASSERT_TRUE(paste.hexchat->join(QStringLiteral("#paste")));
    }

    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("EnableLogs"), true},
                                       {QStringLiteral("ConnectionLog"), true},
                                       {QStringLiteral("ChannelLog"), true},
                                       {QStringLiteral("LogsPath"), quor.logsDir()}}));
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/paste").arg(server->port())}, &why)) << why.toStdString();
    for (Paste& paste : pastes) {
        SCOPED_TRACE(paste.count);
        ASSERT_TRUE(paste.hexchat->waitForLogLine(QStringLiteral("#paste"), QStringLiteral("*\tquor ("), 60000))
            << paste.hexchat->windowLog(QStringLiteral("#paste")).join(u'\n').toStdString();
    }

    // Both pastes typed, one after the other: HexChat sends each at its own pace, at the same time.
    for (Paste& paste : pastes) {
        SCOPED_TRACE(paste.count);
        paste.head = QStringLiteral("paste of %1, line ").arg(paste.count);
        for (int i = 1; i <= paste.count; ++i) {
            paste.expected.append(paste.head + QString::number(i));
            ASSERT_TRUE(paste.hexchat->say(QStringLiteral("#paste"), paste.expected.back()));
        }
        // The paste's last line, or a sign that it will not come.
        paste.over = QStringLiteral("paste of %1 over").arg(paste.count);
        ASSERT_TRUE(paste.hexchat->say(QStringLiteral("#paste"), paste.over));
    }
    for (const Paste& paste : pastes) {
        SCOPED_TRACE(paste.count);
        EXPECT_TRUE(waitUntil([&] {
            const QString shown = logs();
            return shown.contains(paste.nick + u':' + paste.over) || shown.contains(QLatin1String("flooding detected"));
        }, 300000)) << logs().toStdString();
        EXPECT_TRUE(waitUntil([&] { return logged(paste.nick, paste.head) == paste.expected; }, 30000))
            << logged(paste.nick, paste.head).join(u'\n').toStdString();
        EXPECT_FALSE(logs().contains(QLatin1String("flooding detected"))) << logs().toStdString();
        // What quor's window shows, too.
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#paste"), paste.over);
            return view && view->find(paste.over);
        }, 30000));
    }
}

} // namespace
