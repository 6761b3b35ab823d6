// Messages to a script process: the text goes to the process's input, whole, and never to the
// server; a target that names no process is refused with a clear line.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "QuorExtension.h"

#include <gtest/gtest.h>

namespace {

// The line a target that names no process draws.
const QString NoSuchProcess = QStringLiteral("Invalid process specification");

class ProcessTargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        processes.processes = {QStringLiteral("2"), QStringLiteral("Build")};
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                shown.append((*message)->message());
        });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    static QString process(const QString& reference) { return QuorExtension::ProcessPrefix + reference; }

    // Never connected: anything meant for the server is refused as "not on a server".
    IRCConnection connection{QVariantMap{{QStringLiteral("TextEncoding"), 4u}}};
    FakeProcessTargets processes;
    FakeScriptEvents events;
    QStringList shown;

private:
    QObject m_observer;
};

TEST_F(ProcessTargetTest, TextForAProcessGoesToItsInputAndNowhereElse)
{
    const struct {
        QString targets;
        QList<QPair<QString, QString>> written;
        QStringList shown;
        QString lastSentNick;
    } cases[] = {
        {process(QStringLiteral("2")), {{"2", "make all\nmake check"}}, {}, {}},
        {process(QStringLiteral("build")), {{"build", "make all\nmake check"}}, {}, {}},
        {process(QStringLiteral("9")), {}, {NoSuchProcess}, {}},
        {process(QString()), {}, {NoSuchProcess}, {}},
        // A process and a nick: the process gets the text, the nick needs the server.
        {process(QStringLiteral("2")) + QStringLiteral(",bob"), {{"2", "make all\nmake check"}},
         {QStringLiteral("You are not on an IRC Server!")}, QStringLiteral("bob")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targets.toStdString());
        shown.clear();
        events.clear();
        const QList<QPair<QString, QString>> before = processes.written();
        connection.sendPRIVMSG(c.targets, QStringLiteral("make all\nmake check"));
        EXPECT_EQ(processes.written().mid(before.size()), c.written);
        EXPECT_EQ(shown, c.shown);
        // No send events: nothing was sent to anyone on the server.
        EXPECT_TRUE(events.calls().isEmpty());
        EXPECT_EQ(connection.lastSentNick(), c.lastSentNick);
    }
}

// A notice to a process is no line for the server either.
TEST_F(ProcessTargetTest, ANoticeForAProcessGoesToItsInput)
{
    connection.sendNOTICE(process(QStringLiteral("Build")) + QStringLiteral(",") + process(QStringLiteral("7")),
                          QStringLiteral("done"));
    EXPECT_EQ(processes.written(), (QList<QPair<QString, QString>>{{"Build", "done"}}));
    EXPECT_EQ(shown, QStringList{NoSuchProcess});
    EXPECT_TRUE(events.calls().isEmpty());
}

TEST_F(ProcessTargetTest, WithoutProcessesEveryProcessTargetIsInvalid)
{
    IRCEngineServices::setProcessTargets(nullptr);
    connection.sendPRIVMSG(process(QStringLiteral("2")), QStringLiteral("hello"));
    EXPECT_EQ(shown, QStringList{NoSuchProcess});
    IRCEngineServices::setProcessTargets(&processes);
}

} // namespace
