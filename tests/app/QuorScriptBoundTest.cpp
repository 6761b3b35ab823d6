// The real program under Xvfb with an endless loop typed in the script language: the window goes
// on answering (the probe, a key typed into the input line), the loop stops with an error line,
// and SIGTERM in the middle of a loop quits at once, with status 0.
#include "QuorRun.h"
#include "TestWait.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

// Whether a message view shows a line holding text.
bool viewShows(const QuorRun& quor, const QString& text)
{
    for (const ShownView& view : quor.views(text)) {
        if (view.find(text))
            return true;
    }
    return false;
}

class QuorScriptBoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), false}}));
        ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
        ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    }

    // Types a line into the input line and sends it.
    void typeLine(const QString& line)
    {
        ASSERT_TRUE(quor.type(line, false));
        ASSERT_TRUE(quor.waitForFocusedText(line));
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    }

    QuorRun quor;
};

TEST_F(QuorScriptBoundTest, AnEndlessLoopStopsWithAnErrorLineWhileTheWindowAnswers)
{
    typeLine(QStringLiteral("/echo looping; while (1) { %i++ }"));
    if (HasFatalFailure())
        return;
    // The line the loop's script showed before looping reaches the view while it loops.
    ASSERT_TRUE(waitUntil([&] { return viewShows(quor, QStringLiteral("looping")); }))
        << quor.output().toStdString();
    // The window takes keys and answers the probe.
    ASSERT_TRUE(quor.type(QStringLiteral("typed meanwhile"), false));
    EXPECT_TRUE(quor.waitForFocusedText(QStringLiteral("typed meanwhile")));
    EXPECT_FALSE(quor.views().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return viewShows(quor, QStringLiteral("The script was stopped: it ran longer than 5 s")); }))
        << quor.output().toStdString();
    // What was typed meanwhile is still there.
    EXPECT_TRUE(quor.waitForFocusedText(QStringLiteral("typed meanwhile")));
}

TEST_F(QuorScriptBoundTest, SigtermInTheMiddleOfALoopQuits)
{
    typeLine(QStringLiteral("/echo looping; while (1) { %i++ }"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return viewShows(quor, QStringLiteral("looping")); }))
        << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(60000), 0) << quor.output().toStdString();
}

} // namespace
