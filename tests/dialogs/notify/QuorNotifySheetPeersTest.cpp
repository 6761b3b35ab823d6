// The notify entry sheet in the real program under Xvfb, against ngircd and irssi, with the
// mouse and the keyboard as a person uses them: Add on the drawer's Notifies list opens the
// sheet, where irssi's nick and a mask of irssi's own user@host are typed; the list's file holds
// the entry and the drawer marks irssi on line. Edit on that row opens the sheet again, the
// mask is changed to one that irssi does not match, and irssi goes off line. Screenshots of
// both sheets and of the drawer go to the test output folder; where things are is asked of the
// program (its test probe).
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "DrawerOnScreen.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorNotifySheetPeersTest : public QuorPeersFixture {
protected:
    void startQuor()
    {
        startWithDrawer();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return DrawerOnScreen::selector(quor).has_value(); }, 15000))
            << "the drawer's selector is not shown";
    }

    // Whether the notify list shows a row marked on line (only an on-line server row has an icon).
    bool drawerShowsOnLine() const
    {
        const std::optional<ShownItems> list = DrawerOnScreen::list(quor);
        for (const ShownRow& row : list ? list->rows : QList<ShownRow>{}) {
            if (row.icons.value(0))
                return true;
        }
        return false;
    }

    // Waits until the sheet titled title is active with the keyboard in its nick field.
    bool sheetReady(const QString& title) const
    {
        return quor.waitForActiveWindow(title) && waitUntil([&] {
            const std::optional<ShownWidget> field = quor.widgetNamed(QStringLiteral("nickField"));
            return field && field->focused;
        }, 15000);
    }

    // Waits until the sheet's mask list shows exactly masks.
    bool sheetMasks(const QStringList& masks) const
    {
        return waitUntil([&] {
            const std::optional<ShownItems> table = quor.itemView(QStringLiteral("QRNotifyMaskTable"));
            QStringList shown;
            for (const ShownRow& row : table ? table->rows : QList<ShownRow>{})
                shown.append(row.cells.value(0));
            return shown == masks;
        }, 15000);
    }

    // irssi's user@host as irssi's own join line shows it.
    QString irssiUserHost() const
    {
        const QRegularExpression join(QStringLiteral("-!- irssi \\[([^\\]]+)\\] has joined"));
        return join.match(irssi->windowLog(QStringLiteral("#quor"))).captured(1);
    }

    // The entries of the notify list's file as plistlib reads it: nick and masks.
    QList<std::pair<QString, QStringList>> storedEntries() const
    {
        QList<std::pair<QString, QStringList>> entries;
        const QString path = quor.dataDir() + QStringLiteral("/Notifies.plist");
        if (!QFile::exists(path))
            return entries;
        const QJsonArray list = untagged(plistlibDump(path)).toObject()[QStringLiteral("Notifies")].toArray();
        for (const QJsonValue& value : list) {
            const QJsonObject entry = value.toObject();
            QStringList masks;
            for (const QJsonValue& mask : entry[QStringLiteral("MaskList")].toArray())
                masks.append(mask.toString());
            entries.append({entry[QStringLiteral("Nick")].toString(), masks});
        }
        return entries;
    }

};

} // namespace

TEST_F(QuorNotifySheetPeersTest, AnEntryMadeInTheSheetShowsIrssiOnLineUntilItsMaskNoLongerMatches)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    const QString userHost = irssiUserHost();
    ASSERT_TRUE(userHost.contains(QLatin1Char('@'))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    startQuor();
    if (HasFatalFailure())
        return;

    // Add on the Notifies list: the sheet opens with its nick field ready to be typed over.
    ASSERT_TRUE(DrawerOnScreen::choose(quor, 2));
    ASSERT_TRUE(DrawerOnScreen::clickButton(quor, QStringLiteral("FavoritesAddButton")));
    ASSERT_TRUE(windowShown(QStringLiteral("Add a notify"))) << quor.output().toStdString();
    ASSERT_TRUE(sheetReady(QStringLiteral("Add a notify")));
    const QuorWindow added = QuorWindow::titled(QStringLiteral("Add a notify"));
    ASSERT_TRUE(quor.type(QStringLiteral("irssi"), false, added));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), added)); // the connections, "All"
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), added)); // the masks: typing edits the first
    ASSERT_TRUE(quor.type(userHost, false, added));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), added)); // ends the edit on that row
    ASSERT_TRUE(sheetMasks({userHost}));
    quor.screenshot(QStringLiteral("notify-sheet-new"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), added)); // OK
    ASSERT_TRUE(windowGone(QStringLiteral("Add a notify"))) << quor.output().toStdString();

    using Entry = std::pair<QString, QStringList>;
    ASSERT_TRUE(waitUntil([&] { return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {userHost}}}; }, 15000))
        << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is on")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return drawerShowsOnLine(); }, 10000));
    quor.screenshot(QStringLiteral("drawer-irssi-on"));

    // Edit on irssi's row: a mask irssi does not match takes it off line.
    std::optional<ShownItems> list;
    ASSERT_TRUE(waitUntil([&] {
        list = DrawerOnScreen::list(quor);
        return list && list->find(QStringLiteral("irssi"));
    }, 15000));
    // (A click again on the row only selects it again.)
    ASSERT_TRUE(quor.clickUntil(list->cellOf(QStringLiteral("irssi")).center(), [&] {
        const std::optional<ShownItems> now = DrawerOnScreen::list(quor);
        const ShownRow* row = now ? now->find(QStringLiteral("irssi")) : nullptr;
        return row && row->selected;
    }));
    ASSERT_TRUE(DrawerOnScreen::clickButton(quor, QStringLiteral("FavoritesEditButton")));
    ASSERT_TRUE(windowShown(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    ASSERT_TRUE(sheetReady(QStringLiteral("Modify the notify irssi")));
    const QuorWindow modified = QuorWindow::titled(QStringLiteral("Modify the notify irssi"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), modified));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), modified));
    ASSERT_TRUE(quor.type(QStringLiteral("nobody@nowhere.invalid"), false, modified));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), modified));
    ASSERT_TRUE(sheetMasks({QStringLiteral("nobody@nowhere.invalid")}));
    quor.screenshot(QStringLiteral("notify-sheet-edit"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), modified));
    ASSERT_TRUE(windowGone(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {QStringLiteral("nobody@nowhere.invalid")}}};
    }, 15000));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is off")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !drawerShowsOnLine(); }, 10000));
    quor.screenshot(QStringLiteral("drawer-irssi-off"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
