/*
 * Runs the sheet that creates or edits an action, and offers it to the rest of the program as a
 * service. open() builds the sheet, hands it the action if there is one, fills it once and shows
 * it without blocking. Filling turns the action's conditions and responses into rows of two lists;
 * a new action gets one row in each. Each change to a list comes back through rowsChanged to
 * rowsDidChange, which resizes the window and renews the keyboard order. The sheet owns the sound
 * and voice menus that its response rows show.
 */
#include "QRActionsController.h"

#include "NotificationCenter.h"
#include "QRActionConditionRow.h"
#include "QRActionEditorOpener.h"
#include "QRActionManager.h"
#include "QRActionMenuItems.h"
#include "QRActionPopUp.h"
#include "QRActionResponseRow.h"
#include "QRActionRowList.h"
#include "QRContext.h"
#include "QRRegistration.h"
#include "QRServices.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const QString kConnectionName = QStringLiteral("ConnectionName");
const QString kConnectionID = QStringLiteral("ConnectionID");
const QString kSoundsDidChange = QStringLiteral("SoundsDidChange");

// The action manager opens this sheet over the main window, with the shared preferences and the
// current connection's name.
class ActionEditorOpener : public QRActionEditorOpener {
public:
    explicit ActionEditorOpener(std::function<QWidget*()> mainWindow) : m_mainWindow(std::move(mainWindow)) {}
    void openActionEditor(const QRActionPtr& action) override
    {
        // The window is asked for at each opening and not when the opener is made; without a
        // function the sheet gets no parent.
        QRActionsController::open(m_mainWindow ? m_mainWindow() : nullptr, QRActionManager::sharedActionManager(), action);
    }

private:
    std::function<QWidget*()> m_mainWindow;
};

// As a constant at namespace scope it is set up without an explicit call. The lambda provides the
// opener under its interface type, so callers can open the editor without knowing this class.
const QRRegistration registration([](const QRRegistration::Context& context) -> QRRegistration::Undo {
    return QRServices::provide<QRActionEditorOpener>(std::make_shared<ActionEditorOpener>(context.mainWindow));
});

} // namespace

// Returns as soon as the sheet is shown. The sheet deletes itself when closed, so the pointer must
// not be used after that. A null action starts a new one, and any other is loaded for editing.
QRActionsController* QRActionsController::open(QWidget* parent, QRActionManager* manager, const QRActionPtr& action)
{
    QString current;
    if (QRContext* connection = QuorConnectionController::sharedConnectionController()->currentConnection())
        current = connection->contextName();
    auto* sheet = new QRActionsController(parent, manager, QuorPreferences::sharedPreferences(), current);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Has to come before fillSheet(), which picks its branch by m_editingMode and does its work
    // only once.
    if (action)
        sheet->setEditAction(action);
    sheet->fillSheet();
    // The qualified name is needed because this class's static open hides QDialog::open.
    sheet->QDialog::open();
    sheet->m_descriptionField->setFocus();
    return sheet;
}

QRActionsController::QRActionsController(QWidget* parent, QRActionManager* manager, QuorPreferences* preferences,
                                         const QString& currentConnection)
    : QDialog(parent), m_manager(manager), m_preferences(preferences), m_currentConnection(currentConnection)
{
    setObjectName(QStringLiteral("QRActionsController"));
    setWindowTitle(tr("Action"));
    setWindowModality(Qt::WindowModal);
    // Both models are children of the sheet. The response rows only point to them, so one menu
    // serves all rows of its kind.
    m_soundMenu = new QStandardItemModel(this);
    m_soundMenu->setObjectName(QStringLiteral("Quor Action Sound Menu"));
    m_voiceMenu = new QStandardItemModel(this);
    m_voiceMenu->setObjectName(QStringLiteral("Quor Action Voice Menu"));
    buildLayout();
    NotificationCenter::defaultCenter()->addObserver(this, kSoundsDidChange, nullptr,
                                                     [this](const Notification&) { populateSoundMenu(); });
}

QRActionsController::~QRActionsController()
{
    // The observer's lambda captures this; left registered, it would run on a deleted sheet at the
    // next change of the sounds.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// m_editingMode is true only together with a non-null m_action, which initForEditingAction()
// relies on when it dereferences the pointer.
void QRActionsController::setEditAction(const QRActionPtr& action)
{
    m_editingMode = action != nullptr;
    m_action = action;
}

// --- Layout -----------------------------------------------------------------------------------

void QRActionsController::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(8);
    layout->addWidget(buildHeader());

    auto* anyAll = new QHBoxLayout();
    anyAll->addWidget(new QLabel(tr("If"), this));
    m_anyAllPopUp = new QRActionPopUp(this);
    m_anyAllPopUp->setObjectName(QStringLiteral("anyAllPopUp"));
    // The title for all conditions comes first and is therefore what a new action starts with.
    // These items have no tags, so they are selected by title.
    m_anyAllPopUp->addItems({QRActionMenuItems::allTitle(), QRActionMenuItems::anyTitle()});
    anyAll->addWidget(m_anyAllPopUp);
    anyAll->addWidget(new QLabel(tr("of the following conditions are met:"), this));
    anyAll->addStretch(1);
    layout->addSpacing(4);
    layout->addLayout(anyAll);

    m_conditions = new QRActionRowList(this);
    m_conditions->setObjectName(QStringLiteral("conditionsList"));
    layout->addWidget(m_conditions);

    m_exeLabel = new QLabel(tr("Then do the following:"), this);
    m_exeLabel->setObjectName(QStringLiteral("exeLabel"));
    layout->addSpacing(4);
    layout->addWidget(m_exeLabel);
    m_responses = new QRActionRowList(this);
    m_responses->setObjectName(QStringLiteral("responsesList"));
    layout->addWidget(m_responses);
    // rowsDidChange() uses m_buttons, which is created further down. Connecting here works because
    // no row is added, and so no signal sent, before fillSheet().
    for (QRActionRowList* list : {m_conditions, m_responses}) {
        list->setMinimumWidth(760);
        connect(list, &QRActionRowList::rowsChanged, this, &QRActionsController::rowsDidChange);
    }

    auto* buttons = m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QRActionsController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QRActionsController::cancelAction);
    layout->addSpacing(4);
    layout->addWidget(buttons);
}

QWidget* QRActionsController::buildHeader()
{
    auto* header = new QWidget(this);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    m_descriptionField = new QLineEdit(header);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setPlaceholderText(tr("What the action does"));
    m_activeSwitch = new QCheckBox(tr("Active"), header);
    m_activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    m_connectionsPopUp = new QRActionPopUp(header);
    m_connectionsPopUp->setObjectName(QStringLiteral("connectionsPopUp"));
    m_connectionsPopUp->setMinimumWidth(180);
    m_eventsPopUp = new QRActionPopUp(header);
    m_eventsPopUp->setObjectName(QStringLiteral("eventsPopUp"));
    m_eventsPopUp->setItems(QRActionMenuItems::events());
    // activated reports choices by the user only, so selecting a stored event from code does not
    // run eventChanged().
    connect(m_eventsPopUp, &QComboBox::activated, this, &QRActionsController::eventChanged);

    grid->addWidget(new QLabel(tr("Description:"), header), 0, 0, Qt::AlignRight);
    grid->addWidget(m_descriptionField, 0, 1, 1, 3);
    grid->addWidget(m_activeSwitch, 0, 4);
    grid->addWidget(new QLabel(tr("Connection:"), header), 1, 0, Qt::AlignRight);
    grid->addWidget(m_connectionsPopUp, 1, 1);
    grid->addWidget(new QLabel(tr("Event:"), header), 1, 2, Qt::AlignRight);
    grid->addWidget(m_eventsPopUp, 1, 3, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 2);
    return header;
}

void QRActionsController::rowsDidChange()
{
    // The layout's fixed-size constraint makes the window exactly as tall as its lists.
    if (layout())
        layout()->activate();
    // New rows would otherwise come last in the keyboard's order, after OK and Cancel.
    QList<QWidget*> chain{m_descriptionField, m_activeSwitch, m_connectionsPopUp, m_eventsPopUp, m_anyAllPopUp};
    // A removed or replaced row has already left its list's layout, so rows() no longer returns it
    // even though its deletion is still pending.
    for (const QRActionRowList* list : {m_conditions, m_responses}) {
        for (const QRActionRow* row : list->rows())
            chain.append(row->focusChain());
    }
    chain.append(m_buttons->button(QDialogButtonBox::Ok));
    chain.append(m_buttons->button(QDialogButtonBox::Cancel));
    // setTabOrder takes pairs, so a chain of A, B, C is set as A to B, then B to C. Going from
    // front to back matters, since each call places the second widget right behind the first.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// --- Filling ------------------------------------------------------------------------------------

void QRActionsController::fillSheet()
{
    // Filling appends rows, so a second run would add them again.
    if (m_filled)
        return;
    m_filled = true;
    // These are the values of a new action; initForEditingAction() overwrites the check box and
    // the event with the stored ones.
    m_activeSwitch->setChecked(true);
    populateConnections();
    m_eventsPopUp->setCurrentIndex(0);
    // The sounds must be in the menu before any row is filled: fill() looks the stored sound up
    // there and would not find it in an empty menu.
    populateSoundMenu();
    if (m_editingMode)
        initForEditingAction();
    else
        initForDefaultAction();
}

// Lists the profiles in their stored order, then a separator and the entry for all connections:
// with two profiles these take the places 0, 1, 2 and 3. Without profiles or preferences that last
// entry stands alone.
void QRActionsController::populateConnections()
{
    m_connectionsPopUp->clear();
    const QList<QVariantMap> profiles = m_preferences ? m_preferences->connections() : QList<QVariantMap>();
    for (const QVariantMap& profile : profiles)
        m_connectionsPopUp->addItem(profile.value(kConnectionName).toString());
    if (!profiles.isEmpty())
        m_connectionsPopUp->insertSeparator(m_connectionsPopUp->count());
    m_connectionsPopUp->addItem(QRActionMenuItems::allConnectionsTitle());
}

// The selected event decides the first rows, so an event must be selected before this runs. Each
// list gets one row, the first kind that is valid for the event.
void QRActionsController::initForDefaultAction()
{
    const int event = m_eventsPopUp->selectedTag();
    m_conditions->appendRow(newConditionOfType(firstValidConditionForEvent(event)));
    m_responses->appendRow(newActionOfType(firstValidActionForEvent(event)));
    // selectTitle() is tried only when a connection is current; if it finds no such title, the
    // entry for all connections is selected instead.
    if (m_currentConnection.isEmpty() || !m_connectionsPopUp->selectTitle(m_currentConnection))
        m_connectionsPopUp->selectTitle(QRActionMenuItems::allConnectionsTitle());
}

void QRActionsController::initForEditingAction()
{
    const QRAction& action = *m_action;
    m_descriptionField->setText(action.actionDescription());
    m_activeSwitch->setChecked(action.isActive());

    // The action holds a profile's ID while the pop-up holds titles, so the ID is first turned
    // into a name. Without an ID, or with one that matches no profile, the name stays empty and
    // the entry for all connections is selected.
    QString profileName;
    if (action.profileID() && m_preferences) {
        for (const QVariantMap& profile : m_preferences->connections()) {
            if (UserDefaults::toInteger(profile.value(kConnectionID)) == *action.profileID()) {
                profileName = profile.value(kConnectionName).toString();
                break;
            }
        }
    }
    if (profileName.isEmpty() || !m_connectionsPopUp->selectTitle(profileName))
        m_connectionsPopUp->selectTitle(QRActionMenuItems::allConnectionsTitle());

    // The event is set before the lists are filled. As this is no choice by the user,
    // eventChanged() does not run.
    m_eventsPopUp->selectTag(action.actionEvent());
    m_anyAllPopUp->selectTitle(action.allConditionsMustBeSatisfied() ? QRActionMenuItems::allTitle()
                                                                     : QRActionMenuItems::anyTitle());
    fillConditions(action);
    fillResponses(action);
    // A rule from the file may lack one of the lists; an empty list would have no add button
    // left to start it again.
    if (m_conditions->count() == 0 && firstValidConditionForEvent(action.actionEvent()) >= 0)
        m_conditions->appendRow(newConditionOfType(firstValidConditionForEvent(action.actionEvent())));
    // A negative kind means that the event has none to offer; the list then stays empty.
    if (m_responses->count() == 0 && firstValidActionForEvent(action.actionEvent()) >= 0)
        m_responses->appendRow(newActionOfType(firstValidActionForEvent(action.actionEvent())));
}

// An action keeps its conditions in one list per kind, so the rows come out grouped in the order
// of this table. An action with one message condition and two from conditions shows from, from,
// message.
void QRActionsController::fillConditions(const QRAction& action)
{
    // The table holds pointers, so the action's lists are read in place without being copied; they
    // are only used while action is alive.
    const std::pair<int, const QVariantList*> groups[] = {
        {QRAction::FromCondition, &action.fromConditions()},
        {QRAction::ChannelCondition, &action.channelConditions()},
        {QRAction::MaskCondition, &action.maskConditions()},
        {QRAction::MessageCondition, &action.messageConditions()},
    };
    for (const auto& [kind, conditions] : groups) {
        for (const QVariant& condition : *conditions) {
            QRActionConditionRow* row = newConditionOfType(kind);
            // The row gets its values before it is added, so rowsChanged is sent for a finished
            // row.
            row->fill(condition.toMap());
            m_conditions->appendRow(row);
        }
    }
    // This condition is a single string and not a list, so it gives at most one row, placed after
    // the others. An empty string means there is no such condition.
    if (!action.onoffNickCondition().isEmpty()) {
        QRActionConditionRow* row = newConditionOfType(QRAction::OnOffNickCondition);
        row->setText(action.onoffNickCondition());
        m_conditions->appendRow(row);
    }
}

void QRActionsController::fillResponses(const QRAction& action)
{
    for (const QRActionResponse& response : action.responseList()) {
        // A stored kind outside the known range has no row to show it and is left out: with kinds
        // from 1100 to 1116, a 1120 is skipped. A stop entry in the list is skipped too, because
        // the flag below stands for it and both together would give two stop rows.
        const int kind = response.responseType();
        if (kind < QRActionResponse::FirstKind || kind > QRActionResponse::LastKind
            || kind == QRActionResponse::StopEvaluating)
            continue;
        QRActionResponseRow* row = newActionOfType(kind);
        row->fill(response);
        m_responses->appendRow(row);
    }
    // The flag has no place among the responses, so its row is put last.
    if (action.stopEvaluatingActions())
        m_responses->appendRow(newActionOfType(QRActionResponse::StopEvaluating));
}
