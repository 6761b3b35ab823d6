// OK and Cancel of the action editor: the new rule built from the rows and handed to the action
// manager, or the reason it cannot be.
#include "QRActionsController.h"

#include "QRActionConditionRow.h"
#include "QRActionManager.h"
#include "QRActionMenuItems.h"
#include "QRActionPopUp.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

void QRActionsController::okAction()
{
    // On a null result buildAction has already shown the reason, and the sheet stays open with its
    // input intact.
    std::shared_ptr<QRAction> action = buildAction();
    if (!action)
        return;
    if (m_editingMode && m_action) {
        // The identifier is copied before the hand-over, so the manager receives a rule that
        // already carries the old one's identity.
        action->setActionID(m_action->actionID());
        if (m_manager)
            m_manager->replaceAction(m_action, action);
    } else if (m_manager) {
        m_manager->addAction(action);
    }
    // The old rule is let go only after replaceAction has used it to find what to replace.
    m_action.reset();
    m_editingMode = false;
    done(QDialog::Accepted);
}

void QRActionsController::cancelAction()
{
    m_action.reset();
    m_editingMode = false;
    done(QDialog::Rejected);
}

std::shared_ptr<QRAction> QRActionsController::buildAction()
{
    // The profile stays unset for the all-connections item, without preferences, or when no
    // profile has the chosen name.
    std::optional<qlonglong> profileID;
    const QString connection = m_connectionsPopUp->currentText();
    if (connection != QRActionMenuItems::allConnectionsTitle() && m_preferences) {
        for (const QVariantMap& profile : m_preferences->connections()) {
            if (profile.value(QStringLiteral("ConnectionName")).toString() == connection) {
                profileID = UserDefaults::toInteger(profile.value(QStringLiteral("ConnectionID")));
                // If two profiles share a name, the first one's identifier is used.
                break;
            }
        }
    }
    auto action = std::make_shared<QRAction>(m_eventsPopUp->selectedTag(), profileID);
    const QString description = m_descriptionField->text();
    action->setActionDescription(description.isEmpty() ? tr("<no action description>") : description);
    action->setIsActive(m_activeSwitch->isChecked());
    if (m_anyAllPopUp->currentText() == QRActionMenuItems::allTitle())
        action->setAllConditionsMustBeSatisfied(true);

    // Conditions are checked before responses, so a sheet lacking both reports the conditions
    // first.
    if (!addConditions(*action)) {
        showAlert(tr("I cannot add the new action."), tr("The action must contain at least one valid condition."));
        return nullptr;
    }
    addResponses(*action);
    // Stopping is a flag on the rule and not an entry in its response list, so a rule whose one
    // row is the stop kind passes.
    if (action->responseList().isEmpty() && !action->stopEvaluatingActions()) {
        showAlert(tr("I cannot add the new action."), tr("The action must contain at least one valid response."));
        return nullptr;
    }
    return action;
}

bool QRActionsController::addConditions(QRAction& action) const
{
    for (QRActionRow* base : m_conditions->rows()) {
        // The cast is unchecked: it relies on this list holding condition rows only.
        auto* row = static_cast<QRActionConditionRow*>(base);
        const QString text = row->text();
        // Rows left blank are skipped without a message; one filled row beside a blank one is
        // enough.
        if (text.isEmpty())
            continue;
        switch (row->kind()) {
        case QRAction::FromCondition: action.addConditionFrom(text, row->operatorCode()); break;
        case QRAction::ChannelCondition: action.addConditionChannel(text, row->operatorCode()); break;
        case QRAction::MessageCondition: action.addConditionMessage(text, row->operatorCode()); break;
        case QRAction::MaskCondition: action.addConditionMask(text); break;
        case QRAction::OnOffNickCondition: action.setOnOffNickCondition(text); break;
        default: break;
        }
    }
    // The test looks at what the rule holds, not at how many rows were read, so a row that added
    // nothing does not count.
    return !action.fromConditions().isEmpty() || !action.channelConditions().isEmpty()
        || !action.messageConditions().isEmpty() || !action.maskConditions().isEmpty()
        || !action.onoffNickCondition().isEmpty();
}

void QRActionsController::addResponses(QRAction& action) const
{
    for (QRActionRow* base : m_responses->rows()) {
        auto* row = static_cast<QRActionResponseRow*>(base);
        if (row->kind() == QRActionResponse::StopEvaluating) {
            action.setStopEvaluatingActions(true);
            continue;
        }
        // A row that yields no response is passed over; okAction fails only if nothing else is
        // left.
        if (std::optional<QRActionResponse> response = row->response())
            action.addResponse(*response);
    }
}

void QRActionsController::showAlert(const QString& title, const QString& text)
{
    // One alert shows at a time. The pointer is a QPointer, so it turns null by itself once a
    // closed alert has been deleted.
    if (m_alert)
        m_alert->close();
    m_alert = new QMessageBox(QMessageBox::Information, tr("Action"), title, QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("actionAlert"));
    m_alert->setInformativeText(text);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // Unlike exec, open returns at once, so buildAction returns null while the alert is still on
    // screen.
    m_alert->open();
}
