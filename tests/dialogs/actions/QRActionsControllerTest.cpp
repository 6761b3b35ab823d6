// The action editor sheet: the rows a new rule starts with, adding, removing and changing rows,
// what a changed event does to them, which kinds the pop-ups offer, and the rule OK hands to the
// action manager (or the alert that keeps the sheet open).
#include "ActionSheetFixture.h"

#include <QApplication>
#include <QCheckBox>

namespace {

using Kinds = QList<int>;
using Response = QRActionResponse;

class QRActionsControllerTest : public ActionSheetFixture {};

TEST_F(QRActionsControllerTest, ANewRuleStartsWithOneRowPerListOnTheCurrentConnection)
{
    auto sheet = makeSheet(nullptr, QStringLiteral("Work"));
    const QRActionPopUp* connections = sheet->connectionsPopUp();
    // The profiles in stored order, a separator, then "All".
    ASSERT_EQ(connections->count(), 4);
    EXPECT_EQ(connections->itemText(0), QStringLiteral("Home"));
    EXPECT_EQ(connections->itemText(1), QStringLiteral("Work"));
    EXPECT_EQ(connections->itemText(3), QStringLiteral("All"));
    EXPECT_EQ(connections->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(sheet->eventsPopUp()->selectedTag(), QRAction::ChannelMessage);
    EXPECT_TRUE(sheet->activeSwitch()->isChecked());
    EXPECT_EQ(kinds(sheet->conditionsList()), Kinds{QRAction::FromCondition});
    EXPECT_EQ(kinds(sheet->responsesList()), Kinds{Response::Highlight});
    for (const QRActionRowList* list : {sheet->conditionsList(), sheet->responsesList()}) {
        EXPECT_FALSE(list->rows()[0]->removeButton()->isEnabled());
        EXPECT_EQ(list->rows()[0]->backgroundColor(), QRActionRowList::evenColor());
    }
    // A connection that is no stored profile (or none at all) starts the rule on every connection.
    EXPECT_EQ(makeSheet(nullptr, QStringLiteral("irc.example.net"))->connectionsPopUp()->currentText(),
              QStringLiteral("All"));
    EXPECT_EQ(makeSheet()->connectionsPopUp()->currentText(), QStringLiteral("All"));
}

TEST_F(QRActionsControllerTest, AddingPutsTheNewRowBeneathAndRemovingNeedsTwoRows)
{
    auto sheet = makeSheet();
    QRActionRowList* responses = sheet->responsesList();
    addBelow(responses, 0);
    // The highlight may appear once: the next free kind is a channel message.
    EXPECT_EQ(kinds(responses), (Kinds{Response::Highlight, Response::SendChannelMessage}));
    for (QRActionRow* row : responses->rows())
        EXPECT_TRUE(row->removeButton()->isEnabled());
    chooseKind(responses->rows()[1], Response::Kick);
    addBelow(responses, 0);
    EXPECT_EQ(kinds(responses), (Kinds{Response::Highlight, Response::SendChannelMessage, Response::Kick}));
    // Bands from the top: even, odd, even.
    EXPECT_EQ(responses->rows()[0]->backgroundColor(), QRActionRowList::evenColor());
    EXPECT_EQ(responses->rows()[1]->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(responses->rows()[2]->backgroundColor(), QRActionRowList::evenColor());

    removeAt(responses, 1);
    removeAt(responses, 0);
    EXPECT_EQ(kinds(responses), Kinds{Response::Kick});
    EXPECT_FALSE(responses->rows()[0]->removeButton()->isEnabled());
    EXPECT_EQ(responses->rows()[0]->backgroundColor(), QRActionRowList::evenColor());

    QRActionRowList* conditions = sheet->conditionsList();
    addBelow(conditions, 0);
    EXPECT_EQ(kinds(conditions), (Kinds{QRAction::FromCondition, QRAction::FromCondition}));
    EXPECT_TRUE(conditions->rows()[0]->removeButton()->isEnabled());
}

TEST_F(QRActionsControllerTest, TheKeyboardReachesTheRowsInTheirOrderOnScreen)
{
    auto sheet = makeSheet();
    addBelow(sheet->responsesList(), 0);
    addBelow(sheet->conditionsList(), 0);
    // Rows made after the sheet come where they show, before OK, not after it.
    QList<QWidget*> expected{sheet->anyAllPopUp()};
    for (const QRActionRowList* list : {sheet->conditionsList(), sheet->responsesList()}) {
        for (const QRActionRow* row : list->rows())
            expected << row->kindPopUp() << row->addButton();
    }
    expected << sheet->findChild<QPushButton*>(QStringLiteral("okButton"));
    QList<QWidget*> reached;
    for (QWidget* w = sheet->anyAllPopUp(); reached.size() < 100; w = w->nextInFocusChain()) {
        if (expected.contains(w) && !reached.contains(w))
            reached.append(w);
        if (reached.size() == expected.size())
            break;
    }
    EXPECT_EQ(reached, expected);
}

TEST_F(QRActionsControllerTest, TheWindowGrowsAndShrinksWithItsRows)
{
    auto sheet = makeSheet();
    sheet->show();
    const int height = sheet->height();
    addBelow(sheet->conditionsList(), 0);
    addBelow(sheet->responsesList(), 0);
    EXPECT_EQ(sheet->height(), height + 2 * QRActionRow::RowHeight);
    removeAt(sheet->responsesList(), 1);
    EXPECT_EQ(sheet->height(), height + QRActionRow::RowHeight);
}

TEST_F(QRActionsControllerTest, AChangedKindKeepsItsPlaceSizeAndColour)
{
    auto sheet = makeSheet();
    QRActionRowList* responses = sheet->responsesList();
    setKinds(responses, {Response::Highlight, Response::SendChannelMessage, Response::Kick});
    sheet->show();
    const QRect frame = responses->rows()[1]->geometry();
    const QColor colour = responses->rows()[1]->backgroundColor();
    // The private message row has two text fields where the channel message has one.
    chooseKind(responses->rows()[1], Response::SendPrivateMessage);
    QApplication::processEvents();
    EXPECT_EQ(kinds(responses), (Kinds{Response::Highlight, Response::SendPrivateMessage, Response::Kick}));
    EXPECT_EQ(responses->rows()[1]->geometry(), frame);
    EXPECT_EQ(responses->rows()[1]->backgroundColor(), colour);
    EXPECT_TRUE(responses->rows()[1]->removeButton()->isEnabled());

    // The only row of a list stays unremovable whatever its kind becomes.
    QRActionRowList* conditions = sheet->conditionsList();
    chooseKind(conditions->rows()[0], QRAction::MessageCondition);
    EXPECT_EQ(kinds(conditions), Kinds{QRAction::MessageCondition});
    EXPECT_FALSE(conditions->rows()[0]->removeButton()->isEnabled());
}

TEST_F(QRActionsControllerTest, AChangedEventDropsTheRowsItDoesNotAllow)
{
    struct Case {
        int event;
        Kinds conditions; // before: from, channel, message
        Kinds responses;  // before: highlight, kick, play sound
    };
    const Case cases[] = {
        {QRAction::OwnJoin, {QRAction::ChannelCondition}, {Response::PlaySound}},
        {QRAction::NotifyOnLine, {QRAction::OnOffNickCondition}, {Response::PlaySound}},
        {QRAction::ServerNotice, {QRAction::FromCondition, QRAction::MessageCondition},
         {Response::Highlight, Response::PlaySound}},
        {QRAction::PrivateMessage, {QRAction::FromCondition, QRAction::MessageCondition},
         {Response::Highlight, Response::Kick, Response::PlaySound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        auto sheet = makeSheet();
        setKinds(sheet->conditionsList(), {QRAction::FromCondition, QRAction::ChannelCondition,
                                           QRAction::MessageCondition});
        setKinds(sheet->responsesList(), {Response::Highlight, Response::Kick, Response::PlaySound});
        chooseEvent(*sheet, c.event);
        EXPECT_EQ(kinds(sheet->conditionsList()), c.conditions);
        EXPECT_EQ(kinds(sheet->responsesList()), c.responses);
        for (const QRActionRowList* list : {sheet->conditionsList(), sheet->responsesList()})
            EXPECT_EQ(list->rows()[0]->removeButton()->isEnabled(), list->count() > 1);
    }
}

TEST_F(QRActionsControllerTest, TheOnlyRowOfAKindTheEventForbidsIsReplaced)
{
    // A lone highlight row under a user's own join becomes the first response that event
    // allows; a lone sender row becomes a channel row.
    auto sheet = makeSheet();
    chooseEvent(*sheet, QRAction::OwnJoin);
    EXPECT_EQ(kinds(sheet->conditionsList()), Kinds{QRAction::ChannelCondition});
    EXPECT_EQ(kinds(sheet->responsesList()), Kinds{Response::SendChannelMessage});
    EXPECT_FALSE(sheet->conditionsList()->rows()[0]->removeButton()->isEnabled());
    EXPECT_FALSE(sheet->responsesList()->rows()[0]->removeButton()->isEnabled());
}

TEST_F(QRActionsControllerTest, KindItemsFollowTheEventAndTheDuplicatesRule)
{
    auto sheet = makeSheet();
    // A private message offers every response kind.
    chooseEvent(*sheet, QRAction::PrivateMessage);
    QRActionPopUp* responseKinds = sheet->responsesList()->rows()[0]->kindPopUp();
    responseKinds->validateItems();
    for (int kind = Response::FirstKind; kind <= Response::LastKind; ++kind)
        EXPECT_TRUE(responseKinds->isTagEnabled(kind)) << kind;
    // A channel condition is not offered for a private message.
    QRActionPopUp* conditionKinds = sheet->conditionsList()->rows()[0]->kindPopUp();
    conditionKinds->validateItems();
    EXPECT_FALSE(conditionKinds->isTagEnabled(QRAction::ChannelCondition));
    EXPECT_TRUE(conditionKinds->isTagEnabled(QRAction::MaskCondition));

    // The on/off nick: still offered with one such row, no longer once there are two.
    chooseEvent(*sheet, QRAction::NotifyOnLine);
    QRActionRowList* conditions = sheet->conditionsList();
    ASSERT_EQ(kinds(conditions), Kinds{QRAction::OnOffNickCondition});
    conditions->rows()[0]->kindPopUp()->validateItems();
    EXPECT_TRUE(conditions->rows()[0]->kindPopUp()->isTagEnabled(QRAction::OnOffNickCondition));
    EXPECT_FALSE(conditions->rows()[0]->kindPopUp()->isTagEnabled(QRAction::FromCondition));
    addBelow(conditions, 0);
    ASSERT_EQ(kinds(conditions), (Kinds{QRAction::OnOffNickCondition, QRAction::OnOffNickCondition}));
    conditions->rows()[0]->kindPopUp()->validateItems();
    EXPECT_FALSE(conditions->rows()[0]->kindPopUp()->isTagEnabled(QRAction::OnOffNickCondition));
}

TEST_F(QRActionsControllerTest, EachEventOffersExactlyTheKindsThatApplyToIt)
{
    // Written out by event, kinds in order ("Y" offered): conditions from, channel, message,
    // mask, on/off nick; responses 1100 to 1116. A user's own join or part has nobody to give op
    // to, kick or ban; a notify nick has no channel.
    const struct {
        int event;
        const char* conditions;
        const char* responses;
    } table[] = {
        {QRAction::ChannelMessage, "YYYY.", "YYYYYYYYYYYYYYYYY"},
        {QRAction::PrivateMessage, "Y.YY.", "YYYYYYYYYYYYYYYYY"},
        {QRAction::Join, "YY.Y.", ".YYYYYYYYYYYYYYYY"},
        {QRAction::Part, "YY.Y.", "..YY......YYYYYYY"},
        {QRAction::OwnJoin, ".Y...", ".YYY......YY..Y.Y"},
        {QRAction::OwnPart, ".Y...", "..YY......YY..Y.Y"},
        {QRAction::OperatorGiven, "YY.Y.", ".YYY.Y.YYYYYYYYYY"},
        {QRAction::OperatorTaken, "YY.Y.", ".YYYY..YYYYYYYYYY"},
        {QRAction::NotifyOnLine, "....Y", "..YY......YYYYYYY"},
        {QRAction::NotifyOffLine, "....Y", "..YY......YYYYYYY"},
        {QRAction::ChannelNotice, "YYYY.", "YYYY.....YYYYYYYY"},
        {QRAction::PrivateNotice, "Y.YY.", "Y.YY.....YYYYYYYY"},
        {QRAction::ServerNotice, "Y.Y..", "Y........YYYYYYYY"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.event);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(QRActionsController::validateCondition(QRAction::FromCondition + i, row.event),
                      row.conditions[i] == 'Y') << "condition " << QRAction::FromCondition + i;
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(QRActionsController::validateAction(Response::FirstKind + i, row.event), row.responses[i] == 'Y')
                << "response " << Response::FirstKind + i;
    }

    // The sheet's pop-up follows the table: under the user's own join no op can be given.
    auto sheet = makeSheet();
    chooseEvent(*sheet, QRAction::OwnJoin);
    QRActionPopUp* responseKinds = sheet->responsesList()->rows()[0]->kindPopUp();
    responseKinds->validateItems();
    for (int kind : {int(Response::GiveOp), int(Response::DeOp), int(Response::GiveVoice), int(Response::Kick),
                     int(Response::Ban), int(Response::Highlight)})
        EXPECT_FALSE(responseKinds->isTagEnabled(kind)) << kind;
    EXPECT_TRUE(responseKinds->isTagEnabled(Response::SendNotice));
}

TEST_F(QRActionsControllerTest, ValidationTablesAgreeWithTheFirstKindOfEachEvent)
{
    auto sheet = makeSheet();
    for (int event = QRAction::FirstEvent; event <= QRAction::LastEvent; ++event) {
        SCOPED_TRACE(event);
        const int first = QRActionsController::firstValidConditionForEvent(event);
        EXPECT_TRUE(QRActionsController::validateCondition(first, event));
        // Every event allows the stop row, the sound and the user script.
        for (int kind : {int(Response::StopEvaluating), int(Response::PlaySound), int(Response::RunUserScript)})
            EXPECT_TRUE(QRActionsController::validateAction(kind, event));
    }
    EXPECT_EQ(QRActionsController::firstValidConditionForEvent(QRAction::ServerNotice), QRAction::MessageCondition);
    EXPECT_EQ(QRActionsController::firstValidConditionForEvent(9), -1);
    EXPECT_TRUE(QRActionsController::validateAction(Response::Highlight, 99));
}

} // namespace
