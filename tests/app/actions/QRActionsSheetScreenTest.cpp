// The action editor in the real program under Xvfb, worked as a person works it (xdotool keys
// and clicks): the drawer's Actions tab opens it for a new rule through the action manager; the
// rule is typed in, a response row is added and its kind changed, OK stores the rule, and
// "Actions.plist" read with plistlib holds it. Screenshots of the new rule and of the rule with
// several responses go to the test output folder.
#include "TestWait.h"
#include "actions/ActionsScreenFixture.h"
#include "actions/StoredActionRules.h"
#include "favourites/DrawerOnScreen.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The even rows' colour of the editor's lists.
const QColor kBand = QColor::fromRgbF(0.9373f, 0.9686f, 1.0f);

bool isBand(QRgb p)
{
    return std::abs(qRed(p) - kBand.red()) <= 1 && std::abs(qGreen(p) - kBand.green()) <= 1
        && std::abs(qBlue(p) - kBand.blue()) <= 1;
}

bool isRowColour(QRgb p)
{
    return isBand(p) || (qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255);
}

// One row of a list on the screen.
struct Row {
    int left = 0;
    int right = 0;
    int top = 0;
    int height = 0;
    int middle() const { return top + height / 2; }
    QPoint kindPopUp() const { return {left + 40, middle()}; }
    QPoint addButton() const { return {right - 8 - 12, middle()}; }
    // The last text field, which reaches up to the row's buttons.
    QPoint lastField() const { return {right - 8 - 24 - 6 - 24 - 6 - 40, middle()}; }
};

class QRActionsSheetScreenTest : public ActionsScreenFixture {
protected:
    QJsonArray storedRules() const { return storedActionRules(actionsFile()); }

    // The place of the window titled exactly title; empty while there is none.
    QRect windowNamed(const QString& title) const
    {
        return DrawerOnScreen::windowNamed(quor, QLatin1Char('^') + title + QLatin1Char('$'));
    }

    // The rows of the sheet's two lists, top to bottom, found on a screenshot: in the rows' left
    // margin the lists are runs of the two row colours, one row each.
    QList<QList<Row>> lists(const QRect& sheet, const QString& shotName) const
    {
        const QImage shot(quor.screenshot(shotName));
        int x = sheet.left();
        for (int y = sheet.top(); x == sheet.left() && y < sheet.bottom(); ++y) {
            for (int probe = sheet.left(); probe < sheet.left() + 40; ++probe) {
                if (isBand(shot.pixel(probe, y))) {
                    x = probe + 2;
                    break;
                }
            }
        }
        QList<QList<Row>> found;
        bool inList = false;
        for (int y = sheet.top(); y <= sheet.bottom(); ++y) {
            const QRgb p = shot.pixel(x, y);
            if (!isRowColour(p)) {
                inList = false;
                continue;
            }
            const bool band = isBand(p);
            if (!inList) {
                found.append(QList<Row>());
                inList = true;
            }
            QList<Row>& rows = found.last();
            if (rows.isEmpty() || (rows.last().top + rows.last().height < y)
                || isBand(shot.pixel(x, y - 1)) != band) {
                Row row;
                row.top = y;
                row.left = x;
                while (row.left > sheet.left() && isRowColour(shot.pixel(row.left - 1, y + 1)))
                    --row.left;
                row.right = x;
                while (row.right < sheet.right() && shot.pixel(row.right + 1, y + 1) == shot.pixel(x, y + 1))
                    ++row.right;
                rows.append(row);
            }
            rows.last().height = y - rows.last().top + 1;
        }
        return found;
    }

    void click(const QPoint& at) const { DrawerOnScreen::click(quor, at); }

};

} // namespace

TEST_F(QRActionsSheetScreenTest, ARuleTypedIntoTheSheetIsStoredInTheActionsFile)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    const QRect window = DrawerOnScreen::findWindow(quor);
    ASSERT_FALSE(window.isEmpty());
    DrawerOnScreen::Selector selector(quor, window);
    ASSERT_TRUE(waitUntil([&] { return selector.find(); }, 15000));

    // The Actions row of the drawer, then its add button at the drawer's bottom left.
    click(selector.row(4));
    click({selector.left() + 14, window.bottom() - 16});
    QRect sheet;
    ASSERT_TRUE(waitUntil([&] { return !(sheet = windowNamed(QStringLiteral("Action"))).isEmpty(); }, 15000))
        << quor.output().toStdString();
    QThread::msleep(500);

    // A new rule: one sender row, one highlight row. The description has the keyboard.
    QList<QList<Row>> rows = lists(sheet, QStringLiteral("new-rule"));
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[0].size(), 1);
    ASSERT_EQ(rows[1].size(), 1);
    EXPECT_EQ(rows[0][0].height, 36);
    quor.type(QStringLiteral("Greet ann"), false);
    click(rows[0][0].lastField());
    quor.type(QStringLiteral("ann"), false);

    // A channel message beneath the highlight, then a row between them made a kick.
    click(rows[1][0].addButton());
    rows = lists(sheet = windowNamed(QStringLiteral("Action")), QStringLiteral("two-responses"));
    ASSERT_EQ(rows.value(1).size(), 2);
    click(rows[1][1].lastField());
    quor.type(QStringLiteral("hello %nick"), false);
    click(rows[1][0].addButton());
    rows = lists(sheet = windowNamed(QStringLiteral("Action")), QStringLiteral("three-responses"));
    ASSERT_EQ(rows.value(1).size(), 3);
    click(rows[1][1].kindPopUp());
    quor.type(QStringLiteral("Kick"), true);
    QThread::msleep(500);
    EXPECT_FALSE(quor.screenshot(QStringLiteral("several-responses")).isEmpty());

    // OK by the keyboard: the default button.
    click(rows[1][2].lastField());
    quor.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("Action")).isEmpty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return storedRules().size() == 1; }, 10000)) << quor.output().toStdString();
    const QJsonObject rule = storedRules()[0].toObject();
    EXPECT_EQ(rule.value(QStringLiteral("description")).toString(), QStringLiteral("Greet ann"));
    EXPECT_EQ(rule.value(QStringLiteral("event")).toInt(), 10);
    EXPECT_TRUE(rule.value(QStringLiteral("active")).toBool());
    const QJsonArray from = rule.value(QStringLiteral("from")).toArray();
    ASSERT_EQ(from.size(), 1);
    EXPECT_EQ(from[0].toObject().value(QStringLiteral("QRActionOperand")).toString(), QStringLiteral("ann"));
    EXPECT_EQ(from[0].toObject().value(QStringLiteral("QRActionOperator")).toInt(), 5100);
    const QJsonArray responses = rule.value(QStringLiteral("responses")).toArray();
    ASSERT_EQ(responses.size(), 3);
    EXPECT_EQ(responses[0].toObject().value(QStringLiteral("type")).toInt(), 1100);
    EXPECT_EQ(responses[1].toObject().value(QStringLiteral("type")).toInt(), 1107);
    EXPECT_TRUE(responses[1].toObject().value(QStringLiteral("kick")).toBool());
    EXPECT_EQ(responses[2].toObject().value(QStringLiteral("type")).toInt(), 1101);
    EXPECT_EQ(responses[2].toObject().value(QStringLiteral("message")).toString(), QStringLiteral("hello %nick"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
