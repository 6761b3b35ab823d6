/*
 * Builds the dialog in its constructor and then reacts to two kinds of events. A changed nick, a
 * changed connection or a rebuilt connection list ends in validate(), which decides whether the
 * accept button is enabled. Return in the nick field goes through selectNick(), which stores the
 * nick in the shared preferences before it tries to accept. The recent-nicks menu is made anew
 * from those preferences after either change this class makes to them, and the chosen connection
 * lives solely in the combo box as item data.
 */
#include "QuorDCCChatSheet.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Blank nicks and nicks already present hand the list back as it is, without moving or trimming
// anything. A new nick is put in front and the tail is cut: ten stored nicks plus one make eleven,
// so the last one goes. The loop, rather than a single removal, also shortens a list that was
// stored longer than the limit.
QStringList QuorDCCChatSheet::listWithRecentNick(const QStringList& list, const QString& nick)
{
    const QString trimmed = nick.trimmed();
    if (trimmed.isEmpty() || list.contains(trimmed, Qt::CaseInsensitive))
        return list;
    QStringList updated = list;
    updated.prepend(trimmed);
    while (updated.size() > MaxRecentNicks)
        updated.removeLast();
    return updated;
}

QuorDCCChatSheet::QuorDCCChatSheet(const QString& title, QuorConnectionController* connections, QWidget* parent)
    : QDialog(parent), m_connections(connections)
{
    setObjectName(QStringLiteral("QuorDCCChatSheet"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_nickField = new QLineEdit;
    m_nickField->setObjectName(QStringLiteral("nickField"));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("QuorRecentNicks"));
    QAction* menuButton = m_nickField->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::LeadingPosition);
    menuButton->setToolTip(tr("Recent nicks"));
    connect(menuButton, &QAction::triggered, this,
            [this] { m_menu->popup(m_nickField->mapToGlobal(QPoint(0, m_nickField->height()))); });
    form->addRow(tr("Nick:"), m_nickField);
    m_connectionsPopUp = new QComboBox;
    m_connectionsPopUp->setObjectName(QStringLiteral("connectionsPopUp"));
    m_connectionsPopUp->setMinimumWidth(260);
    form->addRow(tr("Connection:"), m_connectionsPopUp);
    m_useSSL = new QCheckBox(tr("Use secure connection (SSL/TLS)"));
    m_useSSL->setObjectName(QStringLiteral("useSSL"));
    form->addRow(QString(), m_useSSL);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox;
    m_acceptButton = buttons->addButton(tr("Chat"), QDialogButtonBox::AcceptRole);
    m_acceptButton->setObjectName(QStringLiteral("acceptButton"));
    m_acceptButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_nickField, &QLineEdit::returnPressed, this, [this] { selectNick(); });
    // textChanged also fires for setText(), so a nick picked from the menu or given by setNick()
    // updates the button as typing does.
    connect(m_nickField, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(m_connectionsPopUp, &QComboBox::currentIndexChanged, this, [this] { validate(); });
    // Return in the field records the nick itself; the button must not take it too.
    m_acceptButton->setAutoDefault(false);
    m_acceptButton->setDefault(false);

    buildRecentNicksMenu();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, IRCConnection::ConnectionDidRegistered, nullptr, [this](const Notification&) { reloadConnections(); });
    center->addObserver(this, QuorConnectionController::ConnectionDidClose, nullptr,
                        [this](const Notification&) { reloadConnections(); });
    reloadConnections();
}

// The observers' lambdas capture this, so they must be removed before the object is gone.
QuorDCCChatSheet::~QuorDCCChatSheet() { NotificationCenter::defaultCenter()->removeObserver(this); }

void QuorDCCChatSheet::setNick(const QString& nick) { m_nickField->setText(nick); }

QString QuorDCCChatSheet::nick() const { return m_nickField->text().trimmed(); }

bool QuorDCCChatSheet::useSSL() const { return m_useSSL->isChecked(); }

void QuorDCCChatSheet::setConnectionID(int contextID)
{
    const int index = m_connectionsPopUp->findData(contextID);
    if (index >= 0)
        m_connectionsPopUp->setCurrentIndex(index);
}

// With nothing selected currentData() is an invalid QVariant and toInt() makes it 0, the value
// validate() takes as no connection.
int QuorDCCChatSheet::connectionID() const { return m_connectionsPopUp->currentData().toInt(); }

void QuorDCCChatSheet::reloadConnections()
{
    // Read before clear(), which drops the selection. If ids 3, 5 and 7 were listed with 5 chosen
    // and 5 has closed, the search below finds nothing and the combo box stays on 3, the first
    // item added.
    const int chosen = connectionID();
    m_connectionsPopUp->clear();
    if (m_connections) {
        for (IRCConnection* connection : m_connections->ircConnections()) {
            if (!connection->isRegistered())
                continue;
            m_connectionsPopUp->addItem(QStringLiteral("%1 (%2:%3)")
                                            .arg(connection->contextName(), connection->nickname(),
                                                 connection->realIRCHostName()),
                                        connection->contextID());
        }
    }
    if (chosen != 0)
        setConnectionID(chosen);
    // Needed even though index changes call it too: a list that is empty before and after emits no
    // signal, and the button would keep its enabled start state.
    validate();
}

void QuorDCCChatSheet::validate()
{
    m_acceptButton->setEnabled(!nick().isEmpty() && connectionID() != 0);
}

void QuorDCCChatSheet::buildRecentNicksMenu()
{
    m_menu->clear();
    QAction* title = m_menu->addAction(tr("Recent nicks"));
    title->setEnabled(false);
    m_menu->addSeparator();
    for (const QString& nick : QuorPreferences::sharedPreferences()->recentNicks()) {
        QAction* item = m_menu->addAction(QStringLiteral("  ") + nick);
        item->setData(nick);
        connect(item, &QAction::triggered, this, [this, nick] { m_nickField->setText(nick); });
    }
    m_menu->addSeparator();
    m_menu->addAction(tr("Clear Menu"), this, [this] { removeAllRecentNicks(); });
}

void QuorDCCChatSheet::selectNick()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QString typed = nick();
    m_nickField->setText(typed);
    preferences->setRecentNicks(listWithRecentNick(preferences->recentNicks(), typed));
    preferences->setNeedsSave(true);
    buildRecentNicksMenu();
    // Return does not pass through the button, so its state is tested here. Without a connection
    // the nick is still recorded and the sheet stays open.
    if (m_acceptButton->isEnabled())
        accept();
}

void QuorDCCChatSheet::removeAllRecentNicks()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setRecentNicks({});
    preferences->setNeedsSave(true);
    buildRecentNicksMenu();
}
