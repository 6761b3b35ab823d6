// The crash reporter: the report cut out of a crash log, its window (offscreen) and the mail it
// hands to a recording sendmail, or to a recording xdg-email when there is no sendmail.
#include "QRCrashReport.h"
#include "QRCrashReporter.h"
#include "TestWait.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The older report. It differs from Last in its process number and has no Exception line, so a cut
// that took the wrong one is seen at once.
const QString First = QStringLiteral("Host Name: box\nProcess: quor [10]\nBacktrace of the crashed thread:\n"
                                     "quor(+0x10)\n");
// The empty line at the end belongs to the report: the cut runs up to the thread state heading and
// keeps it.
const QString Last = QStringLiteral("Host Name: box\nProcess: quor [20]\nException: SIGSEGV (11)\n"
                                    "Backtrace of the crashed thread:\nlibquor.so(+0x20)\n\n");
// Its heading marks the end of the report before it. Neither the heading nor the registers may
// appear in what is shown or sent.
const QString Registers = QStringLiteral("x86_64 Thread State:\n  rax: 0x0000000000000000\n\n");

// A program standing in for sendmail or xdg-email: it writes its arguments, one a line, then
// "--" and its input into record.
void writeRecorder(const QString& path, const QString& record)
{
    // The first redirection empties record, so it holds the latest run alone. cat is named by its
    // full path because the fixture leaves nothing but its own bin folder in PATH. The path of
    // record stands in single quotes in the script and so must not contain one.
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                "echo -- >> '%1'\nexec /bin/cat >> '%1'\n")
                     .arg(record)
                     .toUtf8());
    // Closing writes out what QFile still buffers, so the whole script is on disk before it is
    // run.
    script.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A file that is missing reads as empty text, so a mail that was not handed over fails the
// comparison in the test.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Accepts the next modal box and remembers its object name and text.
void answerNextBox(QString* name, QString* text)
{
    // Has to be called before the click that opens the box: the box runs an event loop of its own
    // inside that click, and the timer fires there. name and text must live until then. If no box
    // comes within 10 seconds they stay empty and the caller's checks fail.
    QTimer::singleShot(0, [name, text] {
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *name = box->objectName();
            *text = box->windowTitle() + QStringLiteral(" / ") + box->text();
            // Ends the box's event loop, which lets the click that opened it return.
            box->accept();
        }
    });
}

// Gives each test a folder with a crash log of two reports, a settings file and an empty bin
// folder that is the whole of PATH. A test puts its delivery programs in bin before pressing Send;
// with none there, the reporter finds none through PATH.
class QRCrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The environment belongs to the whole process, so the old value is kept for TearDown to
        // put back for later tests.
        m_savedPath = qgetenv("PATH");
        m_log = m_dir.filePath(QStringLiteral("Quor_1_20.crash"));
        QFile log(m_log);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Two whole reports in one file, as in a log that was added to; the window should show the
        // second.
        log.write((First + Registers + Last + Registers).toUtf8());
        m_settings = std::make_shared<UserDefaults>(m_dir.filePath(QStringLiteral("QuorCrashReporter.plist")));
        QDir(m_dir.path()).mkdir(QStringLiteral("bin"));
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))));
    }

    void TearDown() override { qputenv("PATH", m_savedPath); }

    QString bin(const QString& name) const { return m_dir.filePath(QStringLiteral("bin/") + name); }

    // Names the log directly, so reportCrash() has its report at once. The test that watches the
    // folder builds its own reporter with an empty log path instead.
    std::unique_ptr<QRCrashReporter> makeReporter()
    {
        return std::make_unique<QRCrashReporter>(m_log, m_dir.path(), m_settings,
                                                 QStringLiteral("crashes@quor.test"));
    }

    // Finds a widget by its object name and gives null when there is none of that name and type.
    // The callers use the result unchecked, so a widget renamed in the window has to be renamed
    // here as well.
    template <typename T> T* child(QRCrashReporter& reporter, const char* name)
    {
        return reporter.window()->findChild<T*>(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
    QString m_log;
    std::shared_ptr<UserDefaults> m_settings;
};

} // namespace

TEST(QRCrashReportTest, TheLastReportIsCutFromItsHostNameToItsThreadState)
{
    const QString marker = QStringLiteral("x86_64 Thread State:\n");
    // The last report counts only when it is whole. In First + Registers + Last a complete older
    // report is there, yet the answer is NotAvailable: an old crash must not be passed off as the
    // new one. The heading may name another processor, as the i386 case shows.
    struct Case {
        QString log;
        QString expected;
    } const cases[] = {
        {First + Registers + Last + Registers, Last},
        {Last + QStringLiteral("i386 Thread State:\n eax\n"), Last},
        {QString(), QRCrashReport::NotAvailable},
        {QStringLiteral("garbage\n"), QRCrashReport::NotAvailable},
        {Last, QRCrashReport::NotAvailable},                  // its registers never written
        {Registers, QRCrashReport::NotAvailable},             // no "Host Name:"
        {First + Registers + Last, QRCrashReport::NotAvailable}, // the last marker is the first report's
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRCrashReport::cutLastReport(c.log), c.expected) << c.log.toStdString();
}

TEST(QRCrashReportTest, TheShortDescriptionIsCutTo300CharactersAndTheBodyHasItsParts)
{
    // 300 is the longest text that passes: 301 characters lose one.
    EXPECT_EQ(QRCrashReport::shortDescription(QString(301, u'd')), QString(300, u'd'));
    EXPECT_EQ(QRCrashReport::shortDescription(QStringLiteral("short")), QStringLiteral("short"));
    // A character of two UTF-16 units is not cut in half.
    const QString emoji = QString(299, u'd') + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes units 300 and 301, so a plain cut at 300 would keep its first half. It is
    // dropped whole and 299 remain.
    EXPECT_EQ(QRCrashReport::shortDescription(emoji + QStringLiteral("x")), QString(299, u'd'));
    // The body adds a line end after the log. Last already ends in two, so the mails expected
    // further down have three there.
    EXPECT_EQ(QRCrashReport::mailBody(QStringLiteral("me@x"), QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("log")),
              QStringLiteral("**********\nEmail: me@x\nDescription: d\nExplanation: e\n**********\n\n"
                             "Crash Log Report:\nlog\n"));
}

TEST_F(QRCrashReporterTest, ShowsTheCutReportAndSendsItThroughSendmail)
{
    const QString record = m_dir.filePath(QStringLiteral("sendmail.txt"));
    writeRecorder(bin(QStringLiteral("sendmail")), record);
    // Stored before the reporter is made; the emailField check below expects the window to open
    // with it filled in.
    m_settings->setObject(QStringLiteral("me@example.org"), QString::fromLatin1(QRCrashReporter::EmailAddressKey));
    auto reporter = makeReporter();
    QSignalSpy finished(reporter.get(), &QRCrashReporter::finished);

    ASSERT_TRUE(reporter->reportCrash());
    EXPECT_TRUE(reporter->window()->isVisible());
    // Last and nothing else: neither the older report nor the registers of either.
    EXPECT_EQ(child<QPlainTextEdit>(*reporter, "reportView")->toPlainText(), Last);
    EXPECT_EQ(child<QLineEdit>(*reporter, "emailField")->text(), QStringLiteral("me@example.org"));

    // Typed as a person types: 305 characters, of which the first 300 are sent.
    auto* email = child<QLineEdit>(*reporter, "emailField");
    // The field already holds the stored address; with all of it selected, typing replaces it and
    // does not add to it.
    email->selectAll();
    QTest::keyClicks(email, QStringLiteral("other@example.org"));
    auto* description = child<QLineEdit>(*reporter, "shortDescField");
    QTest::keyClicks(description, QString(300, u's') + QStringLiteral("tail!"));
    // The field itself takes all 305 characters, so the shortening to 300 seen in the mail happens
    // on sending.
    ASSERT_EQ(description->text().size(), 305);
    // A line with a single dot ends the message for a sendmail that is not told otherwise, so it
    // has to arrive with the text after it intact.
    child<QPlainTextEdit>(*reporter, "explaView")->setPlainText(QStringLiteral("Line one\n.\nLine three"));
    child<QPushButton>(*reporter, "sendButton")->click();

    // The record can be read right after the click, which returns once sendmail is done. Before
    // "--" stand the arguments: -t takes the recipient from the To line and -i stops a lone dot
    // from ending the mail. After it comes the mail as it was piped in.
    EXPECT_EQ(readAll(record),
              QStringLiteral("-t\n-i\n--\nTo: crashes@quor.test\nSubject: Quor Crash Reporter - Report\nMIME-Version: 1.0\n"
                             "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
                             "**********\nEmail: other@example.org\nDescription: ")
                  + QString(300, u's')
                  + QStringLiteral("\nExplanation: Line one\n.\nLine three\n**********\n\nCrash Log Report:\n"
                                   "Host Name: box\nProcess: quor [20]\nException: SIGSEGV (11)\n"
                                   "Backtrace of the crashed thread:\nlibquor.so(+0x20)\n\n\n"));
    EXPECT_FALSE(reporter->window()->isVisible());
    EXPECT_EQ(finished.count(), 1);
    // The address is remembered for the next report.
    const UserDefaults reread(m_dir.filePath(QStringLiteral("QuorCrashReporter.plist")));
    // Read through a second UserDefaults on the same file, so the address must have reached the
    // disk and not just the object the reporter holds.
    EXPECT_EQ(reread.stringForKey(QString::fromLatin1(QRCrashReporter::EmailAddressKey)),
              QStringLiteral("other@example.org"));
}

TEST_F(QRCrashReporterTest, ACharacterAtTheLimitOfTheShortDescriptionIsSentWholeOrNotAtAll)
{
    const QString record = m_dir.filePath(QStringLiteral("sendmail.txt"));
    writeRecorder(bin(QStringLiteral("sendmail")), record);
    auto reporter = makeReporter();
    ASSERT_TRUE(reporter->reportCrash());
    // Without an address Send would ask for one and no mail would be written.
    QTest::keyClicks(child<QLineEdit>(*reporter, "emailField"), QStringLiteral("me@example.org"));
    // 299 characters, then one of two UTF-16 units across the limit, typed as an input method
    // hands it over, then more.
    auto* description = child<QLineEdit>(*reporter, "shortDescField");
    QTest::keyClicks(description, QString(299, u'd'));
    // One event carrying both units. QTest::keyClicks sends an event for each unit and would split
    // the character before the reporter sees it.
    QKeyEvent emoji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));
    QApplication::sendEvent(description, &emoji);
    QTest::keyClicks(description, QStringLiteral("xyz"));
    child<QPushButton>(*reporter, "sendButton")->click();

    const QByteArray mail = readAll(record).toUtf8();
    // The next line follows directly on the 299 letters, so neither half of the emoji nor the x
    // after it may fill the last place. Compared as bytes, a broken half would show up as a
    // replacement character.
    const QByteArray line = "\nDescription: " + QByteArray(299, 'd') + "\nExplanation: ";
    EXPECT_TRUE(mail.contains(line)) << mail.toStdString();
}

TEST_F(QRCrashReporterTest, WithoutSendmailTheUsersMailProgramGetsTheMail)
{
    // Changing PATH does not hide a sendmail in these system folders, and one there would be used
    // in place of the xdg-email below.
    if (QFile::exists(QStringLiteral("/usr/sbin/sendmail")) || QFile::exists(QStringLiteral("/usr/lib/sendmail")))
        GTEST_SKIP() << "this machine has a sendmail of its own";
    const QString record = m_dir.filePath(QStringLiteral("xdg-email.txt"));
    writeRecorder(bin(QStringLiteral("xdg-email")), record);
    auto reporter = makeReporter();
    ASSERT_TRUE(reporter->reportCrash());
    child<QLineEdit>(*reporter, "emailField")->setText(QStringLiteral("me@example.org"));
    child<QLineEdit>(*reporter, "shortDescField")->setText(QStringLiteral("crashed on join"));
    child<QPlainTextEdit>(*reporter, "explaView")->setPlainText(QStringLiteral("joined #x"));
    child<QPushButton>(*reporter, "sendButton")->click();

    // Here the mail travels in the arguments, with the address last, and nothing is piped in, so
    // the record ends at "--". Four line ends follow the log: two of its own, one from the body
    // and one that the recorder writes after each argument.
    EXPECT_EQ(readAll(record),
              QStringLiteral("--utf8\n--subject\nQuor Crash Reporter - Report\n--body\n"
                             "**********\nEmail: me@example.org\nDescription: crashed on join\nExplanation: joined #x\n"
                             "**********\n\nCrash Log Report:\nHost Name: box\nProcess: quor [20]\n"
                             "Exception: SIGSEGV (11)\nBacktrace of the crashed thread:\nlibquor.so(+0x20)\n\n\n"
                             "\ncrashes@quor.test\n--\n"));
}

TEST_F(QRCrashReporterTest, NothingIsSentWithoutAnAddressOrWithoutAnyDelivery)
{
    if (QFile::exists(QStringLiteral("/usr/sbin/sendmail")) || QFile::exists(QStringLiteral("/usr/lib/sendmail")))
        GTEST_SKIP() << "this machine has a sendmail of its own";
    // No recorder is written in this test, so bin stays empty, and the settings hold no address,
    // so emailField starts empty.
    auto reporter = makeReporter();
    ASSERT_TRUE(reporter->reportCrash());
    child<QPushButton>(*reporter, "sendButton")->click();
    QMessageBox* sheet = nullptr;
    // This request does not hold up the click, unlike the delivery box further down, so it is
    // looked for afterwards, as a child of the window.
    ASSERT_TRUE(waitUntil([&] {
        sheet = reporter->window()->findChild<QMessageBox*>(QStringLiteral("QuorContactRequired"));
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Contact Information Required"));
    EXPECT_EQ(sheet->text(), QStringLiteral("Please provide your email address to contact you if needed"));
    sheet->accept();
    EXPECT_TRUE(reporter->window()->isVisible());

    // An address, but neither sendmail nor a mail program: the user is told, the window stays.
    child<QLineEdit>(*reporter, "emailField")->setText(QStringLiteral("me@example.org"));
    QString name, text;
    // Queued before the click, because the click does not return until this box is answered.
    answerNextBox(&name, &text);
    child<QPushButton>(*reporter, "sendButton")->click();
    EXPECT_EQ(name, QStringLiteral("QuorDeliveryNotConfigured"));
    EXPECT_EQ(text, QStringLiteral("Unable to send crash report / Delivery class not configured"));
    EXPECT_TRUE(reporter->window()->isVisible());
}

TEST_F(QRCrashReporterTest, WatchingTheFolderOnlyANewOrGrownReportCounts)
{
    // An empty log path makes the reporter look through the folder for itself. The log from SetUp
    // is already there when it is made and so does not count as a new crash.
    QRCrashReporter reporter(QString(), m_dir.path(), m_settings, QStringLiteral("crashes@quor.test"));
    EXPECT_FALSE(reporter.reportCrash()); // the report already there is an old one
    QFile next(m_dir.filePath(QStringLiteral("Quor_2_30.crash")));
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    // The registers have to be there as well: without their heading the report would count as
    // unfinished.
    next.write((First + Registers).toUtf8());
    next.close();
    ASSERT_TRUE(reporter.reportCrash());
    // First is the one report in the new file, so seeing it shows that the new file was read and
    // not the older log, which would give Last.
    EXPECT_EQ(child<QPlainTextEdit>(reporter, "reportView")->toPlainText(), First);
}

TEST_F(QRCrashReporterTest, AFailedDeliveryCanBeTriedAgainOrGivenUp)
{
    // A sendmail that fails the first time and records the second.
    const QString record = m_dir.filePath(QStringLiteral("sendmail.txt"));
    // An empty file that the script makes on its first run; finding it is how the second run knows
    // to succeed.
    const QString tried = m_dir.filePath(QStringLiteral("tried"));
    QFile script(bin(QStringLiteral("sendmail")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The first run writes its reason to standard error and exits with 75, a failure to the caller
    // like any code but 0. Both paths are filled in by one arg call, so a percent sign in the
    // first is not taken for a place to put the second.
    script.write(QStringLiteral("#!/bin/sh\nif [ ! -e '%1' ]; then : > '%1'; echo 'no route' >&2; exit 75; fi\n"
                                "exec /bin/cat > '%2'\n")
                     .arg(tried, record)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    auto reporter = makeReporter();
    ASSERT_TRUE(reporter->reportCrash());
    child<QLineEdit>(*reporter, "emailField")->setText(QStringLiteral("me@example.org"));
    // Filled from inside the click further down, so it has to be declared before the timer that
    // refers to it.
    QStringList seen;
    // The first failure is tried again; the second attempt delivers.
    QTimer::singleShot(0, [&seen] {
        waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves only this lambda when it fails; the size check after the click then stops the
        // test itself.
        ASSERT_TRUE(box);
        seen << box->windowTitle() << box->text();
        // The button is found by its label, so a change of the wording has to be made here too.
        // Pressing it closes the box and starts the second attempt.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Try Again"))
                button->click();
        }
    });
    child<QPushButton>(*reporter, "sendButton")->click();
    // Both attempts are over when the click returns. Two texts mean that one box was answered, and
    // the closed window below that no second failure was left waiting.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0), QStringLiteral("Unable to send crash report"));
    // What sendmail wrote to standard error has to reach the user as part of the message.
    EXPECT_TRUE(seen.at(1).contains(QStringLiteral("no route"))) << seen.at(1).toStdString();
    // Only the second run writes record, so finding the mail there shows that the whole of it was
    // sent again.
    EXPECT_TRUE(readAll(record).contains(QStringLiteral("Subject: Quor Crash Reporter - Report\n")));
    EXPECT_FALSE(reporter->window()->isVisible());
}
