// The real program under Xvfb and openbox puts its main window on the screen before the rest of
// its launch (the plug-ins, the user's scripts, the start-up script, "OnQuorStartup", the automatic
// connections): what the user types into its input line as soon as it shows, while a script of the
// user's takes its time to load, reaches the line and is still there once the launch is done.
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(QuorLaunchTest, TheWindowIsUpWhileAScriptLoadsAndKeepsWhatIsTypedMeanwhile)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why) || !quor.startWindowManager(&why))
        GTEST_SKIP() << why.toStdString();
    // A script whose load handler takes four seconds of the clock (within the scripts' limit).
    const QDir scripts(quor.dataDir() + QStringLiteral("/Scripts"));
    ASSERT_TRUE(QDir().mkpath(scripts.path()));
    QFile script(scripts.filePath(QStringLiteral("slow.js")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("function load() { var end = Date.now() + 4000; while (Date.now() < end) {} return 0 }\n");
    script.close();

    ASSERT_TRUE(quor.startShown({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << quor.output().toStdString();
    const std::optional<ShownWidget> field = quor.focusedField();
    ASSERT_TRUE(field.has_value()) << "the input line does not have the keyboard";
    // The keys wait while the script loads, then reach the input line (type() checks that).
    ASSERT_TRUE(quor.type(QStringLiteral("typed early"), false));
    ASSERT_TRUE(waitUntil([&] { return quor.launchState() == QLatin1String("done"); }, 120000))
        << quor.output().toStdString();
    const std::optional<ShownWidget> after = quor.focusedField();
    ASSERT_TRUE(after.has_value()) << "the input line lost the keyboard at the end of the launch";
    EXPECT_EQ(after->className, field->className);
    EXPECT_EQ(after->text, QStringLiteral("typed early"));
    EXPECT_FALSE(quor.output().contains(QStringLiteral("User scripts cannot be run"))) << quor.output().toStdString();
}

} // namespace
