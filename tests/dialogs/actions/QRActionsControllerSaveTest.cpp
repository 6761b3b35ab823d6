// The rule the action editor builds on OK: conditions and responses from the rows, the profile,
// the alerts that keep the sheet open, and editing a stored rule (same identifier, a new object
// in the old one's place; Cancel changes nothing).
#include "ActionSheetFixture.h"

#include <QCheckBox>

namespace {

using Response = QRActionResponse;

// Checks what OK and Cancel in the action editor do to the rules the manager holds. A test sets
// the rows through the fixture's helpers, presses OK and reads the resulting rule back from the
// manager; a refused sheet is judged by its result, the unchanged count and the alert text. The
// editing tests start from storedRule() and pass it to makeSheet, so the sheet opens with that
// rule shown. Rows must have their kind before their values are set, and at least one condition
// needs a value before OK can succeed.
class QRActionsControllerSaveTest : public ActionSheetFixture {
protected:
    QString alertText(const QRActionsController& sheet) const
    {
        // Joins the two parts of the alert with a slash so one string covers both. Without an
        // alert it returns an empty string, which lets saved and refused cases use the same
        // comparison.
        QMessageBox* alert = sheet.alert();
        return alert ? alert->text() + QLatin1Char('/') + alert->informativeText() : QString();
    }
    static QVariantMap textCondition(const QString& operand, int op)
    {
        // The form in which the rule keeps a text condition, so an expected list can be compared
        // with it as a whole.
        return {{QRAction::OperandKey, operand}, {QRAction::OperatorKey, op}};
    }
};

// Follows one complete sheet into a rule. Five condition rows become four conditions and three
// response rows become two responses and the stop flag.
TEST_F(QRActionsControllerSaveTest, OKAddsTheRuleTheRowsDescribe)
{
    auto sheet = makeSheet(nullptr, QStringLiteral("Home"));
    sheet->descriptionField()->setText(QStringLiteral("Greet friends"));
    sheet->activeSwitch()->setChecked(false);
    sheet->anyAllPopUp()->selectTitle(QStringLiteral("any"));
    // This has to come before the values, since it adds the missing rows and changes their kinds;
    // condition() finds no row for an index past the end.
    setKinds(sheet->conditionsList(), {QRAction::FromCondition, QRAction::ChannelCondition,
                                       QRAction::MaskCondition, QRAction::MessageCondition, QRAction::FromCondition});
    condition(*sheet, 0)->setText(QStringLiteral("ann"));
    condition(*sheet, 0)->setOperatorCode(QRAction::BeginsWith);
    condition(*sheet, 1)->setText(QStringLiteral("#a, #b"));
    condition(*sheet, 1)->setOperatorCode(QRAction::IsIn);
    condition(*sheet, 2)->setText(QStringLiteral("*@*.example.org"));
    condition(*sheet, 3)->setText(QStringLiteral("hello"));
    // The last sender row is empty: dropped without a word.
    setKinds(sheet->responsesList(), {Response::SendChannelMessage, Response::Kick, Response::StopEvaluating});
    // The kick row is left as it is, without a reason, and the stop row has nothing to fill in.
    control(response(*sheet, 0), "messageField")->setText(QStringLiteral("hi %nick"));

    ASSERT_TRUE(pressOK(*sheet));
    ASSERT_EQ(manager->count(), 1);
    const QRActionPtr rule = manager->actions()[0];
    EXPECT_EQ(rule->actionDescription(), QStringLiteral("Greet friends"));
    EXPECT_FALSE(rule->isActive());
    EXPECT_FALSE(rule->allConditionsMustBeSatisfied());
    // The sheet was opened with "Home" as the current connection, and that profile has the
    // identifier 101 in the fixture.
    EXPECT_EQ(rule->profileID(), std::optional<qlonglong>(101));
    EXPECT_EQ(rule->actionEvent(), QRAction::ChannelMessage);
    // Both sender rows would belong to this list. It holds "ann" alone because the empty one was
    // dropped.
    EXPECT_EQ(rule->fromConditions(), QVariantList{textCondition(QStringLiteral("ann"), QRAction::BeginsWith)});
    ASSERT_EQ(rule->channelConditions().size(), 1);
    // The text "#a, #b" is stored as a list of two names, split at the comma and without the
    // space.
    EXPECT_EQ(rule->channelConditions()[0].toMap().value(QRAction::OperandKey).toStringList(),
              (QStringList{QStringLiteral("#a"), QStringLiteral("#b")}));
    EXPECT_EQ(rule->channelConditions()[0].toMap().value(QRAction::OperatorKey).toInt(), QRAction::IsIn);
    EXPECT_EQ(rule->maskConditions().size(), 1);
    // No operator was chosen for this row, so Contains is what a message condition starts with.
    EXPECT_EQ(rule->messageConditions(), QVariantList{textCondition(QStringLiteral("hello"), QRAction::Contains)});
    // The stop row is not counted here; it is checked as a flag at the end.
    ASSERT_EQ(rule->responseList().size(), 2);
    EXPECT_EQ(rule->responseList()[0].channelMessage(), QStringLiteral("hi %nick"));
    // A kick with no reason is kept, with an empty reason.
    EXPECT_TRUE(rule->responseList()[1].kick());
    EXPECT_EQ(rule->responseList()[1].reason(), QString());
    EXPECT_TRUE(rule->stopEvaluatingActions());
}

// The pop-up shows names but the rule stores the identifier, or no value for all connections. In
// the first case "Work" gives 202, in the second "All" gives an empty optional.
TEST_F(QRActionsControllerSaveTest, TheConnectionItemNamesTheProfile)
{
    struct Case {
        const char* profiles[2];
        const char* chosen;
        std::optional<qlonglong> stored;
    };
    const Case cases[] = {
        {{"Home", "Work"}, "Work", 202},
        {{"Home", "Work"}, "All", std::nullopt},
        // A profile called like the "All" item is taken as every connection.
        {{"Home", "All"}, "All", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        model->setConnections({{{QStringLiteral("ConnectionName"), QString::fromUtf8(c.profiles[0])},
                                {QStringLiteral("ConnectionID"), 101}},
                               {{QStringLiteral("ConnectionName"), QString::fromUtf8(c.profiles[1])},
                                {QStringLiteral("ConnectionID"), 202}}});
        // Made after setConnections, so the pop-up is filled from this case's profiles and not
        // from the fixture's.
        auto sheet = makeSheet();
        sheet->connectionsPopUp()->setCurrentIndex(sheet->connectionsPopUp()->findText(QString::fromUtf8(c.chosen)));
        condition(*sheet, 0)->setText(QStringLiteral("ann"));
        ASSERT_TRUE(pressOK(*sheet));
        // The rules of earlier cases stay in the manager, so the one just saved is the last.
        EXPECT_EQ(manager->actions().last()->profileID(), c.stored);
    }
}

// OK needs a valid condition and a valid response. Each case leaves out one of them or is just
// complete enough, and the alert must name the part that is missing.
TEST_F(QRActionsControllerSaveTest, ARuleWithoutAValidConditionOrResponseIsRefused)
{
    struct Case {
        const char* what;
        int event;
        std::function<void(QRActionsController&)> fill;
        const char* alert; // empty: saved
    };
    const auto condition0 = [this](QRActionsController& sheet, const char* text) {
        condition(sheet, 0)->setText(QString::fromUtf8(text));
    };
    // An empty sender and an empty nick to watch for are both refused as conditions. The stop row
    // on its own is enough on the response side, although it gives no response object.
    const Case cases[] = {
        {"empty condition", QRAction::ChannelMessage, [&](QRActionsController& s) { condition0(s, ""); },
         "I cannot add the new action./The action must contain at least one valid condition."},
        {"empty notify nick", QRAction::NotifyOnLine, [&](QRActionsController& s) { condition0(s, ""); },
         "I cannot add the new action./The action must contain at least one valid condition."},
        {"notify nick", QRAction::NotifyOnLine, [&](QRActionsController& s) {
             condition0(s, "ann");
             chooseKind(response(s, 0), Response::Notify);
         }, ""},
        {"private message without a nick", QRAction::ChannelMessage, [&](QRActionsController& s) {
             condition0(s, "ann");
             chooseKind(response(s, 0), Response::SendPrivateMessage);
             control(response(s, 0), "messageField")->setText(QStringLiteral("hello"));
         }, "I cannot add the new action./The action must contain at least one valid response."},
        {"speech without text", QRAction::ChannelMessage, [&](QRActionsController& s) {
             condition0(s, "ann");
             chooseKind(response(s, 0), Response::SpeakString);
         }, "I cannot add the new action./The action must contain at least one valid response."},
        {"only the stop row", QRAction::ChannelMessage, [&](QRActionsController& s) {
             condition0(s, "ann");
             chooseKind(response(s, 0), Response::StopEvaluating);
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = makeSheet();
        // The event comes first because it decides which kinds the rows may have; fill then works
        // on the rows that belong to it.
        chooseEvent(*sheet, c.event);
        c.fill(*sheet);
        // The cases share one manager, so the count is compared with its value before this case
        // and not with a fixed number.
        const qsizetype before = manager->count();
        const bool saved = pressOK(*sheet);
        // An empty alert text in the table means the case is expected to be saved.
        EXPECT_EQ(saved, *c.alert == '\0');
        EXPECT_EQ(manager->count(), before + (saved ? 1 : 0));
        EXPECT_EQ(alertText(*sheet), QString::fromUtf8(c.alert));
        if (!saved) // the rows stay as they were
            EXPECT_EQ(sheet->conditionsList()->count(), 1);
    }
}

TEST_F(QRActionsControllerSaveTest, AnEmptyDescriptionIsNamedForTheList)
{
    auto sheet = makeSheet();
    condition(*sheet, 0)->setText(QStringLiteral("ann"));
    ASSERT_TRUE(pressOK(*sheet));
    // The rule is given this text when the user leaves the description blank, so it still has
    // something to show in a list.
    EXPECT_EQ(manager->actions()[0]->actionDescription(), QStringLiteral("<no action description>"));
    // The any/all pop-up was not touched, so a new rule starts with all conditions required.
    EXPECT_TRUE(manager->actions()[0]->allConditionsMustBeSatisfied());
}

// A stored rule with every kind of condition, some responses, the stop flag and a profile.
QRActionPtr storedRule()
{
    // Profile 202 is "Work" in the fixture, which is what the editing test expects the pop-up to
    // show.
    auto rule = std::make_shared<QRAction>(QRAction::ChannelNotice, 202);
    // A fixed number, so the test can see that the saved rule has the same identifier and not a
    // new one.
    rule->setActionID(123456);
    rule->setActionDescription(QStringLiteral("Watch the notices"));
    rule->setIsActive(false);
    rule->setAllConditionsMustBeSatisfied(true);
    // The conditions are added in another order than the sheet shows them, so the grouping by kind
    // becomes visible.
    rule->addConditionMessage(QStringLiteral("urgent"), QRAction::MatchesRegex);
    rule->addConditionFrom(QStringLiteral("bot"), QRAction::EndsWith);
    rule->addConditionMask(QStringLiteral("*@services.*"));
    // Two channels separated by a space; the row shows them as "#ops,#staff".
    rule->addConditionChannel(QStringLiteral("#ops #staff"), QRAction::DoesNotContain);
    Response notice(Response::SendNotice);
    notice.setNotice(QStringLiteral("seen"), QStringLiteral("%nick"));
    rule->addResponse(notice);
    // A kind the editor has no row for. It stands between two known responses, so that leaving it
    // out shifts the index of the one after it.
    Response unknown(1200);
    rule->addResponse(unknown);
    Response sticky(Response::Notify);
    sticky.setNotifyWithGrowl(true);
    sticky.setStickyGrowlNotify(true);
    rule->addResponse(sticky);
    rule->setStopEvaluatingActions(true);
    return rule;
}

// Runs a stored rule through the sheet. First the rows must show it, then a changed description is
// saved, and the new object must take the old one's place while everything else the sheet shows
// stays equal.
TEST_F(QRActionsControllerSaveTest, EditingShowsTheRuleAndReplacesItWithTheSameIdentifier)
{
    const QRActionPtr first = std::make_shared<QRAction>(QRAction::Join, std::nullopt);
    first->addConditionFrom(QStringLiteral("x"), QRAction::Contains);
    const QRActionPtr stored = storedRule();
    // This rule comes first and must stay untouched at index 0, so a replacement at the wrong
    // place or an appended rule would be noticed.
    manager->addAction(first);
    manager->addAction(stored);

    auto sheet = makeSheet(stored);
    EXPECT_TRUE(sheet->editingMode());
    EXPECT_EQ(sheet->descriptionField()->text(), QStringLiteral("Watch the notices"));
    EXPECT_FALSE(sheet->activeSwitch()->isChecked());
    EXPECT_EQ(sheet->connectionsPopUp()->currentText(), QStringLiteral("Work"));
    EXPECT_EQ(sheet->eventsPopUp()->selectedTag(), QRAction::ChannelNotice);
    EXPECT_EQ(sheet->anyAllPopUp()->currentText(), QStringLiteral("all"));
    // Group by group: sender, channel, mask, message.
    EXPECT_EQ(kinds(sheet->conditionsList()), (QList<int>{QRAction::FromCondition, QRAction::ChannelCondition,
                                                          QRAction::MaskCondition, QRAction::MessageCondition}));
    EXPECT_EQ(condition(*sheet, 0)->operatorCode(), QRAction::EndsWith);
    EXPECT_EQ(condition(*sheet, 1)->text(), QStringLiteral("#ops,#staff"));
    EXPECT_EQ(condition(*sheet, 1)->operatorCode(), QRAction::DoesNotContain);
    EXPECT_EQ(condition(*sheet, 3)->operatorCode(), QRAction::MatchesRegex);
    // The response of an unknown kind is not shown; the stop flag is a row of its own, last.
    EXPECT_EQ(kinds(sheet->responsesList()), (QList<int>{Response::SendNotice, Response::Notify,
                                                         Response::StopEvaluating}));
    // Row 1 is the sticky notification: it was the third response of the rule, but the unknown
    // kind before it has no row.
    EXPECT_TRUE(control<QCheckBox>(response(*sheet, 1), "stickyBox")->isChecked());
    // A row added now starts empty: it does not take the values of the rows just shown.
    addBelow(sheet->responsesList(), 0);
    chooseKind(sheet->responsesList()->rows()[1], Response::SendNotice);
    EXPECT_EQ(control(response(*sheet, 1), "nickField")->text(), QString());
    EXPECT_EQ(control(response(*sheet, 1), "messageField")->text(), QString());
    // Takes the trial row out again, so the rows describe the stored rule when OK is pressed.
    removeAt(sheet->responsesList(), 1);

    sheet->descriptionField()->setText(QStringLiteral("Watch"));
    ASSERT_TRUE(pressOK(*sheet));
    ASSERT_EQ(manager->count(), 2);
    const QRActionPtr saved = manager->actions()[1];
    // Pointers are compared here: the manager must hold a new object, so code that still holds the
    // old rule does not see it change.
    EXPECT_NE(saved, stored);
    EXPECT_EQ(manager->actions()[0], first);
    EXPECT_EQ(saved->actionID(), 123456);
    EXPECT_EQ(saved->actionDescription(), QStringLiteral("Watch"));
    EXPECT_EQ(stored->actionDescription(), QStringLiteral("Watch the notices"));
    EXPECT_EQ(saved->profileID(), std::optional<qlonglong>(202));
    // The channels went through the text "#ops,#staff" and back, and must end as the same list and
    // operator.
    EXPECT_EQ(saved->channelConditions(), stored->channelConditions());
    EXPECT_EQ(saved->messageConditions(), stored->messageConditions());
    EXPECT_EQ(saved->maskConditions(), stored->maskConditions());
    EXPECT_EQ(saved->fromConditions(), stored->fromConditions());
    EXPECT_TRUE(saved->stopEvaluatingActions());
    // The rule had three responses and the saved one has two, as the response without a row is not
    // carried over. Index 1 here therefore matches index 2 of the stored rule.
    ASSERT_EQ(saved->responseList().size(), 2);
    EXPECT_EQ(saved->responseList()[0].toArchiveMap(), stored->responseList()[0].toArchiveMap());
    EXPECT_EQ(saved->responseList()[1].toArchiveMap(), stored->responseList()[2].toArchiveMap());
    // Once the rule is saved the sheet no longer counts as editing it.
    EXPECT_FALSE(sheet->editingMode());
}

TEST_F(QRActionsControllerSaveTest, CancellingLeavesTheStoredRuleAlone)
{
    const QRActionPtr stored = storedRule();
    manager->addAction(stored);
    // A copy of the contents taken before the sheet opens. Comparing the pointer alone would miss
    // a change made inside the same object.
    const QVariantMap before = stored->toArchiveMap();
    auto sheet = makeSheet(stored);
    sheet->descriptionField()->setText(QStringLiteral("changed"));
    // Choosing another event reaches further than a text field, since it also decides which rows
    // are allowed; cancelling must leave no trace of it in the rule.
    chooseEvent(*sheet, QRAction::NotifyOnLine);
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    ASSERT_EQ(manager->count(), 1);
    EXPECT_EQ(manager->actions()[0], stored);
    EXPECT_EQ(stored->toArchiveMap(), before);
}

TEST_F(QRActionsControllerSaveTest, AStoredProfileThatIsGoneShowsAllConnections)
{
    // Neither of the fixture's profiles has the identifier 999, so the pop-up has no item for it
    // and stands on "All".
    auto rule = std::make_shared<QRAction>(QRAction::ChannelMessage, 999);
    rule->addConditionFrom(QStringLiteral("ann"), QRAction::Contains);
    auto sheet = makeSheet(rule);
    EXPECT_EQ(sheet->connectionsPopUp()->currentText(), QStringLiteral("All"));
    // A rule without responses still opens with a response row to start from.
    EXPECT_EQ(sheet->responsesList()->count(), 1);
}

} // namespace
