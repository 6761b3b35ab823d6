// The preferences window in the real program under Xvfb, against ngircd and irssi: every page is
// visited (a screenshot of each goes to the test output folder), a spam word added on the
// Antispam page filters irssi's private message at once, and a larger channel font chosen on the
// Text page shows in the channel view without a restart.
#include "QuorPeersFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Works the preferences window by mouse and keyboard and checks the effect outside it: in log
// files, stored preferences and the height of a channel line. Ctrl+comma opens the overview, a
// button there leads to a page, and Show All leads back, which also stores what was edited. Page
// changes are confirmed by the window's title before the next click, since a click alone proves
// nothing. The table below feeds the tour of the pages, and the other two tests change one setting
// each while irssi supplies the messages that show its effect.
struct Page {
    const char* overview;   // the overview button's title ("&&" shows one "&")
    const char* title;      // the window's title while the page is shown
    const char* widget;     // a widget class only that page shows (empty: none checked)
    const char* text;       // and its text
};

// The two names can differ in more than the ampersand, as in "User info" and "User Info", so
// neither can be derived from the other. An empty text beside a widget class selects the check for
// the "is not installed" note, and an empty class leaves just the screenshot.
const Page Pages[] = {
    {"Interface", "Interface", "QCheckBox", "Hide the channel list"},
    {"Colors", "Colors", "QLabel", "Nicks"},
    {"Text", "Text", "QCheckBox", "Remove colours"},
    {"Sounds", "Sounds", "QCheckBox", "Play sounds"},
    {"Connection", "Connection", "QCheckBox", "Reconnect when a connection is lost"},
    {"Messages", "Messages", "QCheckBox", "Wallops"},
    {"User info", "User Info", "QLabel", "Nickname:"},
    {"Ident", "Ident", "QLabel", ""},
    {"CTCP && DCC", "CTCP & DCC", "QCheckBox", "Ignore CTCP requests"},
    {"Logs", "Logs", "QCheckBox", "Keep logs"},
    {"Plugins", "PlugIns", "", ""},
    {"Audio && Video", "Audio & Video", "QLabel", ""},
    {"Flood", "Flood", "QCheckBox", "Protect against floods"},
    {"Antispam", "Antispam", "QCheckBox", "Check private messages for spam words"},
};

// Helpers for moving about the window. They return bool instead of asserting, so the calling test
// decides whether a failure ends it.
class QuorPreferencesPeersTest : public QuorPeersFixture {
protected:
    // Clicks the first shown widget of that class and text.
    bool clickOn(const QString& className, const QString& text) const
    {
        std::optional<ShownWidget> found;
        // The wait's own result can be dropped because found stays empty on a timeout.
        waitUntil([&] {
            found = quor.widget(className, text);
            return found.has_value();
        });
        if (!found)
            return false;
        // True from this method means that a widget was found and a click sent to its centre, not
        // that the click had an effect. Callers wait for the effect themselves.
        quor.click(found->rect.center());
        return true;
    }
    bool showAll() const
    {
        // The title is waited for only if the button was found. Success means the overview is
        // back, where the page buttons can be clicked again.
        return clickOn(QStringLiteral("QToolButton"), QStringLiteral("Show All")) &&
               windowShown(QStringLiteral("Show All"));
    }
    bool openPreferences() const
    {
        // The overview carries the title "Show All", so that title tells that the window has
        // opened.
        quor.key(QStringLiteral("ctrl+comma"));
        return windowShown(QStringLiteral("Show All"));
    }
    // Every log file's text.
    QString logs() const
    {
        // Read afresh at each call, so it can be polled while quor is writing. The order of the
        // files is not fixed, so callers should look for text within one line and not rely on
        // order between files.
        QString all;
        QDirIterator files(quor.logsDir(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
};

} // namespace

TEST_F(QuorPreferencesPeersTest, EveryPageOfTheWindowIsShown)
{
    startWithDrawer();
    // A fatal assertion inside a helper leaves only that helper, so the test has to check and
    // return by itself.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPreferences()) << quor.output().toStdString();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-ShowAll")).isEmpty());
    for (const Page& page : Pages) {
        SCOPED_TRACE(page.title);
        ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QString::fromUtf8(page.overview)));
        ASSERT_TRUE(windowShown(QString::fromUtf8(page.title)));
        // Makes a plain file name from the button's title: "CTCP && DCC" becomes "CTCPDCC" and
        // "User info" becomes "Userinfo".
        const QString name = QString::fromUtf8(page.overview).remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
        if (QByteArray(page.widget).isEmpty()) {
            EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-") + name).isEmpty());
        } else if (QByteArray(page.text).isEmpty()) {
            // A page whose bundle is not installed says so.
            EXPECT_TRUE(waitUntil([&] {
                for (const ShownWidget& widget : quor.widgets())
                    if (widget.name == QLatin1String("loadingNote") && widget.text.contains(QStringLiteral("is not installed")))
                        return true;
                return false;
            }));
            EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-") + name).isEmpty());
        } else {
            // The title can change before the content is there, so the page's own widget is
            // awaited before the screenshot is taken.
            EXPECT_TRUE(waitUntil([&] {
                return quor.widget(QString::fromLatin1(page.widget), QString::fromUtf8(page.text)).has_value();
            }));
            EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-") + name).isEmpty());
        }
        // The next page's button is on the overview. A failure here is fatal because the remaining
        // clicks would find nothing to press.
        ASSERT_TRUE(showAll());
    }
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorPreferencesPeersTest, ASpamWordAddedOnTheAntispamPageFiltersAPrivateMessage)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPreferences()) << quor.output().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Antispam")));
    ASSERT_TRUE(windowShown(QStringLiteral("Antispam")));
    ASSERT_TRUE(clickOn(QStringLiteral("QCheckBox"), QStringLiteral("Check private messages for spam words")));
    // The click on the check box takes effect in the program's own time, so Add is pressed only
    // once it is enabled.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> add = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Add"));
        return add && add->enabled;
    }));
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Add")));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("<word>")));
    // The new row opens for editing with "<word>" in it. Selecting everything makes the typed word
    // replace that text instead of being added to it.
    quor.key(QStringLiteral("ctrl+a"));
    quor.type(QStringLiteral("cheapwatch"));
    EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-antispam-word")).isEmpty());
    // Leaving the page stores it.
    ASSERT_TRUE(showAll());

    // The order matters: both messages travel over the same connection, so once the clean one is
    // in the logs, the spam one sent before it has already been handled. Its absence then means it
    // was filtered, not that it is late.
    irssi->type(QStringLiteral("/msg quor buy a cheapwatch today"));
    irssi->type(QStringLiteral("/msg quor a clean hello"));
    ASSERT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("a clean hello")); }, 20000))
        << logs().toStdString();
    // The console's log says what was caught (its file may be written a moment after the query's).
    EXPECT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("Spam privmsg from irssi")); }, 20000))
        << logs().toStdString();
    const QString all = logs();
    // Looks for the message as a line said by irssi, in either of two layouts, so that the notice
    // about the catch does not count as the message being shown.
    EXPECT_FALSE(all.contains(QStringLiteral("<irssi> buy a cheapwatch")) ||
                 all.contains(QStringLiteral("irssi: buy a cheapwatch")))
        << all.toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    // The word reached its file and the box the preferences.
    QFile words(quor.dataDir() + QStringLiteral("/AntiSpamWords.plist"));
    // Read after the exit, when the program has finished writing its files.
    ASSERT_TRUE(words.open(QIODevice::ReadOnly));
    EXPECT_TRUE(words.readAll().contains("cheapwatch"));
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("AntiSpamOnPrivmsg")), QVariant(true));
}

TEST_F(QuorPreferencesPeersTest, ALargerChannelFontShowsWithoutARestart)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    irssi->type(QStringLiteral("/msg #quor a line to measure"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("a line to measure")));
    // Gives -1 while the line is not in the view, which the check below tells apart from a real
    // height.
    const auto lineHeight = [&] {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("a line to measure"));
        const ShownViewLine* line = view ? view->find(QStringLiteral("a line to measure")) : nullptr;
        return line ? line->rect.height() : -1;
    };
    const int before = lineHeight();
    // Fatal, because with a height of zero or less nearly any later line would pass the comparison
    // at the end.
    ASSERT_GT(before, 0);
    ASSERT_TRUE(openPreferences()) << quor.output().toStdString();
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Text")));
    ASSERT_TRUE(windowShown(QStringLiteral("Text")));
    ASSERT_TRUE(clickOn(QStringLiteral("QSpinBox"), QString()));
    // Selects the old size so that 30 replaces it. Otherwise the digits would join those already
    // in the box.
    quor.key(QStringLiteral("ctrl+a"));
    quor.type(QStringLiteral("30"), false);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-text-font")).isEmpty());
    ASSERT_TRUE(showAll());
    // The next line comes in the larger font.
    irssi->type(QStringLiteral("/msg #quor a line after the change"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("a line after the change")));
    // Looks the view up again at each call, so polling follows the line as it is laid out.
    const auto heightOf = [&](const QString& text) {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), text);
        const ShownViewLine* line = view ? view->find(text) : nullptr;
        return line ? line->rect.height() : -1;
    };
    // Requires more than one and a half times the old height, in whole numbers: from 17 the limit
    // is 51 / 2 = 25, so 26 is the least that passes. A small shift in layout is therefore not
    // taken for the new font.
    EXPECT_TRUE(waitUntil([&] { return heightOf(QStringLiteral("a line after the change")) > before * 3 / 2; }))
        << before << " " << heightOf(QStringLiteral("a line after the change"));
    EXPECT_FALSE(quor.screenshot(QStringLiteral("preferences-text-font-applied")).isEmpty());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
