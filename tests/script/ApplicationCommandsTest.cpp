// ACTIVATE, BEEP, CLEAR, EMAIL, HISTORY and OPENURL through a fake of the window services; EMAIL
// hands its message to a "sendmail" found on the PATH (a recorder the test writes).
#include "QRScriptAppServices.h"
#include "ApplicationCommands.h"
#include "QuorConnectionController.h"
#include "ScriptTestSupport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs application commands as script lines and checks both the warnings they show and the calls
// that reach the window services. The fake keeps the contexts and addresses it is given in call
// order, and holds the input history as a plain list that a test fills beforehand. The fixture
// installs it as the shared services for the length of one test and adds a context named notes,
// whose id the commands can refer to. EMAIL passes the fake by, so its test changes the PATH of
// the whole process instead.
class FakeApp : public QRScriptAppServices {
public:
    void selectContext(QRContext* context) override { selected.append(context); }
    void clearContext(QRContext* context) override { cleared.append(context); }
    QStringList inputHistory() override { return history; }
    void clearInputHistory() override { history.clear(); }
    bool openURL(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QRContext*> selected;
    QList<QRContext*> cleared;
    QStringList history;
    QList<QUrl> opened;
};

class ApplicationCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        QRScriptAppServices::setShared(&app);
        notes = QuorConnectionController::sharedConnectionController()->addRawContextWithName(QStringLiteral("notes"));
    }
    void TearDown() override
    {
        // The context is registered with a shared controller and would otherwise stay there for
        // later tests.
        QuorConnectionController::sharedConnectionController()->removeContext(notes);
        // The fake dies with the fixture, so the shared pointer is cleared first.
        QRScriptAppServices::setShared(nullptr);
        ScriptTest::TearDown();
    }
    static QString warning(const char* command, const char* text)
    {
        // Both values go into one call of arg, so a "%1" inside the first would not be filled in
        // by the second.
        return QStringLiteral("[parser warning in '%1'] : %2").arg(QLatin1String(command), QLatin1String(text));
    }
    // A new fixture is made for each test, so the records start empty.
    FakeApp app;
    QRContext* notes = nullptr;
};

TEST_F(ApplicationCommandsTest, ActivateSelectsAKnownContext)
{
    EXPECT_TRUE(run(QStringLiteral("activate %1").arg(notes->stringContextID())).isEmpty());
    EXPECT_EQ(app.selected, QList<QRContext*>{notes});
    // An unknown id and a missing one give the same warning, and the first does not keep the
    // second line from running.
    EXPECT_EQ(run(QStringLiteral("activate 99999\nactivate")),
              (QStringList{warning("activate", "Invalid context id"), warning("activate", "Invalid context id")}));
    // The switch -q silences the warning; the context is still not selected, as the unchanged
    // count shows.
    EXPECT_TRUE(run(QStringLiteral("activate -q 99999")).isEmpty());
    EXPECT_EQ(app.selected.size(), 1);
}

TEST_F(ApplicationCommandsTest, ClearEmptiesAContextOrTheHistoryOnly)
{
    app.history = {QStringLiteral("one")};
    EXPECT_TRUE(run(QStringLiteral("clear -h")).isEmpty());
    EXPECT_TRUE(app.history.isEmpty());
    EXPECT_TRUE(app.cleared.isEmpty());

    EXPECT_TRUE(run(QStringLiteral("clear %1").arg(notes->stringContextID())).isEmpty());
    EXPECT_TRUE(run(QStringLiteral("clear"), notes).isEmpty());
    EXPECT_TRUE(run(QStringLiteral("clear")).isEmpty());
    // One entry for each way to choose: by id, by the context the script runs in, and null when
    // there is neither.
    EXPECT_EQ(app.cleared, (QList<QRContext*>{notes, notes, nullptr}));
    EXPECT_EQ(run(QStringLiteral("clear 99999")), QStringList{warning("clear", "Invalid irc connection")});
    EXPECT_EQ(app.cleared.size(), 3);
}

TEST_F(ApplicationCommandsTest, HistoryListsOrShowsOneEntry)
{
    // Only the line after the heading is compared.
    EXPECT_EQ(run(QStringLiteral("history")).mid(1, 1), QStringList{QStringLiteral("the commands history is empty")});
    // The upper bound is the number of entries less one, so an empty history gives -1 and even 0
    // is out of range.
    EXPECT_EQ(run(QStringLiteral("history 0")), QStringList{QStringLiteral("Number of entry must be between 0 and -1")});
    app.history = {QStringLiteral("/join #quor"), QStringLiteral("hello \x02there\x02")};
    const QStringList listed = run(QStringLiteral("history"));
    // A heading, two entries and a closing line. The \x02 characters must come through unchanged.
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0], QStringLiteral("####  Command").leftJustified(72));
    EXPECT_EQ(listed[1], QStringLiteral("0000  /join #quor"));
    EXPECT_EQ(listed[2], QStringLiteral("0001  hello \x02there\x02"));
    EXPECT_EQ(listed[3], QStringLiteral("End of commands history list").leftJustified(72));
    // A single entry is numbered with two digits, while the list above uses four.
    EXPECT_EQ(run(QStringLiteral("history 1")), QStringList{QStringLiteral("01: hello \x02there\x02")});
    EXPECT_EQ(run(QStringLiteral("history 2")), QStringList{QStringLiteral("Number of entry must be between 0 and 1")});
    // A word that is not a number shows nothing, not even a warning.
    EXPECT_TRUE(run(QStringLiteral("history one")).isEmpty());
}

TEST_F(ApplicationCommandsTest, OpenUrlOpensValidAddressesOnly)
{
    // The last three lines, with no address, a text with blanks and a broken host, are dropped
    // without a warning and do not stop the script.
    EXPECT_TRUE(run(QStringLiteral("openurl https://example.org/a?b=c\nopenurl\nopenurl not a url\nopenurl http://[bad")).isEmpty());
    EXPECT_EQ(app.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=c"))});
}

TEST_F(ApplicationCommandsTest, EmailGoesToTheMailDeliveryProgram)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString received = bin.filePath(QStringLiteral("received"));
    QFile sendmail(bin.filePath(QStringLiteral("sendmail")));
    ASSERT_TRUE(sendmail.open(QIODevice::WriteOnly));
    // The recorder writes its arguments to one file and its standard input, which is the message,
    // to another.
    sendmail.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.args'\ncat > '%1'\n").arg(received).toUtf8());
    sendmail.close();
    sendmail.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front, so the recorder is found before an installed sendmail; the old entries stay
    // because the recorder itself needs cat.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    // The first word is the recipient, the quoted one the subject, and the rest is the body, comma
    // included. The files are read right afterwards, so the command must not return before the
    // program has ended.
    EXPECT_EQ(run(QStringLiteral("email bob@example.org \"Hi there\" the body, with words"), notes),
              QStringList{QStringLiteral("Mail to bob@example.org delivered")});
    QFile mail(received);
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(mail.readAll()),
              QStringLiteral("To: bob@example.org\nSubject: Hi there\nContent-Type: text/plain; charset=UTF-8\n\n"
                             "the body, with words\n"));
    QFile args(received + QStringLiteral(".args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // With -t sendmail takes the recipients from the headers, so no address appears among the
    // arguments; -i keeps a line with a single dot from ending the message.
    EXPECT_EQ(args.readAll(), QByteArray("-t -i\n"));

    // A line break in a header field would add headers of the script's choosing.
    EXPECT_EQ(run(QStringLiteral("email \"bob@example.org$lf()Bcc: all@example.org\" s b")),
              QStringList{warning("email", "Mail not delivered!!")});
    EXPECT_EQ(run(QStringLiteral("email")), QStringList{warning("email", "Missing recipient")});

    // Without a mail delivery program the user is told so.
    qputenv("PATH", QFile::encodeName(bin.filePath(QStringLiteral("empty"))));
    // Where a program is still found with this PATH, the check is left out.
    if (ApplicationCommands::mailDeliveryProgram().isEmpty()) {
        EXPECT_EQ(run(QStringLiteral("email bob@example.org s b")), QStringList{warning("email", "Delivery class not configured!!")});
    }
    // The environment is shared by the whole process, so later tests need the old value back.
    qputenv("PATH", path);
}

} // namespace
