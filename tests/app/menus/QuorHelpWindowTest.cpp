// The real program under Xvfb: F1 and Help > Quor Help open the introduction to the script
// language that ships in the tree's Resources, at its anchor "introduction", through the
// desktop's opener (a stand-in that writes down the address).
#include "DesktopOpenerStandIn.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Starts quor on a display of its own with the drawer hidden; skipped where there is no display.
void startWithoutTheDrawer(QuorRun& quor)
{
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), false}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
}

TEST(QuorHelpWindowTest, F1AndTheHelpMenuOpenTheShippedScriptIntroductionAtItsAnchor)
{
    DesktopOpenerStandIn opener;
    ASSERT_TRUE(opener.isValid());
    QuorRun quor;
    startWithoutTheDrawer(quor);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
        return;

    const QString page = QDir::cleanPath(QFileInfo(QuorRun::binary()).absolutePath()
                                         + QStringLiteral("/../Resources/Help/script.htm"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("F1"), QuorWindow::main()));
    ASSERT_TRUE(waitUntil([&] { return opener.opened().size() == 1; }, 20000)) << quor.output().toStdString();
    const QUrl url(opener.opened().constFirst());
    EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), page);
    EXPECT_EQ(url.fragment(), QStringLiteral("introduction"));
    EXPECT_FALSE(quor.output().contains(QStringLiteral("not available")));

    // The page is there and holds the anchor and the parts of the language it introduces.
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* anchor : {"introduction", "statements", "variables", "aliases", "events", "timers", "examples"})
        EXPECT_TRUE(text.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(anchor)))) << anchor;

    // The menu item opens the same page.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+h"), [&] { return quor.shownMenuItem(QStringLiteral("Quor Help")).has_value(); },
                              QuorWindow::main()))
        << "the Help menu did not open";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("h")));
    ASSERT_TRUE(waitUntil([&] { return opener.opened().size() == 2; }, 20000)) << quor.output().toStdString();
    EXPECT_EQ(opener.opened().at(1), opener.opened().at(0));
}

// On a machine without a browser the desktop's opener runs but can open nothing: F1 says so in an
// alert instead of doing nothing. (The real xdg-open, no stand-in: skipped where a browser is.)
TEST(QuorHelpWindowTest, F1WithoutABrowserSaysSo)
{
    // The browsers xdg-open tries on a display without a desktop of its own.
    for (const char* browser : {"x-www-browser", "firefox", "iceweasel", "seamonkey", "mozilla", "epiphany", "konqueror",
                                "chromium", "chromium-browser", "google-chrome", "www-browser", "links2", "elinks",
                                "links", "lynx", "w3m"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(browser)).isEmpty())
            GTEST_SKIP() << "this machine has a browser: " << browser;
    }
    QProcess mime;
    mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (mime.waitForFinished(10000) && !mime.readAllStandardOutput().trimmed().isEmpty())
        GTEST_SKIP() << "this machine has a program for web pages";

    QuorRun quor;
    startWithoutTheDrawer(quor);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
        return;

    const auto said = [&] {
        for (const ShownWidget& widget : quor.widgets())
            if (widget.text.contains(QStringLiteral("No browser could open the help page")))
                return true;
        return false;
    };
    // F1 is a shortcut: pressed until its alert shows.
    EXPECT_TRUE(quor.keyUntil(QStringLiteral("F1"), said, QuorWindow::main()));
    quor.screenshot(QStringLiteral("help-without-browser"));
}

} // namespace
