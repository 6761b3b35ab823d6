/*
 * Runs the address book window: a list of people beside the selected person's name, e-mail,
 * picture and nicks, with a sheet to add a person and a question before one is deleted. Edits go
 * to the AddressBook in m_ab, whose changed signal comes back queued to addressBookChanged, which
 * rereads the people and refills the details. m_selectedID is the anchor of the shared state:
 * selectedPerson looks it up afresh, and m_nicks and m_pendingNick describe that person's rows.
 * Steps that cannot be done end in refuse, which writes to the status line, so the layout has to
 * be built before the folder is opened.
 */
#include "QRABManager.h"
#include "QRWindowOpeners.h"

#include "QREditableListModel.h"
#include "QRABPictureWell.h"

#include "AddressBook.h"
#include "QRCloseShortcut.h"
#include "QRFrameAutosave.h"
#include "QRNotifyMaskTable.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The window deletes itself on closing; the QPointer then turns null, which is how sharedABManager
// knows to make a new one.
QPointer<QRABManager> s_shared;

// The Window menu's Address Book.
const QRRegistration registration([](const QRRegistration::Context&) {
    // The opener goes through sharedABManager, so choosing the menu item while the window is open
    // brings that window forward instead of making a second one.
    return QRWindowOpeners::add(QStringLiteral("addressBookManager"), QRABManager::tr("&Address Book"),
                                QRWindowOpeners::AddressBookPlace, [] { QRABManager::sharedABManager(); });
});

// The button is made without a parent and gets one when its layout is joined to the window's. With
// Qt::TabFocus a click does not take the keyboard focus, so a nick being edited is still in
// editing when the button's action runs.
QPushButton* smallButton(const QString& text, const char* name, const QString& tip)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedWidth(32);
    return button;
}

} // namespace

// The people as the window last read them; the rows change only at a reset, so a re-read of the
// folder never shows a row count the view was not told of.
class QRABManager::PeopleModel : public QAbstractListModel {
public:
    // The rows are a snapshot copied in by reset(), not a live view of the address book.
    explicit PeopleModel(QObject* parent) : QAbstractListModel(parent) {}

    // A flat list: a valid parent is a person, and a person has no child rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_people.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A valid index has a row of at least 0, so just the upper end needs checking.
        if (!index.isValid() || index.row() >= m_people.size() || role != Qt::DisplayRole)
            return {};
        return m_people[index.row()].displayName();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // Replaces the whole snapshot. Pointers handed out by at() point into the old list and must
    // not be used after this.
    void reset(const QList<AddressBookPerson>& people)
    {
        beginResetModel();
        m_people = people;
        endResetModel();
    }
    // Gives null for a row outside the list, so the -1 of rowOf can be passed straight in. The
    // pointer holds until the next reset().
    const AddressBookPerson* at(int row) const { return row >= 0 && row < m_people.size() ? &m_people[row] : nullptr; }
    // The row of the person with this id, or -1 when the snapshot has none. Rows shift between
    // resets, so callers keep the id and ask again.
    int rowOf(const QString& id) const
    {
        for (int i = 0; i < m_people.size(); ++i)
            if (m_people[i].id == id)
                return i;
        return -1;
    }

private:
    QList<AddressBookPerson> m_people;
};

QRABManager* QRABManager::sharedABManager()
{
    // Built and placed once per window; later calls skip to showing and raising the same one.
    if (!s_shared) {
        s_shared = new QRABManager;
        s_shared->setAttribute(Qt::WA_DeleteOnClose);
        QRFrameAutosave::placeOnScreen(s_shared);
    }
    s_shared->show();
    s_shared->raise();
    s_shared->activateWindow();
    return s_shared;
}

// Null when no window is open; unlike sharedABManager it neither makes nor shows one.
QRABManager* QRABManager::existingABManager()
{
    return s_shared;
}

// The address book is a child of the window and goes with it. A folder that fails to open does not
// stop the window from coming up: the reason stands in the status line.
QRABManager::QRABManager(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ab(new AddressBook(folder, this))
{
    setObjectName(QStringLiteral("addressBookWindow"));
    QRCloseShortcut::install(this);
    setWindowTitle(tr("Address Book"));
    buildLayout();
    buildNewPersonSheet();
    // Queued: an edit re-reads the folder while the view may still be inside the edit.
    connect(m_ab, &AddressBook::changed, this, &QRABManager::addressBookChanged, Qt::QueuedConnection);
    // The folder is made before anything is shown, so the first link has a place to go.
    QString error;
    // refuse writes to m_statusLine, so this has to come after buildLayout.
    if (!m_ab->open(&error))
        refuse(error);
    // The first fill is done directly, without waiting for a changed signal.
    m_peopleModel->reset(m_ab->people());
    validateButtons();
}

QRABManager::~QRABManager() = default;

// Creates the models, the views, the buttons and the layouts, in that order. The views need their
// models before anything is connected to their selection.
void QRABManager::buildLayout()
{
    m_peopleModel = new PeopleModel(this);
    // The selected person's nicks, one editable row each; every change goes through the window.
    m_nicksModel = new QREditableListModel({[this] { return numberOfNicks(); }, [this](int row) { return nickAtRow(row); },
                                            [this](int row, const QString& text) { setNickAtRow(row, text); }},
                                           this);

    m_peopleView = new QRNotifyMaskTable(this);
    m_peopleView->setObjectName(QStringLiteral("peopleTable"));
    m_peopleView->setModel(m_peopleModel);
    m_peopleView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Connected after setModel, because setModel gives the view a new selection model and a
    // connection to an earlier one would hear nothing.
    connect(m_peopleView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QRABManager::peopleSelectionChanged);

    m_nicksView = new QRNotifyMaskTable(this);
    m_nicksView->setObjectName(QStringLiteral("nicksTable"));
    m_nicksView->setModel(m_nicksModel);
    // Text dropped anywhere on the table adds nicks: the drop is the table's, not a row's.
    m_nicksView->setAcceptDrops(true);
    m_nicksView->viewport()->setAcceptDrops(true);
    // An item view receives its drags and drops on the viewport, so the filter sits there and
    // eventFilter sees them before the view does.
    m_nicksView->viewport()->installEventFilter(this);
    connect(m_nicksView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QRABManager::validateButtons);

    m_imageView = new QRABPictureWell(this);
    m_imageView->setFixedSize(96, 96);
    connect(m_imageView, &QRABPictureWell::imageChanged, this, &QRABManager::imageChangedAction);

    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    // Name and e-mail are for display; fillDetails writes them from the selected person.
    m_nameField->setReadOnly(true);
    m_emailField = new QLineEdit(this);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setReadOnly(true);

    m_addPersonButton = smallButton(QStringLiteral("+"), "addPersonButton", tr("Add a person"));
    m_removePersonButton = smallButton(QStringLiteral("\u2212"), "removePersonButton", tr("Delete the person"));
    m_addButton = smallButton(QStringLiteral("+"), "addNickButton", tr("Add a nick"));
    m_removeButton = smallButton(QStringLiteral("\u2212"), "removeNickButton", tr("Remove the nick"));
    connect(m_addPersonButton, &QPushButton::clicked, this, &QRABManager::addPersonAction);
    connect(m_removePersonButton, &QPushButton::clicked, this, &QRABManager::removePersonAction);
    connect(m_addButton, &QPushButton::clicked, this, &QRABManager::addAction);
    connect(m_removeButton, &QPushButton::clicked, this, &QRABManager::removeAction);

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setWordWrap(true);

    auto* people = new QVBoxLayout;
    people->addWidget(new QLabel(tr("People"), this));
    people->addWidget(m_peopleView, 1);
    auto* personButtons = new QHBoxLayout;
    personButtons->addWidget(m_addPersonButton);
    personButtons->addWidget(m_removePersonButton);
    personButtons->addStretch(1);
    people->addLayout(personButtons);

    auto* fields = new QFormLayout;
    fields->addRow(tr("Name:"), m_nameField);
    fields->addRow(tr("E-mail:"), m_emailField);
    auto* card = new QHBoxLayout;
    card->addWidget(m_imageView, 0, Qt::AlignTop);
    card->addLayout(fields, 1);

    auto* details = new QVBoxLayout;
    details->addLayout(card);
    details->addWidget(new QLabel(tr("IRC nicks"), this));
    details->addWidget(m_nicksView, 1);
    auto* nickButtons = new QHBoxLayout;
    nickButtons->addWidget(m_addButton);
    nickButtons->addWidget(m_removeButton);
    nickButtons->addStretch(1);
    details->addLayout(nickButtons);

    auto* columns = new QHBoxLayout;
    columns->addLayout(people, 2);
    columns->addLayout(details, 3);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(columns, 1);
    outer->addWidget(m_statusLine);
    resize(560, 380);
}

// The sheet is built once and reused: addPersonAction empties and opens it, and
// newPersonSheetDidEnd reads the fields after it closes.
void QRABManager::buildNewPersonSheet()
{
    m_npWin = new QDialog(this);
    m_npWin->setObjectName(QStringLiteral("newPersonSheet"));
    m_npWin->setWindowTitle(tr("New Person"));
    m_npWin->setWindowModality(Qt::WindowModal);
    m_fnField = new QLineEdit(m_npWin);
    m_fnField->setObjectName(QStringLiteral("firstNameField"));
    m_lnField = new QLineEdit(m_npWin);
    m_lnField->setObjectName(QStringLiteral("lastNameField"));
    m_neField = new QLineEdit(m_npWin);
    m_neField->setObjectName(QStringLiteral("emailAddressField"));
    m_npOkButton = new QPushButton(tr("OK"), m_npWin);
    m_npOkButton->setObjectName(QStringLiteral("okButton"));
    m_npOkButton->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), m_npWin);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* form = new QFormLayout;
    form->addRow(tr("First name:"), m_fnField);
    form->addRow(tr("Last name:"), m_lnField);
    form->addRow(tr("E-mail:"), m_neField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_npOkButton);
    auto* outer = new QVBoxLayout(m_npWin);
    outer->addLayout(form);
    outer->addLayout(buttons);
    // The three fields share one slot, since OK depends on all of them together.
    for (QLineEdit* field : {m_fnField, m_lnField, m_neField})
        connect(field, &QLineEdit::textChanged, this, &QRABManager::controlTextDidChange);
    connect(m_npOkButton, &QPushButton::clicked, this, &QRABManager::okAction);
    connect(cancel, &QPushButton::clicked, this, &QRABManager::cancelAction);
    // OK, Cancel and Escape all end in finished, so the result is handled in one place, by its
    // code.
    connect(m_npWin, &QDialog::finished, this, &QRABManager::newPersonSheetDidEnd);
}

// Looks the id up on each call. Null means that nobody is selected or that the id is not in the
// snapshot, as for a person just added and not yet listed. The pointer is good until the people
// model is reset.
const AddressBookPerson* QRABManager::selectedPerson() const
{
    return m_selectedID.isEmpty() ? nullptr : m_peopleModel->at(m_peopleModel->rowOf(m_selectedID));
}

// Moves the view's selection and leaves m_selectedID to peopleSelectionChanged. An id that is not
// listed clears the selection.
void QRABManager::selectPerson(const QString& id)
{
    const int row = m_peopleModel->rowOf(id);
    if (row < 0)
        m_peopleView->clearSelection();
    else
        m_peopleView->selectRowUnguarded(row);
}

// With the stored nicks "ann" and "ann_" and a new row being added, this gives "ann", "ann_",
// "<nick>".
QStringList QRABManager::shownNicks() const
{
    QStringList rows;
    for (int i = 0; i < numberOfNicks(); ++i)
        rows.append(nickAtRow(i));
    return rows;
}

void QRABManager::peopleSelectionChanged()
{
    // The reset of a reload empties the selection before the person is selected again.
    if (m_reloading)
        return;
    // An empty selection leads to a null person and an empty id, which blanks the details below.
    const QModelIndexList rows = m_peopleView->selectionModel()->selectedRows();
    const AddressBookPerson* person = rows.isEmpty() ? nullptr : m_peopleModel->at(rows.first().row());
    const QString id = person ? person->id : QString();
    if (id != m_selectedID) {
        // The edit is dropped before the id changes: setNickAtRow stores under m_selectedID, so
        // text handed in later would land on the newly selected person.
        m_nicksView->discardEditing();
        m_selectedID = id;
        m_pendingNick = false;
    }
    fillDetails();
    validateButtons();
}

// Shows the selected person as the snapshot has them, or blank fields when there is none. It also
// replaces m_nicks, so the nick rows follow what was last read from the address book.
void QRABManager::fillDetails()
{
    const AddressBookPerson* person = selectedPerson();
    m_nameField->setText(person ? person->displayName() : QString());
    m_emailField->setText(person ? person->email : QString());
    QImage picture;
    if (person && !person->picture.isEmpty())
        picture.loadFromData(person->picture);
    // Without a picture, or with data that cannot be decoded, the image stays null and the well is
    // given that.
    m_imageView->setImage(picture);
    // Set before the reload below, because the nick model's callbacks read m_nicks and
    // m_pendingNick.
    m_nicks = person ? person->nicks : QStringList();
    if (!person)
        m_pendingNick = false;
    // The current row is noted before the reload and selected again if it still exists: row 2 is
    // kept with three rows, but not when two are left.
    const int nickRow = m_nicksView->currentIndex().row();
    m_nicksModel->reload();
    if (nickRow >= 0 && nickRow < numberOfNicks())
        m_nicksView->selectRowUnguarded(nickRow);
}

// Has to be called after a change of person or of nick selection. Adding a person needs no
// selection; the other controls need a person, and removing a nick needs a selected nick as well.
void QRABManager::validateButtons()
{
    const bool person = selectedPerson() != nullptr;
    m_addButton->setEnabled(person);
    m_addPersonButton->setEnabled(true);
    m_removePersonButton->setEnabled(person);
    m_imageView->setEditable(person);
    m_removeButton->setEnabled(person && m_nicksView->selectionModel()->hasSelection());
}

void QRABManager::addressBookChanged()
{
    // The rows of the people table move when someone adds or deletes a card: the selection
    // follows the person (by UID), never the row.
    const QString keep = m_selectedID;
    m_peopleView->discardEditing();
    // While this is set, peopleSelectionChanged returns at once. Otherwise the emptied selection
    // would clear m_selectedID and throw away a nick edit, though the person is still there.
    m_reloading = true;
    m_peopleModel->reset(m_ab->people());
    // If a card listed earlier is added, a person at row 3 is found at row 4 and selected there.
    const int row = m_peopleModel->rowOf(keep);
    if (row >= 0)
        m_peopleView->selectRowUnguarded(row);
    m_reloading = false;
    // The person is gone from the folder, so fillDetails below finds nobody and empties the
    // details.
    if (m_peopleModel->rowOf(keep) < 0) {
        m_selectedID.clear();
        m_pendingNick = false;
    }
    m_peopleView->viewport()->update();
    fillDetails();
    validateButtons();
}

// --- Nicks ----------------------------------------------------------------------------------------

int QRABManager::numberOfNicks() const
{
    // The row being added counts as one more after the stored nicks.
    return int(m_nicks.size()) + (m_pendingNick ? 1 : 0);
}

QString QRABManager::nickAtRow(int row) const
{
    // With two stored nicks, rows 0 and 1 come from m_nicks, row 2 is "<nick>" while one is being
    // added, and other rows give an empty string.
    if (row >= 0 && row < m_nicks.size())
        return m_nicks[row];
    return m_pendingNick && row == m_nicks.size() ? PlaceholderNick : QString();
}

// Asks for the edit once control is back in the event loop, so that the editor now handing in its
// text can finish closing first.
void QRABManager::editNickLater(int row)
{
    const QString person = m_selectedID;
    QTimer::singleShot(0, this, [this, row, person] {
        // By the time the timer fires another person may be selected or the row may be gone; the
        // request is then dropped.
        if (person != m_selectedID || row >= numberOfNicks())
            return;
        editNick(row);
    });
}

void QRABManager::editNick(int row)
{
    // A row in editing stays so: focusing the table would take the keyboard from its editor,
    // which hands its text in, and a "<nick>" handed in asks for its row to be edited again, and
    // again. Another row's edit ends as its editor decides.
    if (m_nicksView->isEditing()) {
        // Asked for the row already in editing, it just gives the keyboard back to that row's
        // editor.
        if (m_nicksView->currentIndex().row() == row) {
            if (QWidget* editor = m_nicksView->indexWidget(m_nicksView->currentIndex()))
                editor->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    m_nicksView->selectRowUnguarded(row);
    m_nicksView->setFocus(Qt::OtherFocusReason);
    m_nicksView->edit(m_nicksModel->index(row, 0));
}

// Takes the text of a finished edit. Blank or placeholder text sends the row back to editing, an
// unchanged nick is not written, and the rest is stored as a whole new list.
void QRABManager::setNickAtRow(int row, const QString& text)
{
    const QString nick = text.trimmed();
    if (!selectedPerson() || row < 0 || row >= numberOfNicks()) {
        refuse(tr("There is no such nick to change."));
        return;
    }
    if (nick.isEmpty() || nick == PlaceholderNick) {
        // Not a nick yet: the row stays in editing and nothing is stored.
        editNickLater(row);
        return;
    }
    // The change is made on a copy, so a failed write leaves m_nicks as it was.
    QStringList nicks = m_nicks;
    // A row below the stored count replaces that nick; the row just past it is the one being
    // added, so its text is appended.
    if (row < nicks.size()) {
        if (nicks[row] == nick)
            return;
        nicks[row] = nick;
    } else {
        nicks.append(nick);
    }
    // When the write fails the reason is shown and the row goes back to editing.
    if (!storeNicks(nicks)) {
        editNickLater(row);
        return;
    }
    // Compared with the old list, so it must stay before the assignment below. With two stored
    // nicks and row 2 handed in, 2 >= 2 ends the added row; against the new list of three the flag
    // would stay set and a second "<nick>" row would show.
    if (row >= m_nicks.size())
        m_pendingNick = false;
    m_nicks = nicks;
}

// Writes the selected person's complete nick list. It leaves m_nicks alone: the caller takes over
// the new list when this returns true.
bool QRABManager::storeNicks(const QStringList& nicks)
{
    QString error;
    if (!m_ab->setNicks(m_selectedID, nicks, &error)) {
        refuse(error);
        return false;
    }
    m_statusLine->clear();
    return true;
}

void QRABManager::addAction()
{
    if (!selectedPerson()) {
        refuse(tr("Choose a person first."));
        return;
    }
    // Pressing "+" again while a new row is waiting goes back to that row instead of adding
    // another.
    if (!m_pendingNick) {
        // Set before the model is told, so that numberOfNicks already counts the new row.
        m_pendingNick = true;
        m_nicksModel->rowAppended();
    }
    // "+" ends the edit of another row, as a click elsewhere does.
    const int row = numberOfNicks() - 1;
    // The other row holds a stored nick, so handing in its edit replaces an entry in place and the
    // row number worked out above still holds.
    if (m_nicksView->isEditing() && m_nicksView->currentIndex().row() != row)
        m_nicksView->commitEditing();
    editNick(row);
    validateButtons();
}

void QRABManager::removeAction()
{
    const QModelIndexList rows = m_nicksView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (!selectedPerson() || row < 0 || row >= numberOfNicks()) {
        refuse(tr("Choose a nick to remove first."));
        return;
    }
    // The editor's text is dropped rather than handed in, since it would be stored for a row that
    // is about to go or move. The row was read before this.
    m_nicksView->discardEditing();
    if (row == m_nicks.size()) {
        // The new row was never stored: it just goes.
        m_pendingNick = false;
        m_nicksModel->reload();
        validateButtons();
        return;
    }
    // Removing row 0 of "ann", "bob" stores just "bob". The shown list changes after the write has
    // succeeded.
    QStringList nicks = m_nicks;
    nicks.removeAt(row);
    if (storeNicks(nicks)) {
        m_nicks = nicks;
        m_nicksModel->reload();
        validateButtons();
    }
}

// Collects the new nicks of all lines and stores them in one write, so they are taken together or
// not at all. A "<nick>" row being added stays, after the new ones.
bool QRABManager::dropNicks(const QString& text)
{
    if (!selectedPerson()) {
        refuse(tr("Choose the person the nicks belong to first."));
        return false;
    }
    QStringList nicks = m_nicks;
    int added = 0;
    // Splits at runs of line ends, so "Ann\r\n\r\nbob\nANN" gives Ann, bob and ANN. Spaces do not
    // split: "ann bob" on one line is one nick.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString nick = line.trimmed();
        // Checked against the growing list and without regard to case, so in that example ANN is
        // skipped because Ann was appended just before.
        if (nick.isEmpty() || nick == PlaceholderNick || nicks.contains(nick, Qt::CaseInsensitive))
            continue;
        nicks.append(nick);
        ++added;
    }
    // Nothing new means no write, and the drop is reported as refused.
    if (added == 0) {
        refuse(tr("The dropped text holds no new nick."));
        return false;
    }
    if (!storeNicks(nicks))
        return false;
    m_nicks = nicks;
    m_nicksModel->reload();
    return true;
}

// Handles drags and drops on the nicks table itself; returning true keeps the view's own handling
// from running. Other events and objects pass through.
bool QRABManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_nicksView->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Text dragged out of this same table is refused, as its nicks are already here.
        if (drag->source() != m_nicksView && drag->mimeData()->hasText()) {
            // A copy, so that the program the text comes from does not take it for moved and
            // remove it.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The drop is accepted if the nicks were really stored; dropNicks has already told the
        // user why when they were not.
        if (drop->mimeData()->hasText() && dropNicks(drop->mimeData()->text())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// --- People ---------------------------------------------------------------------------------------

void QRABManager::addPersonAction()
{
    // The sheet is reused, so the text of the last person is cleared first.
    for (QLineEdit* field : {m_fnField, m_lnField, m_neField})
        field->clear();
    // Set by hand: clearing a field that is already empty sends no textChanged, so
    // controlTextDidChange may not run here.
    m_npOkButton->setEnabled(false);
    m_fnField->setFocus();
    // open() returns at once; the answer arrives in newPersonSheetDidEnd.
    m_npWin->open();
}

// One field with more than blanks is enough: an e-mail address alone enables OK, three fields of
// spaces do not.
void QRABManager::controlTextDidChange()
{
    m_npOkButton->setEnabled(!m_fnField->text().trimmed().isEmpty() || !m_lnField->text().trimmed().isEmpty()
                             || !m_neField->text().trimmed().isEmpty());
}

void QRABManager::okAction()
{
    // okAction is public and can be called without the button, so the same condition is checked
    // here.
    if (!m_npOkButton->isEnabled())
        return;
    m_npWin->done(1);
}

void QRABManager::cancelAction()
{
    m_npWin->done(0);
}

void QRABManager::newPersonSheetDidEnd(int returnCode)
{
    // 1 comes from okAction; Cancel, Escape and closing the window end with another code and store
    // nothing.
    if (returnCode != 1)
        return;
    QString id;
    QString error;
    if (!m_ab->addPerson(m_fnField->text(), m_lnField->text(), m_neField->text(), &id, &error)) {
        refuse(error);
        return;
    }
    m_statusLine->clear();
    // The new person is selected once the queued reload has listed them.
    m_selectedID = id;
    // Until the queued reload, selectedPerson finds no row for the new id and gives null, so nick
    // actions are refused in the meantime.
    m_pendingNick = false;
}

QMessageBox* QRABManager::removeQuestion() const
{
    // Null before a first question and again once the box has been deleted.
    return m_question.data();
}

void QRABManager::removePersonAction()
{
    const AddressBookPerson* person = selectedPerson();
    if (!person) {
        refuse(tr("Choose the person to delete first."));
        return;
    }
    // A question still around is discarded, so the new one takes its place in m_question.
    if (m_question)
        m_question->deleteLater();
    // Copied out, because person points into the people model and a reload while the question is
    // open would leave it dangling.
    const QString id = person->id;
    const QString name = person->nameForQuestion();
    m_question = new QMessageBox(QMessageBox::Warning, tr("Delete Person"),
                                 tr("Delete “%1” from the address book?").arg(name), QMessageBox::NoButton, this);
    m_question->setObjectName(QStringLiteral("removePersonQuestion"));
    m_question->setInformativeText(tr("The card is removed from the contacts folder, for every program that "
                                      "reads it. This cannot be undone."));
    QPushButton* remove = m_question->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    QPushButton* keep = m_question->addButton(QMessageBox::Cancel);
    keep->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is the default, so pressing Return deletes nothing.
    m_question->setDefaultButton(keep);
    m_question->setWindowModality(Qt::WindowModal);
    // The handler keeps its own pointer: m_question may name a newer question by the time this one
    // finishes.
    QMessageBox* question = m_question;
    connect(question, &QMessageBox::finished, this, [this, question, remove, id] {
        // Deletion waits for the event loop, so the clicked button can still be read below.
        question->deleteLater();
        // The answer is about the person named, even when the list moved meanwhile.
        if (question->clickedButton() != remove)
            return;
        QString error;
        if (!m_ab->removePerson(id, &error))
            refuse(error);
        else
            m_statusLine->clear();
    });
    m_question->open();
}

// --- Picture --------------------------------------------------------------------------------------

void QRABManager::imageChangedAction(const QImage& dropped)
{
    const AddressBookPerson* person = selectedPerson();
    if (!person || dropped.isNull()) {
        refuse(person ? tr("That is not a picture.") : tr("Choose the person the picture belongs to first."));
        // Puts the stored picture, or an empty well, back in place of the refused image.
        fillDetails();
        return;
    }
    QImage image = dropped;
    // The longer side is brought down to 512 with the proportions kept: 1024 x 768 becomes 512 x
    // 384. Smaller pictures keep their size.
    if (image.width() > MaximumPictureSide || image.height() > MaximumPictureSide)
        image = image.scaled(MaximumPictureSide, MaximumPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // Encoded in memory first, so an image that cannot be written as PNG is refused before the
    // card is touched.
    if (!image.save(&buffer, "PNG")) {
        refuse(tr("The picture cannot be stored."));
        fillDetails();
        return;
    }
    // Saved at once: a picture is never only in the window.
    if (!m_ab->setPicture(person->id, png, &error)) {
        refuse(error);
        fillDetails();
        return;
    }
    m_statusLine->clear();
}

// The common end of refused steps. The text also stays in m_lastError after a later success has
// cleared the status line.
void QRABManager::refuse(const QString& why)
{
    m_lastError = why;
    m_statusLine->setText(why);
    QApplication::beep();
}

void QRABManager::closeEvent(QCloseEvent* event)
{
    // Everything was stored as it was made; an unfinished new nick row is not a nick.
    m_nicksView->discardEditing();
    // Ends the sheet with a code other than 1, so a half-typed person is not added.
    if (m_npWin->isVisible())
        m_npWin->reject();
    // Closing counts as no: no Delete button was clicked, so the handler removes nobody.
    if (m_question)
        m_question->reject();
    event->accept();
}
