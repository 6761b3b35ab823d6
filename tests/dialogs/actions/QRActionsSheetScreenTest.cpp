// The action editor in the real program under Xvfb, worked as a person works it (xdotool keys
// and clicks): the drawer's Actions tab opens it for a new rule through the action manager; the
// rule is typed in, a response row is added and its kind changed, OK stores the rule, and
// "Actions.plist" read with plistlib holds it. Screenshots of the new rule and of the rule with
// several responses go to the test output folder. Where the rows and their controls are is asked
// of the program (its test probe).
#include "TestWait.h"
#include "ActionsScreenFixture.h"
#include "StoredActionRules.h"
#include "DrawerOnScreen.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// One row of the sheet's lists and the places of its controls.
struct Row {
    QRect rect;
    QRect kindPopUp;
    QString kind; // the kind pop-up's chosen item
    QRect addButton;
    QRect lastField; // its last text field
};

class QRActionsSheetScreenTest : public ActionsScreenFixture {
protected:
    QJsonArray storedRules() const { return storedActionRules(actionsFile()); }

    // The rows of class className ("QRActionConditionRow", "QRActionResponseRow") in the sheet,
    // top to bottom, with their controls.
    QList<Row> rows(const QString& className) const
    {
        const QList<ShownWidget> shown = quor.widgets();
        QList<Row> found;
        for (const ShownWidget& row : shown) {
            if (row.className != className || row.window != QStringLiteral("Action"))
                continue;
            Row r;
            r.rect = row.rect;
            for (const ShownWidget& control : shown) {
                if (control.window != row.window || !row.rect.contains(control.rect) || control.rect == row.rect)
                    continue;
                if (control.name == QStringLiteral("kindPopUp")) {
                    r.kindPopUp = control.rect;
                    r.kind = control.text;
                } else if (control.name == QStringLiteral("addButton")) {
                    r.addButton = control.rect;
                } else if (control.className == QStringLiteral("QLineEdit")
                           && (r.lastField.isNull() || control.rect.x() > r.lastField.x())) {
                    r.lastField = control.rect;
                }
            }
            found.append(r);
        }
        std::sort(found.begin(), found.end(), [](const Row& a, const Row& b) { return a.rect.y() < b.rect.y(); });
        return found;
    }
    QList<Row> conditions() const { return rows(QStringLiteral("QRActionConditionRow")); }
    QList<Row> responses() const { return rows(QStringLiteral("QRActionResponseRow")); }

    // Waits until the sheet shows count response rows; those rows.
    QList<Row> responsesOnceThere(qsizetype count) const
    {
        QList<Row> shown;
        waitUntil([&] { return (shown = responses()).size() == count; }, 15000);
        return shown;
    }

    // Whether the widget at place has the keyboard.
    bool focusedAt(const QRect& place) const
    {
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.focused && widget.rect == place)
                return true;
        }
        return false;
    }
    // Clicks the text field at place until it has the keyboard (it is empty: a click again only
    // puts the caret where it is), then types text into it.
    testing::AssertionResult typeInto(const QRect& place, const QString& text) const
    {
        if (place.isNull())
            return testing::AssertionFailure() << "no field to type \"" << text.toStdString() << "\" into";
        if (testing::AssertionResult focused = quor.clickUntil(place.center(), [&] { return focusedAt(place); }); !focused)
            return focused;
        if (testing::AssertionResult typed = quor.type(text, false); !typed)
            return typed;
        if (quor.waitForFocusedText(text))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the field does not show \"" << text.toStdString() << "\"";
    }
    // Clicks the add button of the response row at index once (each click adds a row), and waits
    // until the sheet shows count response rows; those rows.
    QList<Row> addResponseBelow(qsizetype index, qsizetype count) const
    {
        const QList<Row> shown = responses();
        EXPECT_GT(shown.size(), index);
        if (shown.size() <= index)
            return shown;
        EXPECT_TRUE(quor.clickOnce(shown[index].addButton.center()));
        return responsesOnceThere(count);
    }
};

} // namespace

TEST_F(QRActionsSheetScreenTest, ARuleTypedIntoTheSheetIsStoredInTheActionsFile)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true}}));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();

    // The Actions row of the drawer, then its add button.
    ASSERT_TRUE(DrawerOnScreen::choose(quor, 4));
    ASSERT_TRUE(DrawerOnScreen::clickButton(quor, QStringLiteral("FavoritesAddButton")));
    ASSERT_TRUE(quor.waitForActiveWindow(QStringLiteral("Action"))) << quor.output().toStdString();

    // A new rule: one sender row, one highlight row. The description has the keyboard.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> description = quor.widgetNamed(QStringLiteral("descriptionField"));
        return description && description->focused;
    }, 15000)) << "the description field does not have the keyboard";
    QList<Row> senders = conditions();
    QList<Row> answers = responses();
    ASSERT_EQ(senders.size(), 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(senders[0].rect.height(), 36);
    quor.screenshot(QStringLiteral("new-rule"));
    const QuorWindow sheet = QuorWindow::titled(QStringLiteral("Action"));
    ASSERT_TRUE(quor.type(QStringLiteral("Greet ann"), false, sheet));
    ASSERT_TRUE(quor.waitForFocusedText(QStringLiteral("Greet ann")));
    ASSERT_TRUE(typeInto(senders[0].lastField, QStringLiteral("ann")));

    // A channel message beneath the highlight, then a row between them made a kick.
    answers = addResponseBelow(0, 2);
    ASSERT_EQ(answers.size(), 2);
    ASSERT_TRUE(typeInto(answers[1].lastField, QStringLiteral("hello %nick")));
    answers = addResponseBelow(0, 3);
    ASSERT_EQ(answers.size(), 3);
    const QString middleKind = answers[1].kind;
    ASSERT_TRUE(quor.clickUntil(answers[1].kindPopUp.center(),
                                [&] { return quor.widget(QStringLiteral("QComboBoxPrivateContainer")).has_value(); }))
        << "the kind pop-up did not open";
    ASSERT_TRUE(quor.type(QStringLiteral("Kick"), true));
    ASSERT_TRUE(waitUntil([&] {
        answers = responses();
        return answers.size() == 3 && answers[1].kind.startsWith(QStringLiteral("Kick"));
    }, 15000)) << "the middle row is " << answers.value(1).kind.toStdString() << ", was " << middleKind.toStdString();
    quor.screenshot(QStringLiteral("several-responses"));

    // OK by the keyboard: the default button.
    ASSERT_FALSE(answers[2].lastField.isNull());
    ASSERT_TRUE(quor.clickUntil(answers[2].lastField.center(), [&] { return focusedAt(answers[2].lastField); }));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), sheet));
    ASSERT_TRUE(waitUntil([&] { return DrawerOnScreen::windowNamed(quor, QStringLiteral("^Action$")).isEmpty(); }, 10000));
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
