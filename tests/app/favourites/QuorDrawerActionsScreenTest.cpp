// The drawer's actions tab in the real program under Xvfb, with the mouse as a person moves it
// (xdotool): three rules written to "Actions.plist" before the start are listed; the first row
// dragged onto the third exchanges the two rules in the file (read back with plistlib), and a
// click on a check box turns its rule off in the file. Screenshots go to the test output folder.
#include "TestWait.h"
#include "actions/ActionsScreenFixture.h"
#include "actions/StoredActionRules.h"
#include "favourites/DrawerOnScreen.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>

namespace screen = DrawerOnScreen;

namespace {

class QuorDrawerActionsScreenTest : public ActionsScreenFixture {
protected:
    // The rules of the file as plistlib reads them: "description" for an active rule,
    // "-description" for one turned off.
    QStringList storedRules() const
    {
        QStringList rules;
        for (const QJsonValue& value : storedActionRules(actionsFile())) {
            const QJsonObject rule = value.toObject();
            rules.append((rule[QStringLiteral("active")].toBool() ? QString() : QStringLiteral("-"))
                         + rule[QStringLiteral("description")].toString());
        }
        return rules;
    }

    // The first row of the list under the selector: its top and its height (the second row
    // shows the alternate colour), measured at x, clear of the rows' text.
    bool findRows(const screen::Selector& selector, int x)
    {
        m_rowsTop = selector.listTop(x);
        const QImage shot(quor.screenshot(QStringLiteral("drawer-actions-rows")));
        int y = m_rowsTop;
        while (y < shot.height() && sameColor(shot.pixel(x, y), Qt::white, 0))
            ++y;
        m_rowHeight = y - m_rowsTop;
        return m_rowHeight >= 12 && m_rowHeight <= 30;
    }
    int rowMiddle(int row) const { return m_rowsTop + row * m_rowHeight + m_rowHeight / 2; }

    // The check box of a row: the first dark pixels of the row's middle line from the list's left.
    int checkBoxX(int left, int row) const
    {
        const QImage shot(quor.screenshot(QStringLiteral("drawer-actions-boxes")));
        for (int x = left; x < left + 40; ++x) {
            if (qGray(shot.pixel(x, rowMiddle(row))) < 140)
                return x;
        }
        return -1;
    }

    int m_rowsTop = -1;
    int m_rowHeight = 0;
};

} // namespace

TEST_F(QuorDrawerActionsScreenTest, RowsDraggedOntoOthersAndCheckBoxesClickedChangeTheFile)
{
    {
        ASSERT_TRUE(QDir().mkpath(quor.dataDir()));
        QRActionManager writer(actionsFile());
        for (const char* text : {"First rule", "Second rule", "Third rule"}) {
            auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, std::nullopt);
            rule->setActionDescription(QString::fromLatin1(text));
            writer.addAction(rule);
        }
        ASSERT_TRUE(writer.saveActions());
    }
    ASSERT_EQ(storedRules(), QStringList({"First rule", "Second rule", "Third rule"}));
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    const QRect window = screen::findWindow(quor);
    ASSERT_FALSE(window.isEmpty());
    screen::Selector selector(quor, window);
    ASSERT_TRUE(waitUntil([&] { return selector.find(); }, 15000));

    screen::click(quor, selector.row(4));
    const int clear = window.right() - 40;
    ASSERT_TRUE(findRows(selector, clear)) << m_rowsTop << " " << m_rowHeight;
    quor.screenshot(QStringLiteral("drawer-actions-listed"));

    // The first row onto the third: the two rules change places, the second stays.
    const int text = selector.left() + 60;
    screen::drag(quor, {text, rowMiddle(0)}, {text, rowMiddle(2)});
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString() << quor.output().toStdString();

    // The second row's check box turns its rule off, and on again.
    const int box = checkBoxX(selector.left(), 1);
    ASSERT_GT(box, 0);
    screen::click(quor, {box + 5, rowMiddle(1)});
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "-Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(quor.screenshot(QStringLiteral("drawer-actions-second-off")).isEmpty());
    screen::click(quor, {box + 5, rowMiddle(1)});
    EXPECT_TRUE(waitUntil([&] { return storedRules() == QStringList({"Third rule", "Second rule", "First rule"}); },
                          10000))
        << storedRules().join(QLatin1Char(',')).toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
