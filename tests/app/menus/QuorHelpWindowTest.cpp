// The real program under Xvfb: F1 and Help > Quor Help open the introduction to the script
// language that ships in the tree's Resources, at its anchor "introduction", through the
// desktop's opener (a stand-in that writes down the address).
#include "DesktopOpenerStandIn.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(QuorHelpWindowTest, F1AndTheHelpMenuOpenTheShippedScriptIntroductionAtItsAnchor)
{
    DesktopOpenerStandIn opener;
    ASSERT_TRUE(opener.isValid());
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), false}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();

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

} // namespace
