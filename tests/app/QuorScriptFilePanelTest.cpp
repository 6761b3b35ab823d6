// The real program under Xvfb: /parse without a path asks for a script file in an open panel that
// lists ".qrs" files, and runs the chosen file, without parameters ($# is 0, $0 empty).
#include "QuorRun.h"
#include "TestWait.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Whether a message view shows a line holding text.
bool shown(const QuorRun& quor, const QString& text)
{
    for (const ShownView& view : quor.views(text)) {
        if (view.find(text))
            return true;
    }
    return false;
}

TEST(QuorScriptFilePanelTest, ParseWithoutAPathRunsTheScriptChosenInTheOpenPanel)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString script = quor.homeDir() + QStringLiteral("/picked.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%n = 40\n%n += 2\necho the picked script says %n with [$0] and $# parameters\n");
    file.close();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), false}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";

    ASSERT_TRUE(quor.type(QStringLiteral("/parse"), false));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("/parse")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    std::optional<ShownWidget> panel;
    ASSERT_TRUE(waitUntil([&] { return (panel = quor.widgetNamed(QStringLiteral("QuorOpenPanel"))).has_value(); }, 20000))
        << quor.output().toStdString();
    EXPECT_FALSE(quor.output().contains(QStringLiteral("not available")));
    // Nothing runs before the pick.
    EXPECT_FALSE(shown(quor, QStringLiteral("the picked script says")));
    // It lists script files.
    EXPECT_TRUE(quor.widget(QStringLiteral("QComboBox"), QStringLiteral("Quor scripts (*.qrs)")).has_value());
    // The panel given the keyboard, as the user's click on it would.
    ASSERT_TRUE(quor.type(script, false, QuorWindow::withId(panel->windowId)));
    ASSERT_TRUE(quor.waitForFocusedText(script));
    quor.screenshot(QStringLiteral("parse-open-panel"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), QuorWindow::withId(panel->windowId)));
    EXPECT_TRUE(waitUntil([&] { return shown(quor, QStringLiteral("the picked script says 42 with [] and 0 parameters")); }, 20000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !quor.widgetNamed(QStringLiteral("QuorOpenPanel")).has_value(); }, 20000));
}

} // namespace
