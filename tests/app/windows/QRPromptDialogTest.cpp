// The prompt window of a connection on the offscreen platform: questions that come while one is
// open wait in the same window and are answered in order, each answer going back with its own
// question; the window says how many wait, blocks no other window, and neither a key the keyboard
// repeats nor the second click of a double click answers the question that came next.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "TestWait.h"
#include "windows/QRPromptDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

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

void sendKey(QWidget* to, int key, bool autoRepeat)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(to, &release);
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
    // Each answer as "code message".
    QStringList answered() const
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
    EXPECT_TRUE(prompt->waitingLabel()->text().contains(u'2'));
    // It blocks nothing and is shown without taking the keyboard.
    EXPECT_EQ(prompt->windowModality(), Qt::NonModal);
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    prompt->answerButtons().at(1)->click(); // "No"
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("two"));
    EXPECT_EQ(prompt->answerButtons().size(), 1);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Operation not executed, error 401. (1 more)"));
    // The window's close button answers the shown question only; the next one shows.
    prompt->close();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("three"));
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Operation not executed, error 406."));
    EXPECT_FALSE(prompt->waitingLabel()->isVisibleTo(prompt));

    const QPointer<QRPromptDialog> last(prompt);
    prompt->answerButtons().first()->click();
    EXPECT_EQ(QRPromptDialog::openPromptFor(&connection), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return last.isNull();
    }));
    EXPECT_EQ(answered(), (QStringList{QStringLiteral("0 one"), QStringLiteral("1 two"), QStringLiteral("1 three")}));
    // The other connection's question still waits for its answer.
    EXPECT_TRUE(second->isVisible());

    // The next question opens a new window.
    QRPromptDialog* next = ask(&connection, question(QStringLiteral("421"), QStringLiteral("four")));
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(next->waitingCount(), 0);
}

TEST_F(QRPromptDialogTest, ARepeatedKeyOrTheSecondClickOfADoubleClickNeverAnswersTheNextQuestion)
{
    QRPromptDialog* prompt = ask(&connection, question(QStringLiteral("406"), QStringLiteral("first")));
    ask(&connection, question(QStringLiteral("421"), QStringLiteral("second")));
    ask(&connection, question(QStringLiteral("482"), QStringLiteral("third")));

    // Return held down: its first press answers, the repeats do not.
    sendKey(prompt->answerButtons().first(), Qt::Key_Return, false);
    EXPECT_EQ(answered(), QStringList{QStringLiteral("1 first")});
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape})
        sendKey(prompt->answerButtons().first(), key, true);
    EXPECT_EQ(answered(), QStringList{QStringLiteral("1 first")});
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("second"));

    // A double click on "OK": the first click answers, the second lands on the next question's
    // button and does nothing.
    QPushButton* ok = prompt->answerButtons().first();
    const QPoint centre = ok->rect().center();
    ok->click();
    QPushButton* next = prompt->answerButtons().first();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, centre, next->mapToGlobal(centre), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(next, &doubleClick);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, next->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(next, &release);
    EXPECT_EQ(answered(), (QStringList{QStringLiteral("1 first"), QStringLiteral("1 second")}));
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Message")), QStringLiteral("third"));

    // A fresh press answers.
    sendKey(prompt->answerButtons().first(), Qt::Key_Space, false);
    EXPECT_EQ(answered().size(), 3);
}

TEST_F(QRPromptDialogTest, TheNickInputTakesTheTypedNickAndRepeatedSpacesAreText)
{
    QVariantMap nick{{QStringLiteral("Code"), 1007},
                     {QStringLiteral("Title"), QStringLiteral("Enter your nick")},
                     {QStringLiteral("Message"), QString()},
                     {QStringLiteral("Controller"), QStringLiteral("QuorInputFieldSheet")}};
    QRPromptDialog* prompt = ask(&connection, question(QStringLiteral("401"), QStringLiteral("before")));
    ask(&connection, nick);
    EXPECT_FALSE(prompt->inputField()->isVisibleTo(prompt));
    prompt->answerButtons().first()->click();
    ASSERT_TRUE(prompt->inputField()->isVisibleTo(prompt));
    prompt->inputField()->setText(QStringLiteral("fresh"));
    sendKey(prompt->inputField(), Qt::Key_Space, true);
    EXPECT_EQ(prompt->inputField()->text(), QStringLiteral("fresh "));
    prompt->answerButtons().first()->click();
    ASSERT_EQ(replies.answers().size(), 2);
    EXPECT_EQ(replies.answers().last().first, QRPromptDialog::DefaultReturn);
    EXPECT_EQ(replies.answers().last().second.value(QStringLiteral("InputString")), QStringLiteral("fresh "));
    // The question before it carried no text.
    EXPECT_FALSE(replies.answers().first().second.contains(QStringLiteral("InputString")));
}

TEST_F(QRPromptDialogTest, AConnectionThatGoesLeavesItsWindowToNoOne)
{
    auto gone = std::make_unique<IRCConnection>(profile(QStringLiteral("gone")));
    IRCConnection* address = gone.get();
    controller.addContext(address);
    QRPromptDialog* prompt = ask(address, question(QStringLiteral("401"), QStringLiteral("orphan")));
    ask(address, question(QStringLiteral("406"), QStringLiteral("orphan too")));
    controller.removeContext(address);
    gone.reset();
    EXPECT_EQ(QRPromptDialog::openPromptFor(address), nullptr);
    // Its questions can still be read and closed; no answer goes anywhere.
    const QPointer<QRPromptDialog> window(prompt);
    prompt->answerButtons().first()->click();
    prompt->answerButtons().first()->click();
    EXPECT_TRUE(replies.answers().isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
}

// A new attempt of the connection asks again about the certificate whose question is still open:
// it is not asked twice, and the one answer is all the user gives. Another certificate's question
// still waits its turn.
TEST_F(QRPromptDialogTest, TheSameCertificatesQuestionIsAskedOnceWhileItWaits)
{
    const auto trust = [](const QString& fingerprint) {
        return QVariantMap{{QStringLiteral("Code"), IRCConnection::CertificateTrustPrompt},
                           {QStringLiteral("Title"), QStringLiteral("The certificate of irc.test could not be verified")},
                           {QStringLiteral("Message"), fingerprint},
                           {QStringLiteral("DefAnswer"), QStringLiteral("Connect once")},
                           {QStringLiteral("AltAnswer"), QStringLiteral("Always trust")},
                           {QStringLiteral("ThirdAnswer"), QStringLiteral("Cancel")},
                           {QStringLiteral("Fingerprint"), fingerprint}};
    };
    QRPromptDialog* prompt = ask(&connection, trust(QStringLiteral("AA:BB")));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(ask(&connection, trust(QStringLiteral("AA:BB"))), prompt);
    EXPECT_EQ(prompt->waitingCount(), 0);
    EXPECT_EQ(ask(&connection, trust(QStringLiteral("CC:DD"))), prompt);
    EXPECT_EQ(ask(&connection, trust(QStringLiteral("CC:DD"))), prompt);
    EXPECT_EQ(prompt->waitingCount(), 1);

    // (Answered "Connect once": this connection has no attempt of its own to let through.)
    prompt->answerButtons().at(0)->click();
    EXPECT_EQ(prompt->currentSheet().value(QStringLiteral("Fingerprint")), QStringLiteral("CC:DD"));
    prompt->answerButtons().at(0)->click();
    EXPECT_EQ(QRPromptDialog::openPromptFor(&connection), nullptr);
}

// Two connections to one server are asked about its certificate, each in its own window: "Always
// trust" given in one answers the other's question too, also one waiting behind another question
// there. A question about the same certificate from another server is left to the user.
TEST_F(QRPromptDialogTest, AlwaysTrustAnswersTheSameCertificatesQuestionInTheOtherConnectionsWindow)
{
    const auto trust = [](const QString& host) {
        return QVariantMap{{QStringLiteral("Code"), IRCConnection::CertificateTrustPrompt},
                           {QStringLiteral("Title"), QStringLiteral("The certificate of %1 could not be verified").arg(host)},
                           {QStringLiteral("Message"), host},
                           {QStringLiteral("DefAnswer"), QStringLiteral("Connect once")},
                           {QStringLiteral("AltAnswer"), QStringLiteral("Always trust")},
                           {QStringLiteral("ThirdAnswer"), QStringLiteral("Cancel")},
                           {QStringLiteral("Fingerprint"), QStringLiteral("AA:BB")},
                           {QStringLiteral("Host"), host}};
    };
    IRCConnection third{profile(QStringLiteral("quor3"))};
    controller.addContext(&third);
    QRPromptDialog* first = ask(&connection, trust(QStringLiteral("irc.test")));
    QRPromptDialog* second = ask(&other, question(QStringLiteral("433"), QStringLiteral("nick taken")));
    ASSERT_EQ(ask(&other, trust(QStringLiteral("IRC.test"))), second);
    QRPromptDialog* elsewhere = ask(&third, trust(QStringLiteral("irc.other")));
    ASSERT_NE(first, second);
    ASSERT_EQ(second->waitingCount(), 1);

    ASSERT_EQ(first->answerButtons().at(1)->text(), QStringLiteral("Always trust"));
    first->answerButtons().at(1)->click();
    EXPECT_EQ(QRPromptDialog::openPromptFor(&connection), nullptr);
    // The other connection's certificate question is answered; its own question still shows.
    EXPECT_EQ(QRPromptDialog::openPromptFor(&other), second);
    EXPECT_EQ(second->waitingCount(), 0);
    EXPECT_EQ(second->currentSheet().value(QStringLiteral("Code")).toString(), QStringLiteral("433"));
    EXPECT_EQ(other.attributes().value(QStringLiteral("TrustedCertificateSHA256")).toString(), QStringLiteral("AA:BB"));
    EXPECT_EQ(connection.attributes().value(QStringLiteral("TrustedCertificateSHA256")).toString(), QStringLiteral("AA:BB"));
    // Another server's question waits for the user.
    EXPECT_EQ(QRPromptDialog::openPromptFor(&third), elsewhere);
    EXPECT_EQ(elsewhere->currentSheet().value(QStringLiteral("Host")).toString(), QStringLiteral("irc.other"));
    EXPECT_TRUE(third.attributes().value(QStringLiteral("TrustedCertificateSHA256")).toString().isEmpty());
    delete elsewhere;
    controller.removeContext(&third);
}

} // namespace
