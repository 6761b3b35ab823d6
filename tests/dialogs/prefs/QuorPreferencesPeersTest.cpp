// The preferences window in the real program under Xvfb, against ngircd and irssi: every page is
// visited (a screenshot of each goes to the test output folder; dunst serves desktop
// notifications on a session bus of the program's own, so that the notification plug-in loads and
// its settings show on the Plugins page), a spam word added on the
// Antispam page filters irssi's private message at once, "*.zip" ticked on the CTCP & DCC page
// refuses irssi's DCC SEND of a .zip, a larger channel font chosen on the Text page shows in the
// channel view without a restart, and with one pane bundle missing its page says so while the
// others work.
#include "DBusPeer.h"
#include "NotificationPeer.h"
#include "QuorPeersFixture.h"
#include "RequirePeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Page {
    const char* overview;   // the overview button's title ("&&" shows one "&")
    const char* title;      // the window's title while the page is shown
    const char* widget;     // a widget class only that page shows (empty: none checked)
    const char* text;       // and its text
};

const Page Pages[] = {
    {"Interface", "Interface", "QCheckBox", "Hide the channel list"},
    {"Colors", "Colors", "QLabel", "Nicks"},
    {"Text", "Text", "QCheckBox", "Remove colours"},
    {"Sounds", "Sounds", "QCheckBox", "Play sounds"},
    {"Connection", "Connection", "QCheckBox", "Reconnect when a connection is lost"},
    {"Messages", "Messages", "QCheckBox", "Wallops"},
    {"User info", "User Info", "QLabel", "Nickname:"},
    {"Ident", "Ident", "QCheckBox", "Answer ident queries (port 113)"},
    {"CTCP && DCC", "CTCP & DCC", "QCheckBox", "Ignore CTCP requests"},
    {"Logs", "Logs", "QCheckBox", "Keep logs"},
    {"Plugins", "PlugIns", "QCheckBox", "Private notices"},
    {"Audio && Video", "Audio & Video", "QLabel", "Input level:"},
    {"Flood", "Flood", "QCheckBox", "Protect against floods"},
    {"Antispam", "Antispam", "QCheckBox", "Check private messages for spam words"},
};

class QuorPreferencesPeersTest : public QuorPeersFixture {
protected:
    // Clicks the first shown widget of that class and text, once: a page's button, Show All, a
    // check box and Add each change what stands under the pointer or turn something on and off.
    testing::AssertionResult clickOn(const QString& className, const QString& text) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            found = quor.widget(className, text);
            return found.has_value();
        });
        if (!found)
            return testing::AssertionFailure() << "no " << className.toStdString() << " \"" << text.toStdString()
                                               << "\" is shown\n" << quor.describe().toStdString();
        return quor.clickOnce(*found);
    }
    testing::AssertionResult showAll() const
    {
        if (testing::AssertionResult clicked = clickOn(QStringLiteral("QToolButton"), QStringLiteral("Show All")); !clicked)
            return clicked;
        if (windowShown(QStringLiteral("Show All")))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the overview did not come back\n" << quor.describe().toStdString();
    }
    // Ctrl+, only brings up the window when it is open: pressed until the window shows.
    testing::AssertionResult openPreferences() const
    {
        return quor.keyUntil(QStringLiteral("ctrl+comma"), [&] {
            return quor.shownWindow(QuorWindow::titled(QStringLiteral("Show All"))).has_value();
        }, QuorWindow::main(), 90000);
    }
    // The place of the check box of the row of the table named table whose cell shows text, when
    // it lies inside area; null otherwise.
    std::optional<QRect> rowBoxIn(const QString& table, const QString& text, const QRect& area) const
    {
        for (const ShownItems& items : quor.itemViews()) {
            const ShownRow* row = items.name == table ? items.find(text) : nullptr;
            if (!row)
                continue;
            for (const QRect& box : row->checkBoxes) {
                if (!box.isNull() && area.contains(box))
                    return box;
            }
        }
        return std::nullopt;
    }
    // Where the row's cell stands now (null while it is not shown).
    QRect rowCell(const QString& table, const QString& text) const
    {
        for (const ShownItems& items : quor.itemViews()) {
            if (items.name == table && items.find(text))
                return items.cellOf(text);
        }
        return {};
    }
    // Clicks the check box of the row of the table named table whose cell shows text, on the
    // page (a scroll area) named page, once: the page is first scrolled with the wheel over its
    // scroll bar until the box is in view (each turn of the wheel is made until the row moves).
    testing::AssertionResult clickRowBox(const QString& table, const QString& text, const QString& page) const
    {
        std::optional<ShownWidget> area;
        for (const ShownWidget& widget : quor.widgets())
            if (widget.className == QLatin1String("QScrollArea") && widget.name == page)
                area = widget;
        if (!area)
            return testing::AssertionFailure() << "no page " << page.toStdString();
        // The wheel over the page's scroll bar, at its right edge.
        const QPoint bar(area->rect.right() - 3, area->rect.center().y());
        for (int turn = 0; turn < 40; ++turn) {
            if (const std::optional<QRect> box = rowBoxIn(table, text, area->rect))
                return quor.clickOnce(box->center());
            const QRect before = rowCell(table, text);
            if (testing::AssertionResult turned = quor.clickUntil(bar, [&] {
                    const QRect now = rowCell(table, text);
                    return !now.isNull() && now != before;
                }, 5);
                !turned)
                return turned;
        }
        return testing::AssertionFailure() << "the row " << text.toStdString() << " never came into view";
    }
    // Whether that row's first check box is ticked; null while the row is not shown.
    std::optional<bool> rowTicked(const QString& table, const QString& text) const
    {
        for (const ShownItems& items : quor.itemViews()) {
            const ShownRow* row = items.name == table ? items.find(text) : nullptr;
            if (row && !row->checked.isEmpty())
                return row->checked.first();
        }
        return std::nullopt;
    }
    // Every log file's text.
    QString logs() const
    {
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
    QString why;
    REQUIRE_PEER(NotificationPeer::installed(), QStringLiteral("dunst is not installed"));
    DBusPeer bus;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    NotificationPeer notifications;
    ASSERT_TRUE(notifications.start(quor.displayName(), bus.address(), &why)) << why.toStdString();
    quor.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPreferences());
    quor.screenshot(QStringLiteral("preferences-ShowAll"));
    for (const Page& page : Pages) {
        SCOPED_TRACE(page.title);
        ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QString::fromUtf8(page.overview)));
        ASSERT_TRUE(windowShown(QString::fromUtf8(page.title)));
        const QString name = QString::fromUtf8(page.overview).remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
        if (QByteArray(page.widget).isEmpty()) {
            quor.screenshot(QStringLiteral("preferences-") + name);
        } else if (QByteArray(page.text).isEmpty()) {
            // A page whose bundle is not installed says so.
            EXPECT_TRUE(waitUntil([&] {
                for (const ShownWidget& widget : quor.widgets())
                    if (widget.name == QLatin1String("loadingNote") && widget.text.contains(QStringLiteral("is not installed")))
                        return true;
                return false;
            }));
            quor.screenshot(QStringLiteral("preferences-") + name);
        } else {
            EXPECT_TRUE(waitUntil([&] {
                return quor.widget(QString::fromLatin1(page.widget), QString::fromUtf8(page.text)).has_value();
            }));
            quor.screenshot(QStringLiteral("preferences-") + name);
        }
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
    ASSERT_TRUE(openPreferences());
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Antispam")));
    ASSERT_TRUE(windowShown(QStringLiteral("Antispam")));
    ASSERT_TRUE(clickOn(QStringLiteral("QCheckBox"), QStringLiteral("Check private messages for spam words")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> add = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Add"));
        return add && add->enabled;
    }));
    ASSERT_TRUE(clickOn(QStringLiteral("QPushButton"), QStringLiteral("Add")));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("<word>")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("cheapwatch")));
    quor.screenshot(QStringLiteral("preferences-antispam-word"));
    // Leaving the page stores it.
    ASSERT_TRUE(showAll());

    irssi->type(QStringLiteral("/msg quor buy a cheapwatch today"));
    irssi->type(QStringLiteral("/msg quor a clean hello"));
    ASSERT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("a clean hello")); }, 20000))
        << logs().toStdString();
    // The console's log says what was caught (its file may be written a moment after the query's).
    EXPECT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("Spam privmsg from irssi")); }, 20000))
        << logs().toStdString();
    const QString all = logs();
    EXPECT_FALSE(all.contains(QStringLiteral("<irssi> buy a cheapwatch")) ||
                 all.contains(QStringLiteral("irssi: buy a cheapwatch")))
        << all.toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    // The word reached its file and the box the preferences.
    QFile words(quor.dataDir() + QStringLiteral("/AntiSpamWords.plist"));
    ASSERT_TRUE(words.open(QIODevice::ReadOnly));
    EXPECT_TRUE(words.readAll().contains("cheapwatch"));
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("AntiSpamOnPrivmsg")), QVariant(true));
}

// "Keep logs" ticked while #quor is open: what #quor shows from then on goes to its log, what it
// showed before does not.
TEST_F(QuorPreferencesPeersTest, KeepLogsTickedLogsTheChannelsAlreadyOpen)
{
    startWithDrawer({{QStringLiteral("EnableLogs"), false}});
    if (HasFatalFailure())
        return;
    irssi->type(QStringLiteral("/msg #quor said before the logs"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("said before the logs")));
    ASSERT_TRUE(openPreferences());
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Logs")));
    ASSERT_TRUE(windowShown(QStringLiteral("Logs")));
    // On its box: the check box is wider than its short label, and its blank right part takes no click.
    std::optional<ShownWidget> keep;
    ASSERT_TRUE(waitUntil([&] { return (keep = quor.widget(QStringLiteral("QCheckBox"), QStringLiteral("Keep logs"))).has_value(); }));
    ASSERT_TRUE(quor.clickOnce(QPoint(keep->rect.left() + 8, keep->rect.center().y())));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> box = quor.widget(QStringLiteral("QCheckBox"), QStringLiteral("Keep logs"));
        return box && box->checked;
    }));
    // Leaving the page stores it.
    ASSERT_TRUE(showAll());

    irssi->type(QStringLiteral("/msg #quor said once the logs were on"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("said once the logs were on")));
    EXPECT_TRUE(waitUntil([&] { return logs().contains(QStringLiteral("said once the logs were on")); }, 20000))
        << "logs: " << logs().toStdString();
    EXPECT_FALSE(logs().contains(QStringLiteral("said before the logs"))) << logs().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    EXPECT_EQ(quor.readPreferences().value(QStringLiteral("EnableLogs")), QVariant(true));
}

TEST_F(QuorPreferencesPeersTest, ALargerChannelFontShowsWithoutARestart)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    irssi->type(QStringLiteral("/msg #quor a line to measure"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("a line to measure")));
    const auto lineHeight = [&] {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("a line to measure"));
        const ShownViewLine* line = view ? view->find(QStringLiteral("a line to measure")) : nullptr;
        return line ? line->rect.height() : -1;
    };
    const int before = lineHeight();
    ASSERT_GT(before, 0);
    ASSERT_TRUE(openPreferences());
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Text")));
    ASSERT_TRUE(windowShown(QStringLiteral("Text")));
    // The size field, clicked until it has the keyboard.
    std::optional<ShownWidget> size;
    ASSERT_TRUE(waitUntil([&] { return (size = quor.widget(QStringLiteral("QSpinBox"))).has_value(); })) << "no size field";
    ASSERT_TRUE(quor.clickUntil(size->rect.center(), [&] {
        const std::optional<ShownWidget> now = quor.widget(QStringLiteral("QSpinBox"));
        return now && now->focused;
    }));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("30"), false));
    quor.screenshot(QStringLiteral("preferences-text-font"));
    ASSERT_TRUE(showAll());
    // The next line comes in the larger font.
    irssi->type(QStringLiteral("/msg #quor a line after the change"));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("a line after the change")));
    const auto heightOf = [&](const QString& text) {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), text);
        const ShownViewLine* line = view ? view->find(text) : nullptr;
        return line ? line->rect.height() : -1;
    };
    EXPECT_TRUE(waitUntil([&] { return heightOf(QStringLiteral("a line after the change")) > before * 3 / 2; }))
        << before << " " << heightOf(QStringLiteral("a line after the change"));
    quor.screenshot(QStringLiteral("preferences-text-font-applied"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorPreferencesPeersTest, AZipTickedOnTheCTCPAndDCCPageRefusesIrssisOffer)
{
    // The filter is on, but "*.zip" is not ticked.
    const QVariantList types{QVariantMap{{QStringLiteral("Type"), QStringLiteral("*.txt")}, {QStringLiteral("Ignore"), QStringLiteral("1")}},
                             QVariantMap{{QStringLiteral("Type"), QStringLiteral("*.zip")}, {QStringLiteral("Ignore"), QStringLiteral("0")}}};
    startWithDrawer({{QStringLiteral("DCCFileTypesEnabled"), true}, {QStringLiteral("DCCFileTypes"), types}});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPreferences());
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("CTCP && DCC")));
    ASSERT_TRUE(windowShown(QStringLiteral("CTCP & DCC")));
    ASSERT_TRUE(waitUntil([&] { return rowTicked(QStringLiteral("dccFileTable"), QStringLiteral("*.zip")).has_value(); }));
    ASSERT_EQ(rowTicked(QStringLiteral("dccFileTable"), QStringLiteral("*.zip")), false);
    ASSERT_TRUE(clickRowBox(QStringLiteral("dccFileTable"), QStringLiteral("*.zip"), QStringLiteral("Pondrel")));
    ASSERT_TRUE(waitUntil([&] { return rowTicked(QStringLiteral("dccFileTable"), QStringLiteral("*.zip")) == true; }));
    quor.screenshot(QStringLiteral("preferences-dcc-zip"));
    // Leaving the page stores it.
    ASSERT_TRUE(showAll());

    const QString path = irssi->home() + QStringLiteral("/holiday.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'z'));
    file.close();
    irssi->type(QStringLiteral("/dcc send quor ") + path);
    const QRegularExpression refused(QStringLiteral("DCC Send offer from irssi@[0-9.]+ file holiday\\.zip, rejected!"));
    EXPECT_TRUE(waitUntil([&] { return logs().contains(refused); }, 20000)) << logs().toStdString();
    EXPECT_FALSE(logs().contains(QStringLiteral("file holiday.zip size")));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    const QVariantList stored = quor.readPreferences().value(QStringLiteral("DCCFileTypes")).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("Type")).toString(), QStringLiteral("*.zip"));
    EXPECT_EQ(stored.at(1).toMap().value(QStringLiteral("Ignore")).toString(), QStringLiteral("1"));
}

TEST_F(QuorPreferencesPeersTest, WithoutTheAntispamBundleItsPageSaysSoAndTheOthersWork)
{
    // A tree whose PreferencePanes holds every bundle but Antispam's.
    const QString tree = quor.makeTree({QStringLiteral("PreferencePanes")});
    ASSERT_FALSE(tree.isEmpty());
    const QDir built(QFileInfo(QuorRun::binary()).absolutePath() + QStringLiteral("/../PreferencePanes"));
    const QStringList bundles = built.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(bundles.contains(QStringLiteral("Antispam.prefPane")));
    for (const QString& bundle : bundles) {
        if (bundle == QLatin1String("Antispam.prefPane"))
            continue;
        ASSERT_TRUE(QFile::link(built.filePath(bundle), tree + QStringLiteral("/PreferencePanes/") + bundle));
    }
    quor.setEnvironmentVariable(QStringLiteral("QUOR_TREE_DIR"), tree);
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPreferences());
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QStringLiteral("Antispam")));
    ASSERT_TRUE(windowShown(QStringLiteral("Antispam")));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> note = quor.widgetNamed(QStringLiteral("loadingNote"));
        return note && note->text.contains(QStringLiteral("is not installed"))
            && note->text.contains(QStringLiteral("Antispam.prefPane"));
    })) << quor.output().toStdString();
    EXPECT_FALSE(quor.widgetNamed(QStringLiteral("spinning")).has_value()); // no spinner left running
    quor.screenshot(QStringLiteral("preferences-antispam-missing"));

    // The pages of the other bundles, and a built-in one, still come.
    const Page others[] = {{"CTCP && DCC", "CTCP & DCC", "QCheckBox", "Ignore CTCP requests"},
                           {"Ident", "Ident", "QCheckBox", "Answer ident queries (port 113)"},
                           {"Flood", "Flood", "QCheckBox", "Protect against floods"}};
    for (const Page& page : others) {
        SCOPED_TRACE(page.title);
        ASSERT_TRUE(showAll());
        ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), QString::fromUtf8(page.overview)));
        ASSERT_TRUE(windowShown(QString::fromUtf8(page.title)));
        EXPECT_TRUE(waitUntil([&] {
            return quor.widget(QString::fromLatin1(page.widget), QString::fromUtf8(page.text)).has_value();
        }));
    }
    quor.screenshot(QStringLiteral("preferences-flood-beside-missing"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorPreferencesPeersTest, TheEditMenuItemAndTheToolbarMenuOpenWhatTheySay)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    std::optional<ShownWidget> edit;
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+e"), [&] { return (edit = quor.openMenu()).has_value(); }, QuorWindow::main()));
    const ShownMenuItem* preferences = nullptr;
    for (const ShownMenuItem& item : edit->items)
        if (QString(item.text).remove(QLatin1Char('&')).startsWith(QStringLiteral("Preferences")))
            preferences = &item;
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->enabled);
    ASSERT_TRUE(quor.clickOnce(preferences->rect.center()));
    ASSERT_TRUE(windowShown(QStringLiteral("Show All"))) << quor.output().toStdString();

    // The toolbar's own menu lists every page but "Show All", an "&" in a label shown as it is.
    const std::optional<ShownWidget> toolbar = quor.widgetNamed(QStringLiteral("Quor Preferences Toolbar"));
    ASSERT_TRUE(toolbar.has_value());
    std::optional<ShownWidget> customize;
    ASSERT_TRUE(quor.clickUntil(QPoint(toolbar->rect.right() - 4, toolbar->rect.center().y()),
                                [&] { return (customize = quor.openMenu()).has_value(); }, 3));
    QStringList titles;
    for (const ShownMenuItem& item : customize->items)
        titles.append(item.text);
    for (const char* title : {"Ident", "Antispam", "CTCP && DCC", "Audio && Video"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title << ": " << titles.join(u'|').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Show All")));
    EXPECT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.openMenu(); }));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
    EXPECT_FALSE(logs().contains(QStringLiteral("not available yet"))) << logs().toStdString();
}
