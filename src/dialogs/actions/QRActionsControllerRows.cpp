// The rows of the action editor: which kinds an event allows, making, adding, removing and
// changing rows, and pruning the lists when the event changes.
#include "QRActionsController.h"

#include "QRActionConditionRow.h"
#include "QRActionPopUp.h"
#include "QRActionResponse.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"

#include <array>

namespace {

// Both tables have 13 rows, one for each event from 10 to 22 (22 - 10 + 1), so this range check
// keeps the row index inside them. A new event needs a row in each table as well as a new
// LastEvent.
bool isEvent(int event)
{
    return event >= QRAction::FirstEvent && event <= QRAction::LastEvent;
}

// The condition kinds each event allows, by kind - 1000 (from, channel, message, mask, on/off).
constexpr std::array<std::array<bool, 5>, 13> kConditionTable{{
    {1, 1, 1, 1, 0}, // 10 channel message
    {1, 0, 1, 1, 0}, // 11 private message
    {1, 1, 0, 1, 0}, // 12 join
    {1, 1, 0, 1, 0}, // 13 part
    {0, 1, 0, 0, 0}, // 14 own join
    {0, 1, 0, 0, 0}, // 15 own part
    {1, 1, 0, 1, 0}, // 16 op given
    {1, 1, 0, 1, 0}, // 17 op taken
    {0, 0, 0, 0, 1}, // 18 notify on line
    {0, 0, 0, 0, 1}, // 19 notify off line
    {1, 1, 1, 1, 0}, // 20 channel notice
    {1, 0, 1, 1, 0}, // 21 private notice
    {1, 0, 1, 0, 0}, // 22 server notice
}};

// The response kinds each event allows, by kind - 1100.
constexpr std::array<std::array<bool, 17>, 13> kResponseTable{{
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // 10
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // 11
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // 12
    {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, // 13
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1}, // 14
    {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1}, // 15
    {0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // 16
    {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, // 17
    {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, // 18
    {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, // 19
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, // 20
    {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, // 21
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, // 22
}};

// Whether table allows the kind in column for event; anything goes for an unknown event.
template<size_t Kinds>
bool allows(const std::array<std::array<bool, Kinds>, 13>& table, int event, int column)
{
    if (!isEvent(event))
        return true;
    // The column is tested before it is used as an index, since a negative one would become a huge
    // size_t. Event 13 with response kind 1101 gives row 3, column 1, which holds 0, so the kind
    // is refused.
    return column >= 0 && column < int(Kinds) && table[size_t(event - QRAction::FirstEvent)][size_t(column)];
}

} // namespace

bool QRActionsController::validateCondition(int kind, int event)
{
    // For a known event, a kind outside 1000 to 1004 falls outside the five columns and is
    // refused. Kind 1004 with event 18 reads row 8, column 4, and is allowed.
    return allows(kConditionTable, event, kind - QRAction::FromCondition);
}

bool QRActionsController::validateAction(int kind, int event)
{
    return allows(kResponseTable, event, kind - QRActionResponse::FirstKind);
}

// The starting kind is written out here, not searched for in kConditionTable, so a change to one
// has to be matched in the other: a kind returned here must be allowed in the event's row. Event
// 22 starts on a message condition although its row allows a from condition too.
int QRActionsController::firstValidConditionForEvent(int event)
{
    switch (event) {
    case 14:
    case 15: return QRAction::ChannelCondition;
    case 18:
    case 19: return QRAction::OnOffNickCondition;
    case 22: return QRAction::MessageCondition;
    // An unknown event has no starting kind even though validateCondition lets everything through
    // for it, so callers that add a row check for -1.
    default: return isEvent(event) ? QRAction::FromCondition : -1;
    }
}

int QRActionsController::firstValidActionForEvent(int event) const
{
    // Kinds are tried in ascending order, so the order of their numbers decides what a new row
    // starts as. For event 13 the table refuses 1100 and 1101, which makes 1102 the first
    // candidate.
    for (int kind = QRActionResponse::FirstKind; kind <= QRActionResponse::StopEvaluating; ++kind) {
        // The row to be made is not in the list yet, so a kind that may not repeat must have a
        // count of 0 here, whereas validateActionItem accepts 1.
        if (validateAction(kind, event) && (numberOfActionViewWithTag(kind) == 0 || allowDuplicateForAction(kind)))
            return kind;
    }
    return -1;
}

// addConditions hands this kind to the rule through a setter, while the other kinds are added one
// after another.
bool QRActionsController::allowDuplicateForCondition(int kind)
{
    return kind != QRAction::OnOffNickCondition;
}

bool QRActionsController::allowDuplicateForAction(int kind)
{
    // Kinds not named here count as single-use, so a new kind that may have several rows must be
    // added to this list.
    switch (kind) {
    case QRActionResponse::SendChannelMessage:
    case QRActionResponse::SendPrivateMessage:
    case QRActionResponse::SendNotice:
    case QRActionResponse::ExecuteScript:
    case QRActionResponse::RunUserScript: return true;
    default: return false;
    }
}

int QRActionsController::numberOfConditionViewWithTag(int kind) const
{
    return m_conditions->countOfKind(kind);
}

int QRActionsController::numberOfActionViewWithTag(int kind) const
{
    return m_responses->countOfKind(kind);
}

bool QRActionsController::validateConditionItem(int kind) const
{
    // Tags outside the condition kinds are not judged here and stay available.
    if (kind < QRAction::FromCondition || kind > QRAction::OnOffNickCondition)
        return true;
    const int event = m_eventsPopUp->selectedTag();
    // The count covers the whole list, including the row whose pop-up is asking. A limit of 1 lets
    // that row go on offering its own kind; at 2 a single-use kind is no longer offered.
    return validateCondition(kind, event)
        && (numberOfConditionViewWithTag(kind) <= 1 || allowDuplicateForCondition(kind));
}

bool QRActionsController::validateActionItem(int kind) const
{
    if (kind < QRActionResponse::FirstKind || kind > QRActionResponse::SpeakString)
        return true;
    const int event = m_eventsPopUp->selectedTag();
    return validateAction(kind, event) && (numberOfActionViewWithTag(kind) <= 1 || allowDuplicateForAction(kind));
}

// --- Making rows -------------------------------------------------------------------------------

QRActionConditionRow* QRActionsController::newConditionOfType(int kind)
{
    auto* row = new QRActionConditionRow(kind);
    row->setBackgroundColor(QRActionRowList::evenColor());
    // The validator reads the selected event and the row counts each time it is called, so
    // existing rows follow a change of event without being given a new one.
    row->kindPopUp()->setValidator([this](int tag) { return validateConditionItem(tag); });
    connect(row, &QRActionRow::addRequested, this, &QRActionsController::addCondition);
    connect(row, &QRActionRow::removeRequested, this, &QRActionsController::removeCondition);
    connect(row, &QRActionRow::kindChosen, this, &QRActionsController::conditionChanged);
    return row;
}

QRActionResponseRow* QRActionsController::newActionOfType(int kind)
{
    // Starting the speech engine to list its voices can take a while: only a sheet with a
    // speak row pays for it.
    if (kind == QRActionResponse::SpeakString && !m_voicesListed)
        populateVoiceMenu();
    // The row is given the sheet's own menu models, which are later cleared and refilled in place;
    // they must not be swapped for new objects while rows exist.
    auto* row = new QRActionResponseRow(kind, m_soundMenu, m_voiceMenu);
    row->setBackgroundColor(QRActionRowList::evenColor());
    row->kindPopUp()->setValidator([this](int tag) { return validateActionItem(tag); });
    connect(row, &QRActionRow::addRequested, this, &QRActionsController::addAction);
    connect(row, &QRActionRow::removeRequested, this, &QRActionsController::removeAction);
    connect(row, &QRActionRow::kindChosen, this, &QRActionsController::actionChanged);
    connect(row, &QRActionResponseRow::addOrRemoveSoundRequested, this, &QRActionsController::addOrRemoveSound);
    return row;
}

// --- Adding, removing and changing rows ------------------------------------------------------------

void QRActionsController::addCondition(QRActionRow* below)
{
    const int kind = firstValidConditionForEvent(m_eventsPopUp->selectedTag());
    if (kind < 0)
        return;
    // The new row goes right after the one that asked: index 2 gives position 3. A row that is not
    // in the list gives -1 + 1 = 0, the top.
    m_conditions->insertRow(newConditionOfType(kind), int(m_conditions->rows().indexOf(below)) + 1);
}

void QRActionsController::addAction(QRActionRow* below)
{
    const int kind = firstValidActionForEvent(m_eventsPopUp->selectedTag());
    // Nothing is added when every kind the event allows already has its row and none of them may
    // repeat.
    if (kind < 0)
        return;
    m_responses->insertRow(newActionOfType(kind), int(m_responses->rows().indexOf(below)) + 1);
}

void QRActionsController::removeCondition(QRActionRow* row)
{
    // The last row stays: without it the list would have no add button left.
    if (m_conditions->count() > 1)
        m_conditions->removeRow(row);
}

void QRActionsController::removeAction(QRActionRow* row)
{
    if (m_responses->count() > 1)
        m_responses->removeRow(row);
}

void QRActionsController::conditionChanged(QRActionRow* row, int kind)
{
    // A change of kind swaps the whole row for a new one; only the kind is passed on here, not
    // what was entered in the old row.
    m_conditions->replaceRow(row, newConditionOfType(kind));
}

void QRActionsController::actionChanged(QRActionRow* row, int kind)
{
    // Choosing the speak kind for the first time also starts the listing of voices, through
    // newActionOfType.
    m_responses->replaceRow(row, newActionOfType(kind));
}

// --- Changing the event ------------------------------------------------------------------------

void QRActionsController::eventChanged()
{
    const int event = m_eventsPopUp->selectedTag();
    pruneConditions(event);
    pruneResponses(event);
}

void QRActionsController::pruneConditions(int event)
{
    for (QRActionRow* row : m_conditions->rows()) {
        // The count is read again on each pass because removals shrink the list. When it reaches
        // 1, the current row is the one left, so it is replaced, not removed. Going from event 10
        // to 14 with a from row and a mask row removes the first and turns the second into a
        // channel row.
        if (m_conditions->count() == 1) {
            // A kind is refused only for a known event, so the replacement kind below cannot be
            // -1.
            if (validateCondition(row->kind(), event))
                m_conditions->layoutRows();
            else
                m_conditions->replaceRow(row, newConditionOfType(firstValidConditionForEvent(event)));
            return;
        }
        if (!validateCondition(row->kind(), event))
            removeCondition(row);
    }
}

void QRActionsController::pruneResponses(int event)
{
    for (QRActionRow* row : m_responses->rows()) {
        if (m_responses->count() == 1) {
            // The old row is still counted here, which does no harm: it is replaced only when its
            // kind is not allowed, and such a kind is never picked. With event 22 and a lone row
            // of kind 1101, the replacement is 1100.
            const int replacement = firstValidActionForEvent(event);
            if (validateAction(row->kind(), event))
                m_responses->layoutRows();
            else if (replacement >= 0)
                m_responses->replaceRow(row, newActionOfType(replacement));
            return;
        }
        if (!validateAction(row->kind(), event))
            removeAction(row);
    }
}
