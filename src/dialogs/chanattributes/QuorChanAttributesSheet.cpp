/*
 * Builds three tabs and carries edits from their controls to the server and back. A mode edit goes
 * from its slot to sendMode, which looks up the live connection again for each MODE; the channel's
 * change notification then refills the controls from the channel. Encryption choices stay in the
 * widgets until closeSheetAction builds an engine from them and hands it to the channel. Three
 * flags keep order: m_filling holds off slots while controls are filled, m_edit marks a mask row
 * being added and not yet sent, and m_closing stops edits that end while the sheet goes away.
 */
#include "QuorChanAttributesSheet.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCryptManager.h"
#include "QuorConnectionController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QAbstractItemDelegate>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

namespace {

// The mode letter of each switch, and of each list.
constexpr char16_t SwitchLetters[] = {u'i', u'm', u'n', u'p', u's', u't'};
// Indexed by the List enum, and so by the row of the list combo: row 1, Ban Exceptions, gives e.
// The enum, these letters, the combo's titles and the cases of selectedList must keep one order.
constexpr char16_t ListLetters[] = {u'b', u'e', u'I'};

} // namespace

// Also the mark of an untouched row: maskEdited and maskEditEnded compare a row's text with it,
// ignoring case, to tell that no mask has been chosen yet.
const QString QuorChanAttributesSheet::Placeholder = QStringLiteral("nick!user@host");

// m_connection is read from m_channel, not from the parameter, which has been moved from by then.
// This relies on m_channel being declared first in the class.
QuorChanAttributesSheet::QuorChanAttributesSheet(const QString& title, std::shared_ptr<IRCChannel> channel,
                                                 QWidget* parent)
    : QDialog(parent), m_channel(std::move(channel)), m_connection(m_channel ? m_channel->connection() : nullptr)
{
    setObjectName(QStringLiteral("QuorChanAttributesSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));

    // Modes.
    auto* modes = new QWidget;
    // In the order of the Switch enum and of SwitchLetters, since the same index picks the title,
    // the letter and the state in setChannelAttributes.
    const QString switchTitles[] = {tr("Invite only (i)"),          tr("Moderated (m)"),
                                    tr("No outside messages (n)"), tr("Private (p)"),
                                    tr("Secret (s)"),               tr("Topic set by operators only (t)")};
    auto* modesLayout = new QVBoxLayout(modes);
    for (int i = 0; i < SwitchCount; ++i) {
        auto* box = new QCheckBox(switchTitles[i], modes);
        box->setObjectName(QStringLiteral("mode_%1").arg(QChar(SwitchLetters[i])));
        // clicked comes from the user's clicks and not from setChecked, so filling the boxes from
        // the channel sends no MODE back to the server.
        connect(box, &QCheckBox::clicked, this, [this, i] { switchAction(i); });
        m_switches[std::size_t(i)] = box;
        modesLayout->addWidget(box);
    }
    auto* keyRow = new QHBoxLayout;
    m_keySwitch = new QCheckBox(tr("Key (k):"), modes);
    m_keySwitch->setObjectName(QStringLiteral("keySwitch"));
    m_keyField = new QLineEdit(modes);
    m_keyField->setObjectName(QStringLiteral("keyField"));
    keyRow->addWidget(m_keySwitch);
    keyRow->addWidget(m_keyField, 1);
    modesLayout->addLayout(keyRow);
    connect(m_keySwitch, &QCheckBox::clicked, this, &QuorChanAttributesSheet::keySwitchAction);
    connect(m_keyField, &QLineEdit::editingFinished, this, &QuorChanAttributesSheet::keyEditEnded);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(tr("Users limit (l):"), modes));
    m_limitField = new QSpinBox(modes);
    m_limitField->setObjectName(QStringLiteral("limitField"));
    // The lowest value, 0, stands for no limit and is shown as the special text None.
    m_limitField->setRange(0, INT_MAX);
    m_limitField->setSpecialValueText(tr("None"));
    m_limitField->setKeyboardTracking(false);
    limitRow->addWidget(m_limitField, 1);
    m_limitBy = new QLabel(modes);
    m_limitBy->setObjectName(QStringLiteral("limitBy"));
    limitRow->addWidget(m_limitBy);
    modesLayout->addLayout(limitRow);
    modesLayout->addStretch(1);
    connect(m_limitField, &QSpinBox::editingFinished, this, &QuorChanAttributesSheet::limitEditEnded);
    m_tabs->addTab(modes, tr("Modes"));

    // Lists.
    auto* lists = new QWidget;
    auto* listsLayout = new QVBoxLayout(lists);
    m_listSwitch = new QComboBox(lists);
    m_listSwitch->setObjectName(QStringLiteral("listSwitch"));
    m_listSwitch->addItems({tr("Bans"), tr("Ban Exceptions"), tr("Invite Exceptions")});
    m_masksView = new QListWidget(lists);
    m_masksView->setObjectName(QStringLiteral("masksView"));
    // Rows open for editing just through editItem, which is called for the row being added. Masks
    // already on the channel cannot be changed in place.
    m_masksView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_addButton = new QPushButton(tr("Add"), lists);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new QPushButton(tr("Remove"), lists);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeAllButton = new QPushButton(tr("Remove All"), lists);
    m_removeAllButton->setObjectName(QStringLiteral("removeAllButton"));
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_addButton);
    listButtons->addWidget(m_removeButton);
    listButtons->addStretch(1);
    listButtons->addWidget(m_removeAllButton);
    listsLayout->addWidget(m_listSwitch);
    listsLayout->addWidget(m_masksView, 1);
    listsLayout->addLayout(listButtons);
    // A row still being added belongs to the list that was left, so it is given up. The view first
    // shows what the channel already holds for the new list, then the server is asked for it.
    connect(m_listSwitch, &QComboBox::currentIndexChanged, this, [this] {
        m_edit = false;
        changeListAction();
        retrieveSelectedList();
    });
    connect(m_addButton, &QPushButton::clicked, this, &QuorChanAttributesSheet::addAction);
    connect(m_removeButton, &QPushButton::clicked, this, &QuorChanAttributesSheet::removeAction);
    connect(m_removeAllButton, &QPushButton::clicked, this, &QuorChanAttributesSheet::removeAllAction);
    connect(m_masksView, &QListWidget::itemChanged, this, &QuorChanAttributesSheet::maskEdited);
    // The view reports no change when the edit ends on the text the row had: the added row's edit
    // is ended here, whatever was typed.
    connect(m_masksView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) { maskEditEnded(hint); });
    m_tabs->addTab(lists, tr("Lists"));

    // Encryption.
    auto* crypt = new QWidget;
    auto* cryptLayout = new QFormLayout(crypt);
    m_engines = new QComboBox(crypt);
    m_engines->setObjectName(QStringLiteral("engines"));
    // Row 0 means no engine. choiceAlgoAct and closeSheetAction test for an index above 0, so this
    // entry must stay first.
    m_engines->addItem(tr("Nothing"));
    const QVariantMap info = QRCryptManager::enginesInfo();
    for (const QString& name : QRCryptManager::availableEngines())
        m_engines->addItem(name, info.value(name).toMap().value(QStringLiteral("QRCryptEngineName")));
    m_enableEnc = new QCheckBox(tr("Encryption key:"), crypt);
    m_enableEnc->setObjectName(QStringLiteral("encryptSwitch"));
    m_encKey = new QLineEdit(crypt);
    m_encKey->setObjectName(QStringLiteral("encryptKey"));
    m_encKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_enableDec = new QCheckBox(tr("Decryption key:"), crypt);
    m_enableDec->setObjectName(QStringLiteral("decryptSwitch"));
    m_decKey = new QLineEdit(crypt);
    m_decKey->setObjectName(QStringLiteral("decryptKey"));
    m_decKey->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_algoDesc = new QLabel(crypt);
    m_algoDesc->setObjectName(QStringLiteral("algoDesc"));
    m_algoDesc->setWordWrap(true);
    cryptLayout->addRow(tr("Engine:"), m_engines);
    cryptLayout->addRow(m_enableEnc, m_encKey);
    cryptLayout->addRow(m_enableDec, m_decKey);
    cryptLayout->addRow(m_algoDesc);
    // activated answers the user's choice and not setCurrentIndex. With currentIndexChanged,
    // showing the channel's engine would run choiceAlgoAct and clear the key fields.
    connect(m_engines, &QComboBox::activated, this, &QuorChanAttributesSheet::choiceAlgoAct);
    connect(m_enableEnc, &QCheckBox::clicked, this, &QuorChanAttributesSheet::enableEncAct);
    connect(m_enableDec, &QCheckBox::clicked, this, &QuorChanAttributesSheet::enableDecAct);
    m_tabs->addTab(crypt, tr("Encryption"));

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QuorChanAttributesSheet::closeSheetAction);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(440, 380);

    // The engine announces what the server changed; anything that may end the channel is
    // checked at once.
    NotificationCenter* center = NotificationCenter::defaultCenter();
    // Registered for any sender and filtered by object here. closeIfGone comes first, so controls
    // are not refilled on a sheet that has just closed.
    center->addObserver(this, IRCChannel::ChannelModeDidChange, nullptr, [this](const Notification& n) {
        if (n.object.data() == static_cast<QObject*>(m_channel.get()) && !closeIfGone())
            setChannelAttributes();
    });
    // A change of users may give or take our operator status. Just the enabled states are renewed,
    // so text being typed in the fields is not overwritten.
    center->addObserver(this, IRCChannel::UsersDidChange, nullptr, [this](const Notification& n) {
        if (n.object.data() == static_cast<QObject*>(m_channel.get()) && !closeIfGone())
            setOperatorControls(isOperator());
    });
    // No sender is compared: closeIfGone finds out for itself whether this sheet's channel is
    // affected, and does nothing when it is still live.
    for (const QString& name : {QuorConnectionController::ChannelDidRemove, QuorConnectionController::ConnectionDidClose})
        center->addObserver(this, name, nullptr, [this](const Notification&) { closeIfGone(); });

    // The combo got its first row before its signal was connected, so retrieveSelectedList has not
    // run; the ban list, shown first, is requested here.
    if (m_channel)
        m_channel->retrieveBanList();
    m_engines->setCurrentIndex(0);
    setChannelAttributes();
    if (m_channel)
        setEncryptionAttributes();
}

QuorChanAttributesSheet::~QuorChanAttributesSheet()
{
    // The observers' callbacks capture this, so they are taken off before the sheet is torn down.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // A field that loses the focus while the children go would end its edit on a sheet that is
    // half gone.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// Returns null for no channel or for a query, which has no channel modes. The sheet deletes itself
// once closed, so a caller must not keep the plain pointer beyond that.
QuorChanAttributesSheet* QuorChanAttributesSheet::openFor(QWidget* parent, IRCChannel* channel, int tab)
{
    if (!channel || channel->isQuery())
        return nullptr;
    QuorChanAttributesSheet* sheet = nullptr;
    if (parent) {
        for (QuorChanAttributesSheet* open : parent->findChildren<QuorChanAttributesSheet*>()) {
            // A sheet that is closing may still be among the children until its deferred deletion;
            // it must not be brought forward again.
            if (open->channel() == channel && open->isVisible() && !open->m_closing)
                sheet = open;
        }
    }
    if (!sheet) {
        // The sheet shares ownership of the channel, so the object outlives its removal from the
        // connection for as long as the sheet needs it.
        sheet = new QuorChanAttributesSheet(tr("Channel modes for %1").arg(channel->contextName()),
                                            channel->shared_from_this(), parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    sheet->selectTabAtIndex(tab);
    sheet->raise();
    return sheet;
}

void QuorChanAttributesSheet::selectTabAtIndex(int index)
{
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

// The test behind each send. The connection must still exist (the QPointer turns null when it is
// destroyed), be registered and be the one the channel had when the sheet was made, and the
// channel must be joined.
IRCConnection* QuorChanAttributesSheet::liveConnection() const
{
    IRCConnection* connection = m_connection;
    if (!connection || !m_channel || m_channel->connection() != connection || !connection->isRegistered())
        return nullptr;
    // The lookup by name must give this very object: a channel of the same name held by another
    // object does not count as this sheet's channel.
    if (!m_channel->isJoined() || connection->channelWithName(m_channel->contextName()).get() != m_channel.get())
        return nullptr;
    return connection;
}

// True means that the sheet is closing or has just been closed by this call, and the caller should
// not touch the controls further.
bool QuorChanAttributesSheet::closeIfGone()
{
    if (m_closing)
        return true;
    if (liveConnection())
        return false;
    // Nothing more goes to a channel that is gone: its changes and its engine stay as they were.
    m_closing = true;
    NotificationCenter::defaultCenter()->removeObserver(this);
    // m_closing is set before this because hiding the sheet can take the focus from a field and
    // end its edit; keyEditEnded and limitEditEnded then return at once.
    done(0);
    return true;
}

bool QuorChanAttributesSheet::isOperator() const
{
    IRCConnection* connection = liveConnection();
    return connection && m_channel->userIsOperator(connection->nickname());
}

// Empty means that the channel has no key. A key that is set but unknown gives *, so keyChange
// still sees a key to take off and sends -k * before a new one.
QString QuorChanAttributesSheet::keyOnChannel() const
{
    if (!m_channel || !m_channel->keyedChannel())
        return QString();
    const QString key = m_channel->channelKey();
    // A key the server did not tell is still taken off with a placeholder.
    return key.isEmpty() ? QStringLiteral("*") : key;
}

void QuorChanAttributesSheet::setChannelAttributes()
{
    if (!m_channel)
        return;
    // Disabling a field that has the focus can end its edit and call keyEditEnded or
    // limitEditEnded. The flag stops them from sending half-filled values.
    m_filling = true;
    // In Switch order. The third is inverted because the channel holds whether outside messages
    // are allowed, while mode n forbids them: allowed means the box is off.
    const bool states[] = {m_channel->inviteChannel(),  m_channel->moderatedChannel(),
                           !m_channel->outMessagesChannel(), m_channel->privateChannel(),
                           m_channel->secretChannel(),  m_channel->topicOnlyOperator()};
    for (int i = 0; i < SwitchCount; ++i)
        m_switches[std::size_t(i)]->setChecked(states[i]);
    m_limitBy->setText(m_channel->maxUsersBy());
    // A maxUsers below 0 is shown as 0, that is None; limitEditEnded clamps it the same way before
    // comparing.
    m_limitField->setValue(std::max(0, m_channel->maxUsers()));
    const QString key = m_channel->keyedChannel() ? m_channel->channelKey() : QString();
    m_keySwitch->setChecked(m_channel->keyedChannel());
    // With no key, or one the server did not tell, the field keeps the text it has instead of
    // being wiped.
    if (!key.isEmpty())
        m_keyField->setText(key);
    changeListAction();
    setOperatorControls(isOperator());

    m_edit = false;
    m_filling = false;
}

// Needs a channel; the constructor checks for one before the call.
void QuorChanAttributesSheet::setEncryptionAttributes()
{
    // Read once: a mode change while the sheet is open leaves what the user chose here.
    const std::shared_ptr<QRCryptEngine> engine = m_channel->cryptEngine();
    // findText gives -1 for an engine that is not on offer, which the next line turns into row 0,
    // Nothing.
    const int index = engine ? m_engines->findText(engine->engineName()) : 0;
    m_engines->setCurrentIndex(std::max(0, index));
    m_enableEnc->setChecked(engine && engine->canEncrypt());
    m_enableEnc->setEnabled(engine && engine->needsEncodingKey());
    m_encKey->setEnabled(engine && engine->canEncrypt());
    m_encKey->setText(engine ? engine->encodingKey() : QString());
    m_enableDec->setChecked(engine && engine->canDecrypt());
    m_enableDec->setEnabled(engine && engine->needsDecodingKey());
    m_decKey->setEnabled(engine && engine->canDecrypt());
    m_decKey->setText(engine ? engine->decodingKey() : QString());
    m_algoDesc->setText(engine ? engine->engineDescription() : QString());
}

void QuorChanAttributesSheet::setOperatorControls(bool op)
{
    for (QCheckBox* box : m_switches)
        box->setEnabled(op);
    m_keySwitch->setEnabled(op);
    m_keyField->setReadOnly(!op);
    m_keyField->setEnabled(op);
    m_limitField->setReadOnly(!op);
    m_limitField->setEnabled(op);
    m_addButton->setEnabled(op);
    // Needs rows as well as operator status. changeListAction applies the same rule again, because
    // a rebuild changes the count.
    m_removeAllButton->setEnabled(op && m_masksView->count() > 0);
    m_removeButton->setEnabled(op);
}

// Read from the channel and not from the view, so a row being added is not part of it and
// removeAllAction does not send a mode for the placeholder.
QStringList QuorChanAttributesSheet::selectedList() const
{
    if (!m_channel)
        return {};
    switch (selectedType()) {
    case Bans: return m_channel->banList();
    case BanExceptions: return m_channel->exceptionList();
    case InviteExceptions: return m_channel->inviteList();
    default: return {};
    }
}

int QuorChanAttributesSheet::selectedType() const
{
    return m_listSwitch->currentIndex();
}

// Rebuilds the view from the channel's list, which also drops a row being added. New rows carry
// Qt's default item flags, which do not include editing.
void QuorChanAttributesSheet::changeListAction()
{
    // The combo's index is -1 when nothing is selected.
    if (selectedType() < Bans || selectedType() > InviteExceptions)
        return;
    const QSignalBlocker quiet(m_masksView);
    m_masksView->clear();
    m_masksView->addItems(selectedList());
    m_edit = false;
    m_removeAllButton->setEnabled(isOperator() && m_masksView->count() > 0);
}

void QuorChanAttributesSheet::retrieveSelectedList()
{
    if (!liveConnection())
        return;
    if (selectedType() == BanExceptions)
        m_channel->retrieveBanExceptionList();
    else if (selectedType() == InviteExceptions)
        m_channel->retrieveInviteList();
    else
        m_channel->retrieveBanList();
}

// Adds one row at a time: while m_edit is set, a second click does nothing. The mask is sent later
// by maskEdited, when the row's edit ends with a usable text.
void QuorChanAttributesSheet::addAction()
{
    if (m_edit || !isOperator())
        return;
    auto* item = new QListWidgetItem(Placeholder);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    {
        const QSignalBlocker quiet(m_masksView);
        m_masksView->addItem(item);
    }
    // maskEditEnded finds the row again through currentItem, so the new row has to be the current
    // one.
    m_masksView->setCurrentItem(item);
    m_edit = true;
    m_masksView->editItem(item);
}

// Runs when an edit changed the row's text. The delegate commits the text before it closes the
// editor, so this comes before maskEditEnded, which does nothing once m_edit is cleared here.
void QuorChanAttributesSheet::maskEdited(QListWidgetItem* item)
{
    if (!m_edit || !item || m_filling)
        return;
    const QString typed = item->text();
    if (typed.compare(Placeholder, Qt::CaseInsensitive) == 0) {
        // Nothing chosen yet: the row stays in editing.
        QTimer::singleShot(0, this, [this, item = QPointer<QListWidget>(m_masksView), row = m_masksView->row(item)] {
            if (item && m_edit && row >= 0 && row < item->count())
                item->editItem(item->item(row));
        });
        return;
    }
    const std::optional<QString> mask = QRChannelModeEdits::sendableWord(typed);
    if (!mask) {
        showNote(tr("A mask cannot be empty or hold blanks."));
        // Without the blocker, setText would raise itemChanged and enter this method again.
        const QSignalBlocker quiet(m_masksView);
        item->setText(Placeholder);
        QTimer::singleShot(0, this, [this, item] {
            if (m_edit && m_masksView->row(item) >= 0)
                m_masksView->editItem(item);
        });
        return;
    }
    // Cleared before sending, since the row is no longer pending and the coming closeEditor must
    // not open it again. For Ban Exceptions the MODE is +e with the mask.
    m_edit = false;
    const int type = selectedType();
    if (type >= Bans && type <= InviteExceptions)
        sendMode(QStringLiteral("+") + QChar(ListLetters[type]), *mask);
}

// Sees the end of an edit whether or not the text changed. If m_edit is already cleared,
// maskEdited has sent the mask and nothing is left to do.
void QuorChanAttributesSheet::maskEditEnded(int hint)
{
    if (!m_edit)
        return;
    if (hint == QAbstractItemDelegate::RevertModelCache) {
        // Escape: the row being added was never sent; it goes.
        m_edit = false;
        changeListAction();
        return;
    }
    // Ended on the untouched placeholder: nothing is sent and the row stays in editing.
    QTimer::singleShot(0, this, [this, view = QPointer<QListWidget>(m_masksView)] {
        if (!view || !m_edit)
            return;
        // Looked up when the timer fires, not before, because the rows may have been rebuilt
        // meanwhile. A refused mask was set back to the placeholder, so its row opens again too.
        QListWidgetItem* item = view->currentItem();
        if (item && item->text().compare(Placeholder, Qt::CaseInsensitive) == 0)
            view->editItem(item);
    });
}

void QuorChanAttributesSheet::removeAction()
{
    QListWidgetItem* item = m_masksView->currentItem();
    const int type = selectedType();
    if (!item || !isOperator() || type < Bans || type > InviteExceptions)
        return;
    if (m_edit) {
        // The row being added was never sent: it just goes.
        m_edit = false;
        changeListAction();
        return;
    }
    // The row is not taken out here; it goes when the view is next filled from a channel list
    // without it. For Bans the MODE is -b with the mask.
    if (const std::optional<QString> mask = QRChannelModeEdits::sendableWord(item->text()))
        sendMode(QStringLiteral("-") + QChar(ListLetters[type]), *mask);
}

void QuorChanAttributesSheet::removeAllAction()
{
    const int type = selectedType();
    if (!isOperator() || type < Bans || type > InviteExceptions)
        return;
    const QString letter = QString(QChar(ListLetters[type]));
    // Sends one MODE for each mask: three bans give three times -b. The loop runs over a list
    // returned by value, so changes on the channel do not disturb it.
    for (const QString& listed : selectedList()) {
        if (const std::optional<QString> mask = QRChannelModeEdits::sendableWord(listed))
            sendMode(QStringLiteral("-") + letter, *mask);
    }
}

void QuorChanAttributesSheet::switchAction(int which)
{
    if (which < 0 || which >= SwitchCount || m_filling)
        return;
    // The click has already flipped the box, so isChecked is the state the user wants: ticking the
    // first box sends +i.
    QCheckBox* box = m_switches[std::size_t(which)];
    if (!isOperator()) {
        // Filling from the channel undoes the click when we may not change modes.
        setChannelAttributes();
        return;
    }
    sendMode((box->isChecked() ? QStringLiteral("+") : QStringLiteral("-")) + QChar(SwitchLetters[which]));
}

void QuorChanAttributesSheet::keySwitchAction()
{
    if (m_filling)
        return;
    if (m_keySwitch->isChecked()) {
        // The key is sent when its field's edit ends.
        m_keyField->setFocus();
        m_keyField->selectAll();
        return;
    }
    // Switching off needs no text, so -k goes out at once if the channel has a key.
    keyEditEnded();
}

// Also runs when the field merely loses the focus. With the switch off and no key on the channel,
// or with the key unchanged, keyChange returns nothing and no MODE is sent.
void QuorChanAttributesSheet::keyEditEnded()
{
    if (m_filling || m_closing || !isOperator())
        return;
    QString error;
    send(QRChannelModeEdits::keyChange(m_keySwitch->isChecked(), m_keyField->text(), keyOnChannel(), &error));
    if (!error.isEmpty())
        showNote(tr("A channel key cannot be empty or hold blanks."));
}

void QuorChanAttributesSheet::limitEditEnded()
{
    if (m_filling || m_closing || !isOperator())
        return;
    // m_channel can be used without a check here, as isOperator is false when there is no channel.
    send(QRChannelModeEdits::limitChange(m_limitField->value(), std::max(0, m_channel->maxUsers())));
}

// Keeps the order of the list, which matters when a key is replaced: -k must reach the server
// before +k.
void QuorChanAttributesSheet::send(const QList<QRChannelModeEdits::Mode>& modes)
{
    for (const QRChannelModeEdits::Mode& mode : modes)
        sendMode(mode.modes, mode.argument);
}

void QuorChanAttributesSheet::sendMode(const QString& modes, const QString& argument)
{
    // Looked up for each MODE, because the channel may go away between two steps of one change.
    IRCConnection* connection = liveConnection();
    if (!connection) {
        closeIfGone();
        return;
    }
    // A new change is on its way, so an earlier complaint no longer applies.
    m_note->hide();
    connection->sendMODE(m_channel->contextName(), modes, QRChannelModeEdits::cleaned(argument));
}

void QuorChanAttributesSheet::showNote(const QString& text)
{
    m_note->setText(text);
    m_note->show();
}

// Makes an engine with empty keys just to ask which keys it needs and how it describes itself. It
// is dropped at the end; the channel keeps its own engine until the sheet is closed.
void QuorChanAttributesSheet::choiceAlgoAct()
{
    const QString name = m_engines->currentIndex() > 0 ? m_engines->currentText() : QString();
    const std::shared_ptr<QRCryptEngine> engine =
        name.isEmpty() ? nullptr : QRCryptManager::sharedCryptManager().newCryptEngineWithName(name, {}, {});
    const bool enc = engine && engine->needsEncodingKey();
    const bool dec = engine && engine->needsDecodingKey();
    m_enableEnc->setChecked(enc);
    m_enableEnc->setEnabled(enc);
    m_encKey->setEnabled(enc);
    // A key typed for the engine chosen before is not carried over to another one.
    m_encKey->clear();
    m_enableDec->setChecked(dec);
    m_enableDec->setEnabled(dec);
    m_decKey->setEnabled(dec);
    m_decKey->clear();
    m_algoDesc->setText(engine ? engine->engineDescription() : QString());
}

// Switching off leaves the typed key in the field, so it is back when the box is ticked again;
// closeSheetAction passes over it while the box is off.
void QuorChanAttributesSheet::enableEncAct()
{
    m_encKey->setEnabled(m_enableEnc->isChecked());
}

void QuorChanAttributesSheet::enableDecAct()
{
    m_decKey->setEnabled(m_enableDec->isChecked());
}

void QuorChanAttributesSheet::closeSheetAction()
{
    if (m_closing)
        return;
    // Without a live channel the choices on the encryption tab are dropped and the sheet closes
    // through closeIfGone.
    if (!liveConnection()) {
        closeIfGone();
        return;
    }
    // An edit still open in the key or limit field counts as ended.
    keyEditEnded();
    limitEditEnded();
    // A key is passed only when its switch is on; with neither, the channel has no engine.
    const bool useEnc = m_enableEnc->isEnabled() && m_enableEnc->isChecked();
    const bool useDec = m_enableDec->isEnabled() && m_enableDec->isChecked();
    const QString encKey = useEnc ? QRChannelModeEdits::cleaned(m_encKey->text()) : QString();
    const QString decKey = useDec ? QRChannelModeEdits::cleaned(m_decKey->text()) : QString();
    std::shared_ptr<QRCryptEngine> engine;
    // One key is enough: with just a decryption key, the engine is made with an empty encryption
    // key. With Nothing chosen or both keys empty, engine stays null and setCryptEngine takes away
    // the one the channel had.
    if (m_engines->currentIndex() > 0 && (!encKey.isEmpty() || !decKey.isEmpty()))
        engine = QRCryptManager::sharedCryptManager().newCryptEngineWithName(m_engines->currentText(), encKey, decKey);
    // A key the cipher cannot take whole is refused: the sheet stays open and says why, and the
    // channel keeps the engine it had.
    if (engine && !engine->keyError().isEmpty()) {
        showNote(engine->keyError());
        return;
    }
    // Set before done, so a field that loses the focus as the sheet hides does not send its edit a
    // second time.
    m_closing = true;
    m_channel->setCryptEngine(std::move(engine));
    // Taken off before the post below, or this sheet would answer its own notification and refill
    // controls while closing.
    NotificationCenter::defaultCenter()->removeObserver(this);
    done(1);
    // The mode discs show the engine the channel has now.
    NotificationCenter::defaultCenter()->post(IRCChannel::ChannelModeDidChange, m_channel.get());
}

// QDialog sends Escape and the window's close button here. They take the same way as the Close
// button, so the keys are applied and a refused key keeps the sheet open.
void QuorChanAttributesSheet::reject()
{
    closeSheetAction();
}
