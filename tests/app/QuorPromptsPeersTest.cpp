// The questions the real program puts to the user under Xvfb, answered with the keyboard as a
// user answers them: the quit prompt while connections are open, a nick already taken at
// registration, and a server certificate that does not verify (stunnel with a self-signed one).
// A connection's questions never take the keyboard by themselves: the user clicks one, then
// answers. Under a window manager (openbox), a question that comes while the user types never
// takes the keys meant for the input line, and a connection's questions wait in one window that
// never blocks typing.
#include "QRRecentConnections.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "TestWait.h"

#include <QDir>
#include <algorithm>
#include <QRegularExpression>
#include <optional>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorPromptsPeersTest : public QuorPeersFixture {
protected:
    QString url(const QString& nick, quint16 port, const QString& scheme = QStringLiteral("irc")) const
    {
        return QStringLiteral("%1://%2@127.0.0.1:%3/quor").arg(scheme, nick).arg(port);
    }
    // Waits until quor shows count windows (the main window and its dialogs).
    bool windowsShown(int count, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return quor.windows().size() == count; }, timeoutMs);
    }
    // Whether a dialog (a window beside the main one) has the keyboard.
    bool dialogHasKeyboard() const
    {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.active && widget.className != QStringLiteral("QMainWindow"))
                return true;
        }
        return false;
    }
    // Asks to quit with the quit key, or with the window manager's close of the main window (sent
    // again only while no close has reached the program), and waits until the quit question shows
    // and has the keyboard.
    testing::AssertionResult askToQuit(const QString& keys) const
    {
        const auto asked = [&] { return quor.windows().size() == 2; };
        testing::AssertionResult sent = keys == QLatin1String("alt+F4") ? quor.closeUntil(QuorWindow::main(), asked)
                                                                         : quor.keyOnce(keys, QuorWindow::main());
        if (!sent)
            return sent;
        if (waitUntil([&] { return asked() && dialogHasKeyboard(); }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the quit question did not come with the keyboard\n"
                                           << quor.describe().toStdString();
    }
    // The connection's prompt window once it shows a title holding title.
    std::optional<ShownWidget> promptWindow(const QString& title, int timeoutMs = 20000) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                if (widget.className == QStringLiteral("QRPromptDialog") && widget.text.contains(title)) {
                    found = widget;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    // A user turns to the prompt titled title: a click on its title text (which answers nothing,
    // so it is clicked again when the click was lost) gives it the keyboard; then keys are pressed
    // once. The title is clicked where it is once the display shows the window: until then the
    // program knows the window's place from before the window manager placed it.
    void answerPrompt(const QString& title, const QString& keys) const
    {
        const std::optional<ShownWidget> prompt = promptWindow(title);
        ASSERT_TRUE(prompt) << title.toStdString();
        const auto heading = [&]() -> std::optional<QPoint> {
            const QList<ShownWidget> shown = quor.widgets();
            const bool onDisplay = std::any_of(shown.begin(), shown.end(), [&](const ShownWidget& widget) {
                return widget.windowId == prompt->windowId && widget.exposed;
            });
            for (const ShownWidget& widget : shown) {
                if (onDisplay && widget.name == QStringLiteral("QuorPromptTitle") && widget.window == prompt->text)
                    return widget.rect.center();
            }
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return heading().has_value(); })) << prompt->text.toStdString() << " is not shown\n"
                                                                      << quor.describe().toStdString();
        ASSERT_TRUE(quor.clickUntil(heading, [&] {
            for (const ShownWidget& widget : quor.widgets()) {
                if (widget.active && widget.windowId == prompt->windowId)
                    return true;
            }
            return false;
        })) << "the clicked prompt did not take the keyboard";
        ASSERT_TRUE(quor.keyOnce(keys, QuorWindow::withId(prompt->windowId)));
    }
    // Whether the window with the keyboard is quor's main window.
    bool mainWindowHasKeyboard() const
    {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.active)
                return widget.className == QStringLiteral("QMainWindow");
        }
        return false;
    }
};

} // namespace

TEST_F(QuorPromptsPeersTest, QuittingWithTwoConnectionsAsksFirstThenBothQuit)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("first"), server->port()), url(QStringLiteral("second"), server->port())},
                           &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("first")));
    ASSERT_TRUE(joined(QStringLiteral("second")));

    // A typed line reaches the channel exactly as typed.
    ASSERT_TRUE(quor.type(QStringLiteral("hello irssi, this is quor: 1 + 1 = 2")));
    EXPECT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("hello irssi, this is quor: 1 + 1 = 2")); },
        15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();

    ASSERT_TRUE(askToQuit(QStringLiteral("ctrl+q"))) << quor.windows().size();
    quor.screenshot(QStringLiteral("quit-prompt"));
    // Return is "No": the program keeps running.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    ASSERT_TRUE(windowsShown(1));
    EXPECT_TRUE(quor.isRunning());

    ASSERT_TRUE(askToQuit(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space")));
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    const auto quitBoth = [&] {
        const QString log = irssi->windowLog(QStringLiteral("#quor"));
        return log.contains(QStringLiteral("first [")) && log.count(QStringLiteral("has quit")) >= 2;
    };
    EXPECT_TRUE(waitUntil(quitBoth, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
}

// Closing the main window with the window manager's close key while connected, on a desktop
// without a tray to hide into, is quitting: the quit prompt asks first; "No" keeps the window and
// the connection, "Yes" quits.
TEST_F(QuorPromptsPeersTest, ClosingTheMainWindowWithoutATrayAsksToQuit)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({url(QStringLiteral("closer"), server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("closer")));

    ASSERT_TRUE(askToQuit(QStringLiteral("alt+F4"))) << quor.windows().size();
    quor.screenshot(QStringLiteral("close-asks"));
    // "No": the window stays, and so does the connection.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    ASSERT_TRUE(windowsShown(1));
    EXPECT_TRUE(quor.isRunning());
    ASSERT_TRUE(quor.type(QStringLiteral("still here")));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("still here")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();

    ASSERT_TRUE(askToQuit(QStringLiteral("alt+F4")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space")));
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
}

TEST_F(QuorPromptsPeersTest, ANickTakenAtRegistrationAsksForAnother)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("irssi")},
                                       {QStringLiteral("DefaultAlternateNickname"), QStringLiteral("irssi")}}));
    ASSERT_TRUE(quor.start({url(QStringLiteral("irssi"), server->port())}, &why)) << why.toStdString();
    const std::optional<ShownWidget> asked = promptWindow(QStringLiteral("Operation not executed, error 433"));
    ASSERT_TRUE(asked) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("nick-in-use"));
    answerPrompt(QStringLiteral("error 433"), QStringLiteral("Return")); // "Yes": choose another nick
    // The nick input follows in the same window, which the user is answering: it has the keys.
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.name == QStringLiteral("QuorPromptInput") && widget.focused
                && widget.window.startsWith(QStringLiteral("Enter your nick")))
                return true;
        }
        return false;
    }, 20000)) << quor.describe().toStdString() << "\n" << quor.output().toStdString();
    EXPECT_EQ(promptWindow(QStringLiteral("Enter your nick"))->windowId, asked->windowId);
    quor.screenshot(QStringLiteral("enter-nick"));
    ASSERT_TRUE(quor.type(QStringLiteral("freshnick")));
    EXPECT_TRUE(joined(QStringLiteral("freshnick"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(windowsShown(1));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

namespace {

// Quor in #quor, logging, with two of the server's refusals waiting in its prompt window ("not on
// that channel", for topics typed for irssi's channel) and a line from irssi shown but, short as
// it is, not yet written to the channel's log.
class QuorQuitWithQuestionsTest : public QuorPromptsPeersTest {
protected:
    void SetUp() override
    {
        QuorPromptsPeersTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                           {QStringLiteral("EnableLogs"), true},
                                           {QStringLiteral("ChannelLog"), true},
                                           {QStringLiteral("LogsPath"), quor.logsDir()}}));
        ASSERT_TRUE(quor.start({url(QStringLiteral("quor"), server->port())}, &why)) << why.toStdString();
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
        irssi->type(QStringLiteral("/join #elsewhere"));
        ASSERT_TRUE(joinedIn(QStringLiteral("#elsewhere"), QStringLiteral("irssi"))) << irssi->logs().toStdString();
        ASSERT_TRUE(quor.type(QStringLiteral("/topic #elsewhere first")));
        ASSERT_TRUE(quor.type(QStringLiteral("/topic #elsewhere second")));
        ASSERT_TRUE(promptWindow(QStringLiteral("error 442. (1 more)"))) << quor.output().toStdString();
        irssi->type(QStringLiteral("/msg #quor said just before the quit"));
        ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("said just before the quit")));
    }
    // The quit ended by itself, with status 0, the QUIT sent and the channel's log written.
    void expectACleanQuit()
    {
        EXPECT_EQ(quor.waitForExit(60000), 0) << quor.output().toStdString();
        EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                              15000))
            << irssi->windowLog(QStringLiteral("#quor")).toStdString();
        EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("said just before the quit")));
    }
};

} // namespace

TEST_F(QuorQuitWithQuestionsTest, TheTerminationSignalQuitsAtOnce)
{
    quor.sendSignal(SIGTERM);
    expectACleanQuit();
}

TEST_F(QuorQuitWithQuestionsTest, TheQuitKeyQuitsOnceTheUserSaysYes)
{
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+q"), QuorWindow::main()));
    ASSERT_TRUE(waitUntil([&] {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.active && widget.name == QStringLiteral("QuorQuitPrompt"))
                return true;
        }
        return false;
    })) << "the quit question does not have the keyboard";
    // "No" is the default: Tab goes to "Yes".
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space")));
    expectACleanQuit();
}

namespace {

class QuorTrustPromptTest : public QuorPromptsPeersTest {
protected:
    void SetUp() override
    {
        QuorPromptsPeersTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
        ASSERT_TRUE(Peers::makeServerCertificate(certificates.path(), QStringLiteral("self"), QStringLiteral("localhost"),
                                                 {QStringLiteral("DNS:localhost")}, nullptr, &files, &why))
            << why.toStdString();
        tls = Peers::startStunnel(server->port(), files.cert, files.key, &why);
        ASSERT_TRUE(tls) << why.toStdString();
    }
    QVariantMap profile(qlonglong id, const QString& name = QStringLiteral("tls"),
                        const QString& nick = QStringLiteral("tlsuser")) const
    {
        return {{QStringLiteral("ConnectionID"), id},
                {QStringLiteral("ConnectionName"), name},
                {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("Port"), tls->port()},
                {QStringLiteral("UseSSL"), 1},
                {QStringLiteral("NickName"), nick},
                {QStringLiteral("AutoConnect"), true}};
    }
    // The fingerprint the stored profile at index trusts.
    QString storedFingerprint(int index = 0) const
    {
        const QVariantList connections = quor.readPreferences().value(QStringLiteral("Connections")).toList();
        return connections.size() <= index
                   ? QString()
                   : connections.at(index).toMap().value(QStringLiteral("TrustedCertificateSHA256")).toString();
    }

    QTemporaryDir certificates;
    Peers::CertificateFiles files;
    std::unique_ptr<RunningPeer> tls;
};

} // namespace

TEST_F(QuorTrustPromptTest, ConnectOnceConnectsWithoutRememberingTheCertificate)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("tlsonce"), tls->port(), QStringLiteral("ircs"))}, &why))
        << why.toStdString();
    ASSERT_TRUE(promptWindow(QStringLiteral("could not be verified"))) << quor.output().toStdString();
    quor.screenshot(QStringLiteral("certificate"));
    answerPrompt(QStringLiteral("could not be verified"), QStringLiteral("Return")); // "Connect once"
    EXPECT_TRUE(joined(QStringLiteral("tlsonce"))) << quor.describe().toStdString() << "\n" << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorTrustPromptTest, AlwaysTrustStoresTheFingerprintInTheProfile)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("Connections"), QVariantList{profile(7)}}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    answerPrompt(QStringLiteral("could not be verified"), QStringLiteral("Tab")); // from "Connect once" to "Always trust"
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space")));
    EXPECT_TRUE(waitUntil([&] { return storedFingerprint().size() >= 64; }, 15000));
    EXPECT_TRUE(waitUntil([&] { return quor.windows().size() == 1; }, 15000));
    // Registered over TLS: the profile is now among the recent connections.
    const QString recent = quor.dataDir() + QStringLiteral("/RecentConnections.plist");
    EXPECT_TRUE(waitUntil([&] { return QRRecentConnections(recent).profileIDs() == QList<qlonglong>{7}; }, 15000));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

// Two profiles for the one server connect at once and each asks about its certificate: "Always
// trust" given to one connection's question answers the other's too.
TEST_F(QuorTrustPromptTest, AlwaysTrustForOneProfileAnswersTheOtherProfilesQuestion)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("Connections"),
                                        QVariantList{profile(7, QStringLiteral("first"), QStringLiteral("tlsfirst")),
                                                     profile(8, QStringLiteral("second"), QStringLiteral("tlssecond"))}}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    // Both questions show, each in its connection's window, under the same title.
    ASSERT_TRUE(windowsShown(3)) << quor.describe().toStdString();
    const auto activePrompt = [&]() -> std::optional<QString> {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.active && widget.className == QStringLiteral("QRPromptDialog"))
                return widget.windowId;
        }
        return std::nullopt;
    };
    // The user clicks the title of the question on top (the display shows it), and answers it.
    const auto heading = [&]() -> std::optional<QPoint> {
        const QList<ShownWidget> shown = quor.widgets();
        const bool onDisplay = std::any_of(shown.begin(), shown.end(), [&](const ShownWidget& widget) {
            return widget.className == QStringLiteral("QRPromptDialog") && widget.exposed;
        });
        for (const ShownWidget& widget : shown) {
            if (onDisplay && widget.name == QStringLiteral("QuorPromptTitle"))
                return widget.rect.center();
        }
        return std::nullopt;
    };
    ASSERT_TRUE(quor.clickUntil(heading, [&] { return activePrompt().has_value(); }))
        << "no question took the keyboard\n" << quor.describe().toStdString();
    const QString answered = *activePrompt();
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), QuorWindow::withId(answered))); // to "Always trust"
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space"), QuorWindow::withId(answered)));
    // No question is left open, and both connections register over TLS.
    EXPECT_TRUE(waitUntil([&] { return quor.windows().size() == 1; }, 15000)) << quor.describe().toStdString();
    const QString recent = quor.dataDir() + QStringLiteral("/RecentConnections.plist");
    EXPECT_TRUE(waitUntil([&] {
        QList<qlonglong> ids = QRRecentConnections(recent).profileIDs();
        std::sort(ids.begin(), ids.end());
        return ids == QList<qlonglong>{7, 8};
    }, 20000)) << quor.describe().toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedFingerprint(0).size() >= 64 && storedFingerprint(1).size() >= 64; }, 15000));
    EXPECT_EQ(storedFingerprint(0), storedFingerprint(1));
    EXPECT_EQ(quor.windows().size(), 1) << quor.describe().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorTrustPromptTest, CancelLeavesTheServerAlone)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({url(QStringLiteral("tlsnever"), tls->port(), QStringLiteral("ircs"))}, &why))
        << why.toStdString();
    answerPrompt(QStringLiteral("could not be verified"), QStringLiteral("Escape")); // closing the prompt is "Cancel"
    ASSERT_TRUE(windowsShown(1));
    // irssi asks the server: the nick is not there.
    irssi->type(QStringLiteral("/whois tlsnever"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("There is no such nick tlsnever"), 15000)) << irssi->logs().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

namespace {

// The program under a window manager, connected as "quor" in #quor, with the keyboard in its input
// line.
class QuorPromptsDesktopTest : public QuorPromptsPeersTest {
protected:
    void SetUp() override
    {
        QuorPromptsPeersTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
        ASSERT_TRUE(quor.start({url(QStringLiteral("quor"), server->port())}, &why)) << why.toStdString();
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
        ASSERT_TRUE(waitUntil([&] { return mainWindowHasKeyboard(); }, 15000)) << "the main window has no keyboard";
    }
    void TearDown() override
    {
        if (quor.isRunning()) {
            quor.sendSignal(SIGTERM);
            EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
        }
        QuorPromptsPeersTest::TearDown();
    }
    // Waits until irssi's window of name holds text.
    bool irssiSees(const QString& name, const QString& text) const
    {
        return waitUntil([&] { return irssi->windowLog(name).contains(text); }, 15000);
    }
};

} // namespace

TEST_F(QuorPromptsDesktopTest, AnErrorPromptNeverTakesTheKeysOfTheLineBeingTyped)
{
    // The server's 406 shows a question; the user goes on typing the next line.
    ASSERT_TRUE(quor.type(QStringLiteral("/whowas nosuchnick")));
    ASSERT_TRUE(promptWindow(QStringLiteral("error 406"))) << quor.output().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/msg irssi identify secret123")));
    // The whole line went where it was typed for: privately to irssi, nothing to the channel.
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("identify secret123"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("after the private line")));
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("after the private line")))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("secret123")))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    // The question waits unanswered, and the keyboard stayed with the input line.
    ASSERT_TRUE(promptWindow(QStringLiteral("error 406"), 0));
    EXPECT_TRUE(mainWindowHasKeyboard());
    quor.screenshot(QStringLiteral("prompt-while-typing"));

    // Clicked, it takes its answer from the keyboard, and the keyboard goes back to the input line.
    answerPrompt(QStringLiteral("error 406"), QStringLiteral("Return"));
    EXPECT_TRUE(windowsShown(1)) << quor.windows().size();
    ASSERT_TRUE(waitUntil([&] { return mainWindowHasKeyboard(); }, 15000));
    ASSERT_TRUE(quor.type(QStringLiteral("typing again")));
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("typing again")));
}

TEST_F(QuorPromptsDesktopTest, AConnectionsPromptsWaitInOneWindowThatNeverBlocksTyping)
{
    // Three refusals of the server, one after the other: two nicks that never were and a kick of
    // nobody: two questions wait behind the first in one window.
    ASSERT_TRUE(quor.type(QStringLiteral("/whowas nosuchone")));
    ASSERT_TRUE(quor.type(QStringLiteral("/whowas nosuchtwo")));
    ASSERT_TRUE(quor.type(QStringLiteral("/kick #quor nosuch x")));
    const QRegularExpression waiting(QStringLiteral("\\((\\d+) more\\)"));
    std::optional<ShownWidget> prompt;
    int more = 0;
    ASSERT_TRUE(waitUntil([&] {
        prompt = promptWindow(QStringLiteral("more)"), 0);
        const QRegularExpressionMatch match = prompt ? waiting.match(prompt->text) : QRegularExpressionMatch();
        more = match.hasMatch() ? match.captured(1).toInt() : 0;
        return more >= 2;
    }, 20000)) << quor.windows().size() << " windows; " << (prompt ? prompt->text.toStdString() : std::string("no prompt"));
    EXPECT_EQ(quor.windows().size(), 2) << "the questions share one window";
    EXPECT_TRUE(mainWindowHasKeyboard());
    quor.screenshot(QStringLiteral("prompt-queue"));

    // Typing goes on while the questions wait.
    ASSERT_TRUE(quor.type(QStringLiteral("typed while the questions wait")));
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("typed while the questions wait")))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();

    // Answered one after the other in the same window, which then closes.
    answerPrompt(QStringLiteral("(%1 more)").arg(more), QStringLiteral("Return"));
    for (int left = more - 1; left >= 1; --left) {
        const std::optional<ShownWidget> next = promptWindow(QStringLiteral("(%1 more)").arg(left));
        ASSERT_TRUE(next) << left;
        EXPECT_EQ(next->windowId, prompt->windowId);
        EXPECT_TRUE(next->active);
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), QuorWindow::withId(prompt->windowId)));
    }
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> last = promptWindow(QStringLiteral("Operation not executed"), 0);
        return last && !last->text.contains(QStringLiteral("more)"));
    }, 15000));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), QuorWindow::withId(prompt->windowId)));
    EXPECT_TRUE(windowsShown(1)) << quor.windows().size();
    ASSERT_TRUE(waitUntil([&] { return mainWindowHasKeyboard(); }, 15000));
    ASSERT_TRUE(quor.type(QStringLiteral("all answered")));
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("all answered")));
}
