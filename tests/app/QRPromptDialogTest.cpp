// The prompt window of a connection on the offscreen platform: questions that come while one is
// open wait in the same window and are answered in order, each answer going back with its own
// question; the window says how many wait, blocks no other window, and keys that reach it right
// after a question shows never answer it.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "QRPromptDialog.h"
#include "QuorConnectionController.h"
#include "TestWait.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QVariantMap question(const QString& code, const QString& message, bool asks = false)
{
    QVariantMap sheet{{QStringLiteral("Code"), code},
                      {QStringLiteral("Title"), QStringLiteral("Operation not executed, error %1.").arg(code)},
                      {QStringLiteral("Message"), message}};
    if (asks) {
        sheet.insert(QStringLiteral("DefAnswer"), QStringLiteral("Yes"));
        sheet.insert(QStringLiteral("AltAnswer"), QStringLiteral("No"));
    }
    return sheet;
}

QVariantMap profile(const QString& nick)
{
    return {{QStringLiteral("IRCServerName"), QStringLiteral("irc.test")}, {QStringLiteral("NickName"), nick}};
}

class QRPromptDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        controller.addContext(&connection);
        controller.addContext(&other);
    }
    void TearDown() override
    {
        for (IRCConnection* c : {&connection, &other}) {
            delete QRPromptDialog::openPromptFor(c);
            controller.removeContext(c);
        }
    }
    QRPromptDialog* ask(IRCConnection* c, const QVariantMap& sheet)
    {
        return QRPromptDialog::showPrompt(&window, c, sheet, &controller);
    }
    QStringList answeredMessages() const
    {
        QStringList messages;
        for (const auto& answer : replies.answers())
            messages.append(QString::number(answer.first) + u' ' + answer.second.value(QStringLiteral("Message")).toString());
        return messages;
    }

    FakeErrorReplies replies;
    QuorConnectionController controller;
    IRCConnection connection{profile(QStringLiteral("quor"))};
    IRCConnection other{profile(QStringLiteral("quor2"))};
    QWidget window;
};

TEST_F(QRPromptDialogTest, AConnectionsQuestionsWaitInOneWindowAndAreAnsweredInOrder)
{
    QRPromptDialog* prompt = ask(&connection, question(QStringLiteral("433"), QStringLiteral("one"), true));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(ask(&connection, question(QStringLiteral("401"), QStringLiteral("two"))), prompt);
    EXPECT_EQ(ask(&connection, question(QStringLiteral("406"), QStringLiteral("three"))), prompt);
    // Another connection asks in a window of its own.
    QRPromptDialog* second = ask(&other, question(QStringLiteral("482"), QStringLiteral("elsewhere")));
    EXPECT_NE(second, prompt);
    EXPECT_EQ(second->waitingCount(), 0);

    EXPECT_EQ(prompt->waitingCount(), 2);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Operation not executed, error 433. (2 more)"));
    EXPECT_TRUE(prompt->waitingLabel()->isVisibleTo(prompt));
    // It blocks nothing and is shown without taking the keyboard.
    EXPECT_EQ(prompt->windowModality(), Qt::NonModal);
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(prompt->isVisible());

    prompt->answerButtons().at(1)->click(); // "No"
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("two"));
    EXPECT_EQ(prompt->answerButtons().size(), 1);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Operation not executed, error 401. (1 more)"));
    prompt->close(); // the window's close button answers the shown question only
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("three"));
    EXPECT_FALSE(prompt->waitingLabel()->isVisibleTo(prompt));

    const QPointer<QRPromptDialog> last(prompt);
    prompt->answerButtons().first()->click();
    EXPECT_EQ(QRPromptDialog::openPromptFor(&connection), nullptr);
    EXPECT_TRUE(waitUntil([&] { return last.isNull(); }));
    EXPECT_EQ(answeredMessages(), (QStringList{QStringLiteral("0 one"), QStringLiteral("1 two"), QStringLiteral("1 three")}));

    // The next question opens a new window.
    QRPromptDialog* next = ask(&connection, question(QStringLiteral("421"), QStringLiteral("four")));
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(next->waitingCount(), 0);
}

TEST_F(QRPromptDialogTest, KeysRightAfterAQuestionShowsNeverAnswerIt)
{
    QRPromptDialog* prompt = ask(&connection, question(QStringLiteral("406"), QStringLiteral("typed over")));
    ask(&connection, question(QStringLiteral("421"), QStringLiteral("next")));
    QPushButton* ok = prompt->answerButtons().first();
    // The space of a line being typed elsewhere, Return, Escape: none of them answers.
    QTest::keyClick(ok, Qt::Key_Space);
    QTest::keyClick(ok, Qt::Key_Return);
    QTest::keyClick(prompt, Qt::Key_Escape);
    EXPECT_TRUE(replies.answers().isEmpty());
    // A moment later the keyboard answers it.
    EXPECT_TRUE(waitUntil([&] {
        QTest::keyClick(prompt->answerButtons().first(), Qt::Key_Space);
        return !replies.answers().isEmpty();
    }));
    EXPECT_EQ(answeredMessages(), QStringList{QStringLiteral("1 typed over")});
    // The next question shows with a fresh moment of its own.
    QTest::keyClick(prompt->answerButtons().first(), Qt::Key_Space);
    EXPECT_EQ(replies.answers().size(), 1);
}

} // namespace
