/*
 * Edits one notify entry whose masks are shown through a list model without data of its own: the
 * model asks the sheet for rows and passes edits back, and the sheet reads and writes the entry
 * held in m_notify. A new entry starts as a private object and reaches the list in okAction(). An
 * existing one is shared and changed in place, so setEditNotify() keeps a copy of its values and
 * endSheet() compares against it. Both OK and Cancel end in endSheet(). The flag
 * m_containsDuplicate blocks OK, Add, Remove and row selection until a mask gets a new text.
 */
#include "QRNotifyController.h"

#include "QREditableListModel.h"

#include "QRConnectionFields.h"
#include "QRFieldNote.h"
#include "QRNotifyList.h"
#include "QRNotifyMaskTable.h"
#include "QuorPreferences.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString ConnectionIDKey = QStringLiteral("ConnectionID");
const QString ConnectionNameKey = QStringLiteral("ConnectionName");
// The text of a mask added by the Add button, to be edited into a real one.
const QString NewMask = QStringLiteral("user@host");

QREditableListModel* masksOf(QAbstractItemModel* model) { return static_cast<QREditableListModel*>(model); }

// Copies the nick, profile and masks for the comparison in endSheet(). A further editable value
// has to be added here, or a change to it alone would not be reported to the list.
QVariantMap shownForm(const QRNotify& entry)
{
    return {{QStringLiteral("Nick"), entry.nick()},
            {QStringLiteral("ProfileID"), entry.profileID()},
            {QStringLiteral("MaskList"), entry.maskList()}};
}

// A mask is a user@host wildcard: no blanks in it, and not empty.
bool maskIsWellFormed(const QString& mask)
{
    if (mask.isEmpty())
        return false;
    return std::none_of(mask.cbegin(), mask.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QRNotifyController* QRNotifyController::open(QWidget* parent, QRNotifyList* list, const std::shared_ptr<QRNotify>& entry)
{
    auto* sheet = new QRNotifyController(parent, list, QuorPreferences::sharedPreferences());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (entry)
        sheet->setEditNotify(entry);
    // The static open() hides the one inherited from QDialog, hence the qualified name.
    sheet->QDialog::open();
    sheet->m_nickField->setFocus();
    sheet->m_nickField->selectAll();
    return sheet;
}

QRNotifyController::QRNotifyController(QWidget* parent, QRNotifyList* list, QuorPreferences* preferences)
    : QDialog(parent), m_list(list), m_preferences(preferences), m_notify(std::make_shared<QRNotify>())
{
    setObjectName(QStringLiteral("QRNotifyController"));
    setWindowTitle(tr("Add a notify"));
    setWindowModality(Qt::WindowModal);
    buildLayout();
    fillConnectionsPopUp();
    m_nickField->setText(m_notify->nick());
    m_nickField->selectAll();
    // setText() does not emit textEdited, so controlTextDidChange() has not run and the button is
    // set by hand.
    m_okButton->setEnabled(false);
}

QRNotifyController::~QRNotifyController()
{
    // An edit still open would be committed as the window hides, into a sheet half gone.
    m_maskTable->discardEditing();
}

void QRNotifyController::buildLayout()
{
    m_nickField = new QLineEdit(this);
    m_nickField->setObjectName(QStringLiteral("nickField"));
    m_nickNote = new QRFieldNote(QStringLiteral("nickNote"), this);
    m_connectionsPopUp = new QComboBox(this);
    m_connectionsPopUp->setObjectName(QStringLiteral("connectionsPopUp"));
    m_maskTable = new QRNotifyMaskTable(this);
    // The masks of the sheet's entry as a one-column list; every change goes through the sheet.
    m_masks = new QREditableListModel({[this] { return numberOfRows(); }, [this](int row) { return maskAtRow(row); },
                                       [this](int row, const QString& text) { setMaskAtRow(row, text); }},
                                      this);
    m_maskTable->setModel(m_masks);
    m_maskTable->setSelectionGuard([this](int row) { return shouldSelectRow(row); });
    m_maskTable->setMinimumHeight(120);
    // The drawer's add and remove buttons show these signs.
    m_addMaskButton = new QPushButton(QStringLiteral("+"), this);
    m_addMaskButton->setObjectName(QStringLiteral("addMaskButton"));
    m_addMaskButton->setToolTip(tr("Add a mask"));
    m_removeMaskButton = new QPushButton(QStringLiteral("\u2212"), this);
    m_removeMaskButton->setObjectName(QStringLiteral("removeMaskButton"));
    m_removeMaskButton->setToolTip(tr("Remove the selected mask"));
    for (QPushButton* button : {m_addMaskButton, m_removeMaskButton}) {
        // A push button in a dialog is auto-default, and Return on a focused one would add or
        // remove a mask instead of pressing OK.
        button->setAutoDefault(false);
        button->setFixedWidth(button->sizeHint().height() + 8);
    }

    auto* nickColumn = new QVBoxLayout;
    nickColumn->setSpacing(2);
    nickColumn->addWidget(m_nickField);
    nickColumn->addWidget(m_nickNote);
    auto* form = new QFormLayout;
    form->addRow(tr("Nick:"), nickColumn);
    form->addRow(tr("Connection:"), m_connectionsPopUp);
    auto* maskButtons = new QHBoxLayout;
    maskButtons->addWidget(m_addMaskButton);
    maskButtons->addWidget(m_removeMaskButton);
    maskButtons->addStretch();
    auto* maskColumn = new QVBoxLayout;
    maskColumn->addWidget(m_maskTable);
    maskColumn->addLayout(maskButtons);
    form->addRow(tr("Masks (user@host):"), maskColumn);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(QDialogButtonBox::Ok);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_nickField, &QLineEdit::textEdited, this, &QRNotifyController::controlTextDidChange);
    // activated fires for the user's choices alone, so filling the list and selectConnection() do
    // not write to the entry.
    connect(m_connectionsPopUp, &QComboBox::activated, this, &QRNotifyController::connectionsPopUpAction);
    connect(m_addMaskButton, &QPushButton::clicked, this, &QRNotifyController::addMaskAction);
    connect(m_removeMaskButton, &QPushButton::clicked, this, &QRNotifyController::removeMaskAction);
    connect(buttons, &QDialogButtonBox::accepted, this, &QRNotifyController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QRNotifyController::cancelAction);
}

// One item per stored profile, in stored order, then a separator and "All", chosen.
void QRNotifyController::fillConnectionsPopUp()
{
    m_connectionsPopUp->clear();
    const QList<QVariantMap> profiles = m_preferences ? m_preferences->connections() : QList<QVariantMap>();
    for (const QVariantMap& profile : profiles)
        m_connectionsPopUp->addItem(profile.value(ConnectionNameKey).toString(), profile.value(ConnectionIDKey).toLongLong());
    if (!profiles.isEmpty())
        m_connectionsPopUp->insertSeparator(m_connectionsPopUp->count());
    // Must stay the last item: selectConnection() finds it by position. With two profiles they sit
    // at 0 and 1, the separator at 2 and this at 3. Its data 0 is the profile id for every
    // connection.
    m_connectionsPopUp->addItem(tr("All"), qlonglong(0));
    m_connectionsPopUp->setCurrentIndex(m_connectionsPopUp->count() - 1);
}

void QRNotifyController::selectConnection(qlonglong profileID)
{
    const int index = profileID != 0 ? m_connectionsPopUp->findData(profileID) : -1;
    m_connectionsPopUp->setCurrentIndex(index >= 0 ? index : m_connectionsPopUp->count() - 1);
}

void QRNotifyController::setEditNotify(const std::shared_ptr<QRNotify>& entry)
{
    if (!entry)
        return;
    m_editingMode = true;
    m_notify = entry;
    // Taken before the profile may be reset below, so that the reset counts as a change and
    // endSheet() reports it even if the user alters nothing.
    m_shownAs = shownForm(*entry);
    const qlonglong profileID = entry->profileID();
    const bool known = profileID != 0 && m_connectionsPopUp->findData(profileID) >= 0;
    // An entry of a profile that is gone is watched on every connection from now on.
    if (!known && profileID != 0)
        entry->setProfileID(0);
    selectConnection(known ? profileID : 0);
    setWindowTitle(tr("Modify the notify %1").arg(entry->nick()));
    m_nickField->setText(entry->nick());
    m_nickField->selectAll();
    // The model reads through m_notify, which now points to another entry, so the rows shown are
    // out of date.
    masksOf(m_masks)->reload();
    controlTextDidChange();
}

void QRNotifyController::connectionsPopUpAction()
{
    const qlonglong profileID = m_connectionsPopUp->currentData().toLongLong();
    // activated also fires when the current item is picked again; that must not drop the status
    // kept for the profile.
    if (profileID == m_notify->profileID())
        return;
    m_notify->setProfileID(profileID);
    // The pollers of that profile (or, for every connection, all of them) see the nick afresh.
    m_notify->removeOnStatusForProfileID(profileID);
}

int QRNotifyController::numberOfRows() const { return int(m_notify->maskList().size()); }

QString QRNotifyController::maskAtRow(int row) const
{
    return row < 0 ? QString() : m_notify->maskList().value(row);
}

void QRNotifyController::addMaskAction()
{
    if (m_containsDuplicate) {
        beep();
        return;
    }
    QStringList masks = m_notify->maskList();
    // Tested before the append, or the new mask would find itself. The first Add gives false; a
    // second one with that text still in the list gives true and blocks further Adds.
    m_containsDuplicate = masks.contains(NewMask);
    masks.append(NewMask);
    m_notify->setMaskList(masks);
    masksOf(m_masks)->rowAppended();
    const int row = int(masks.size()) - 1;
    // The guard would refuse this row if the flag was just set, as shouldSelectRow() answers false
    // then.
    m_maskTable->selectRowUnguarded(row);
    m_maskTable->setFocus(Qt::OtherFocusReason);
    m_maskTable->edit(m_masks->index(row, 0));
    m_okButton->setEnabled(!m_containsDuplicate && nickIsWellFormed());
}

// Takes trimmed text and compares it with regard to case. With the masks a@b and c@d, row 1 edited
// to a@b is found at 0 and refused, e@f is not found and stored, and c@d is found in its own row,
// which sets the flag. Storing a new text is what clears the flag again.
void QRNotifyController::setMaskAtRow(int row, const QString& edited)
{
    QStringList masks = m_notify->maskList();
    if (row < 0 || row >= masks.size())
        return;
    const QString text = edited.trimmed();
    const qsizetype first = masks.indexOf(text);
    if (!maskIsWellFormed(text) || (first >= 0 && first != row)) {
        // Refused: the row keeps its text and is edited again.
        beep();
        editRowLater(row);
        m_okButton->setEnabled(false);
        return;
    }
    if (first < 0) {
        masks[row] = text;
        m_notify->setMaskList(masks);
        m_containsDuplicate = false;
        m_okButton->setEnabled(nickIsWellFormed());
        return;
    }
    // Committed unchanged, or the first of equal rows: it still has to be given another text.
    m_containsDuplicate = true;
}

// While the flag is set no row may be chosen, whichever is asked for; the row already selected is
// opened for editing again instead.
bool QRNotifyController::shouldSelectRow(int row)
{
    Q_UNUSED(row);
    if (!m_containsDuplicate)
        return true;
    const QModelIndexList selected = m_maskTable->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        editRowLater(selected.first().row());
    return false;
}

void QRNotifyController::editRowLater(int row)
{
    // Runs from the event loop, after the current table event is done. With this as context the
    // timer does nothing once the sheet is destroyed, and the row is checked again because masks
    // may have been removed meanwhile.
    QTimer::singleShot(0, this, [this, row] {
        if (row >= numberOfRows())
            return;
        m_maskTable->selectRowUnguarded(row);
        m_maskTable->setFocus(Qt::OtherFocusReason);
        m_maskTable->edit(m_masks->index(row, 0));
    });
}

void QRNotifyController::removeMaskAction()
{
    if (m_containsDuplicate) {
        beep();
        return;
    }
    const QModelIndexList selected = m_maskTable->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // An editor left open could write its text into the row that moves up: after removing row 1 of
    // three, the old row 2 is row 1. The list is read after the commit, since an earlier copy
    // would overwrite the mask just stored.
    m_maskTable->commitEditing();
    QStringList masks = m_notify->maskList();
    if (row >= masks.size())
        return;
    masks.removeAt(row);
    m_notify->setMaskList(masks);
    masksOf(m_masks)->rowRemoved(row);
}

bool QRNotifyController::nickIsWellFormed() const
{
    return QRConnectionFields::nickError(m_nickField->text().trimmed()).isEmpty();
}

void QRNotifyController::controlTextDidChange()
{
    const QString nick = m_nickField->text().trimmed();
    // An empty field shows no message, yet the button still depends on what nickError() says about
    // the empty text.
    m_nickNote->setMessage(nick.isEmpty() ? QString() : QRConnectionFields::nickError(nick));
    m_okButton->setEnabled(nickIsWellFormed());
}

// The conditions are tested after the commit, because storing the mask may turn the button off or
// set the flag during this very click.
void QRNotifyController::okAction()
{
    // A mask being edited is committed first, as clicking OK does.
    m_maskTable->commitEditing();
    // OK is off while a mask was refused or the nick cannot be one.
    if (m_containsDuplicate || !m_okButton->isEnabled() || !nickIsWellFormed()) {
        beep();
        return;
    }
    m_notify->setNick(m_nickField->text().trimmed());
    if (!m_editingMode && m_list)
        m_list->addNotify(m_notify);
    endSheet(QDialog::Accepted);
}

void QRNotifyController::cancelAction()
{
    endSheet(QDialog::Rejected);
}

// QDialog calls this for Escape and for closing the window; its own version would go straight to
// done() and skip the report in endSheet().
void QRNotifyController::reject()
{
    cancelAction();
}

void QRNotifyController::endSheet(int returnCode)
{
    // done() may lead back here through reject() as the window closes; the flag lets the end run
    // once.
    if (m_ended)
        return;
    m_ended = true;
    // What was changed in place is written now and the pollers take it up, whatever the end.
    if (m_editingMode && m_list && shownForm(*m_notify) != m_shownAs)
        m_list->notifyEntriesChanged();
    m_editingMode = false;
    done(returnCode);
}

void QRNotifyController::beep() const
{
    QApplication::beep();
}
