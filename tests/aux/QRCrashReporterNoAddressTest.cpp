// The crash reporter's window (offscreen) without a real address to send reports to: it offers no
// Send that would mail into nowhere, and the report, with the user's words, can be saved to a file
// or copied to be sent by hand. With a real address Send is there beside them.
#include "QRCrashReport.h"
#include "QRCrashReporter.h"
#include "TestWait.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString CutReport = QStringLiteral("Host Name: box\nProcess: quor [20]\nException: SIGSEGV (11)\n"
                                      "Backtrace of the crashed thread:\nlibquor.so(+0x20)\n\n");
const QString ThreadState = QStringLiteral("x86_64 Thread State:\n  rax: 0x0000000000000000\n\n");

class QRCrashReporterNoAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("Quor_1_20.crash"));
        QFile log(m_log);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write((CutReport + ThreadState).toUtf8());
        m_settings = std::make_shared<UserDefaults>(m_dir.filePath(QStringLiteral("QuorCrashReporter.plist")));
    }

    std::unique_ptr<QRCrashReporter> shownReporter(const QString& address)
    {
        auto reporter = std::make_unique<QRCrashReporter>(m_log, m_dir.path(), m_settings, address);
        EXPECT_TRUE(reporter->reportCrash());
        reporter->window()->findChild<QLineEdit*>(QStringLiteral("emailField"))->setText(QStringLiteral("me@example.org"));
        reporter->window()->findChild<QLineEdit*>(QStringLiteral("shortDescField"))->setText(QStringLiteral("joining"));
        reporter->window()->findChild<QPlainTextEdit*>(QStringLiteral("explaView"))
            ->setPlainText(QStringLiteral("It quit as I joined #quor."));
        return reporter;
    }

    static QPushButton* button(QRCrashReporter& reporter, const char* name)
    {
        return reporter.window()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // What the user sends by hand: the same text the mail would carry.
    static QString expectedReport()
    {
        return QRCrashReport::mailBody(QStringLiteral("me@example.org"), QStringLiteral("joining"),
                                       QStringLiteral("It quit as I joined #quor."), CutReport);
    }

    QTemporaryDir m_dir;
    QString m_log;
    std::shared_ptr<UserDefaults> m_settings;
};

} // namespace

TEST_F(QRCrashReporterNoAddressTest, SendIsOfferedOnlyWithARealAddress)
{
    const struct {
        const char* address;
        bool canSend;
    } cases[] = {
        {"crash-reports@quor.invalid", false}, // what the reporter is given without a setting
        {"bugs@QUOR.INVALID", false},
        {"", false},
        {"nobody", false},
        {"@example.org", false},
        {"crashes@quor.test", true},
        {"bugs@example.org", true},
    };
    for (const auto& c : cases) {
        auto reporter = shownReporter(QString::fromLatin1(c.address));
        QPushButton* send = button(*reporter, "sendButton");
        EXPECT_EQ(send != nullptr && send->isVisible(), c.canSend) << c.address;
        // Saving and copying are there either way.
        EXPECT_TRUE(button(*reporter, "saveButton") && button(*reporter, "saveButton")->isVisible()) << c.address;
        EXPECT_TRUE(button(*reporter, "copyButton") && button(*reporter, "copyButton")->isVisible()) << c.address;
        // The window does not claim the report goes anywhere it cannot.
        const QString intro = reporter->window()->findChild<QLabel*>(QStringLiteral("introLabel"))->text();
        EXPECT_EQ(intro.contains(QStringLiteral("cannot be sent from here")), !c.canSend) << intro.toStdString();
        if (c.canSend)
            EXPECT_TRUE(intro.contains(QString::fromLatin1(c.address))) << intro.toStdString();
    }
}

TEST_F(QRCrashReporterNoAddressTest, TheReportIsCopiedWithTheUsersWords)
{
    auto reporter = shownReporter(QString::fromLatin1(QRCrashReporter::DefaultSupportAddress));
    QApplication::clipboard()->clear();
    button(*reporter, "copyButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), expectedReport());
    EXPECT_TRUE(reporter->window()->isVisible());
}

TEST_F(QRCrashReporterNoAddressTest, TheReportIsSavedToTheFileChosen)
{
    auto reporter = shownReporter(QString::fromLatin1(QRCrashReporter::DefaultSupportAddress));
    button(*reporter, "saveButton")->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = reporter->window()->findChild<QFileDialog*>(QStringLiteral("QuorSaveReportPanel"));
        return panel && panel->isVisible();
    }));
    // It proposes a name after the crash log, in the home folder.
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), QStringLiteral("Quor_1_20.txt"));
    const QString path = m_dir.filePath(QStringLiteral("report for the developers.txt"));
    panel->selectFile(path);
    static_cast<QDialog*>(panel)->accept(); // (the panel's own accept is protected)
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), expectedReport());
    // Saving sends nothing and ends nothing: the window stays for a copy too.
    EXPECT_TRUE(reporter->window()->isVisible());
}
