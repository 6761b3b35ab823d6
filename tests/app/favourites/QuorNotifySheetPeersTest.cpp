// The notify entry sheet in the real program under Xvfb, against ngircd and irssi, with the
// mouse and the keyboard as a person uses them: Add on the drawer's Notifies list opens the
// sheet, where irssi's nick and a mask of irssi's own user@host are typed; the list's file holds
// the entry and the drawer marks irssi on line. Edit on that row opens the sheet again, the
// mask is changed to one that irssi does not match, and irssi goes off line. Screenshots of
// both sheets and of the drawer go to the test output folder.
#include "PythonTools.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "favourites/DrawerOnScreen.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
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
        m_window = DrawerOnScreen::findWindow(quor);
        ASSERT_GT(m_window.width(), 0);
        m_selector = std::make_unique<DrawerOnScreen::Selector>(quor, m_window);
        ASSERT_TRUE(waitUntil([&] { return m_selector->find(); }, 15000)) << "the drawer's selector is not shown";
    }

    // The middle of the selector's row (0 channels ... 2 notifies ...).
    QPoint selectorRow(int row) const { return m_selector->row(row); }
    // The drawer's three buttons fill its bottom row in thirds: 0 add, 1 edit, 2 remove.
    QPoint drawerButton(int index) const
    {
        const int width = m_selector->right() - m_selector->left();
        return {m_selector->left() + width * (2 * index + 1) / 6, m_window.bottom() - 13};
    }
    // The top of the first row of the list under the selector.
    int listTop() const { return m_selector->listTop(m_selector->right() - 40); }

    void click(const QPoint& at) const { DrawerOnScreen::click(quor, at); }

    // Whether the drawer shows the green on-line mark of a notify row.
    bool drawerShowsOnLine(const QString& shotName) const
    {
        const QRect drawer(m_selector->left(), m_window.top(), m_selector->right() - m_selector->left(),
                           m_window.height());
        return DrawerOnScreen::pixelsOf(QImage(quor.screenshot(shotName)), QColor(0x3C, 0xC8, 0x3C), drawer).size()
               > 10;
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

    QRect m_window;
    std::unique_ptr<DrawerOnScreen::Selector> m_selector;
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
    click(selectorRow(2));
    click(drawerButton(0));
    ASSERT_TRUE(windowShown(QStringLiteral("Add a notify"))) << quor.output().toStdString();
    QThread::msleep(500);
    quor.type(QStringLiteral("irssi"), false);
    quor.key(QStringLiteral("Tab")); // the connections, "All"
    quor.key(QStringLiteral("Tab")); // the masks: typing edits the first
    quor.type(userHost, false);
    quor.key(QStringLiteral("Return")); // ends the edit on that row
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("notify-sheet-new")).isEmpty());
    quor.key(QStringLiteral("Return")); // OK
    ASSERT_TRUE(windowGone(QStringLiteral("Add a notify"))) << quor.output().toStdString();

    using Entry = std::pair<QString, QStringList>;
    ASSERT_TRUE(waitUntil([&] { return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {userHost}}}; }, 15000))
        << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is on")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return drawerShowsOnLine(QStringLiteral("drawer-irssi-on")); }, 10000));

    // Edit on irssi's row: a mask irssi does not match takes it off line.
    click({m_selector->right() - 150, listTop() + 7});
    click(drawerButton(1));
    ASSERT_TRUE(windowShown(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    QThread::msleep(500);
    quor.key(QStringLiteral("Tab"));
    quor.key(QStringLiteral("Tab"));
    quor.type(QStringLiteral("nobody@nowhere.invalid"), false);
    quor.key(QStringLiteral("Return"));
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("notify-sheet-edit")).isEmpty());
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(windowGone(QStringLiteral("Modify the notify irssi"))) << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return storedEntries() == QList<Entry>{{QStringLiteral("irssi"), {QStringLiteral("nobody@nowhere.invalid")}}};
    }, 15000));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi is off")); }, 30000))
        << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !drawerShowsOnLine(QStringLiteral("drawer-irssi-off")); }, 10000));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
