/*
 * Builds the toolbar and decides when its items are brought up to date. One action per allowed
 * item is made at the start and kept; changing the arrangement only changes which of them the
 * toolbar holds. Engine notifications, lines in a connection's own context and user selection
 * changes ask for a validation, and those requests are merged into one run on the next pass of the
 * event loop. The pending nick and connection, set by the join field's action, are resolved here
 * when the matching query is announced.
 */
#include "QRToolbarController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRComboTextField.h"
#include "QRRecentChannels.h"
#include "QRToolbarConfiguration.h"
#include "QRToolbarCustomizeDialog.h"
#include "QRToolbarItems.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"
#include "QRUsersTable.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

QRToolbarController::QRToolbarController(QRMainWindow* windows, QuorConnectionController* connections,
                                         std::shared_ptr<UserDefaults> store, QObject* parent)
    : QObject(parent), m_windows(windows), m_connections(connections), m_store(std::move(store))
{
    // The toolbar comes first: the observers and the validation use the toolbar and the items it
    // creates.
    setToolbar();
    observeEngine();
    validateVisibleItems();
}

QRToolbarController::~QRToolbarController()
{
    // The observers capture this, so none may stay registered once the controller is gone.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRToolbarController::setServices(const Services& services)
{
    m_services = services;
    // Items depend on which services are registered, so a new set has to show in their state at
    // once.
    validateVisibleItems();
}

// --- Building -----------------------------------------------------------------------------------

void QRToolbarController::setToolbar()
{
    // The items and connections below must be made once only.
    if (m_toolbar)
        return;
    m_toolbar = new QToolBar(tr("Toolbar"), m_windows->window());
    m_toolbar->setObjectName(QRToolbarConfiguration::ToolbarIdentifier);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(20, 20));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // The toolbar handles its own context menu, in place of the main window's built-in one for
    // showing and hiding toolbars.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        connect(menu.addAction(tr("Customize Toolbar...")), &QAction::triggered, this,
                &QRToolbarController::customizeToolbar);
        menu.exec(m_toolbar->mapToGlobal(at));
    });
    m_toolbar->installEventFilter(this);
    m_windows->window()->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Items that are not shown are made too, so that a later arrangement can add them without
    // creating anything.
    for (const QString& identifier : QRToolbarItems::allowedItemIdentifiers())
        m_items.insert(identifier, makeItem(identifier));
    m_shown = QRToolbarConfiguration(m_store).itemIdentifiers();
    rebuildItems();
    m_toolbar->setVisible(!QuorPreferences::sharedPreferences()->hideToolbar());
}

QAction* QRToolbarController::makeItem(const QString& identifier)
{
    // An allowed identifier must have a spec, which is used without a check, and, except for the
    // join item, an entry in the table below. A new item needs both.
    const std::optional<QRToolbarItemSpec> spec = QRToolbarItems::itemSpec(identifier);
    if (identifier == QRToolbarItems::Join) {
        // The action takes ownership of the widget. Its triggered signal is not connected; the
        // field's own signals do the work.
        auto* item = new QWidgetAction(this);
        item->setDefaultWidget(makeJoinItem());
        item->setText(spec->label);
        item->setToolTip(spec->toolTip);
        item->setObjectName(identifier);
        return item;
    }
    auto* item = new QAction(spec->label, this);
    item->setObjectName(identifier);
    if (!spec->toolTip.isEmpty())
        item->setToolTip(spec->toolTip);
    setImage(item, spec->image);
    // Built on the first call and shared by later ones; it holds pointers to members, not to any
    // one controller.
    static const QHash<QString, void (QRToolbarController::*)()> actions{
        {QRToolbarItems::Connection, &QRToolbarController::toggleConnection},
        {QRToolbarItems::Drawer, &QRToolbarController::toggleDrawer},
        {QRToolbarItems::ScriptCenter, &QRToolbarController::scriptCenter},
        {QRToolbarItems::ChannelAttributes, &QRToolbarController::showChannelAttributes},
        {QRToolbarItems::ShowHideChannels, &QRToolbarController::showHideChannels},
        {QRToolbarItems::Leave, &QRToolbarController::leaveChannel},
        {QRToolbarItems::Print, &QRToolbarController::printDocument},
        {QRToolbarItems::Preferences, &QRToolbarController::preferencesWindowOpen},
        {QRToolbarItems::AudioChat, &QRToolbarController::audioChat},
        {QRToolbarItems::DuplicateChannel, &QRToolbarController::duplicateChannel},
    };
    const auto action = actions.value(identifier);
    connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
    return item;
}

// The join field with its label below, as the other items show theirs.
QWidget* QRToolbarController::makeJoinItem()
{
    m_joinItem = new QWidget;
    m_joinItem->setObjectName(QStringLiteral("QuorJoinItem"));
    auto* layout = new QVBoxLayout(m_joinItem);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(1);
    m_joinField = new QRComboTextField;
    m_joinField->setFixedWidth(160);
    m_joinField->setToolTip(QRToolbarItems::itemSpec(QRToolbarItems::Join)->toolTip);
    QFont small = m_joinField->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_joinField->setFont(small);
    auto* label = new QLabel(QRToolbarItems::itemSpec(QRToolbarItems::Join)->label);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(small);
    layout->addWidget(m_joinField);
    layout->addWidget(label);
    // The field's 160 plus the layout's left and right margins of 4 each: 168. A change to the
    // margins has to be repeated here.
    m_joinItem->setFixedWidth(m_joinField->width() + 8);
    // Cleaned for display only; the stored list is not rewritten until a name is added or the list
    // is cleared.
    m_joinField->setRecentChannels(QRRecentChannels::cleaned(QuorPreferences::sharedPreferences()->recentChannels()));
    connect(m_joinField, &QLineEdit::returnPressed, this, &QRToolbarController::selectChannel);
    connect(m_joinField, &QRComboTextField::recentChannelChosen, this, &QRToolbarController::insertRecentChannel);
    connect(m_joinField, &QRComboTextField::clearMenuChosen, this, &QRToolbarController::removeAllRecentChannels);
    return m_joinItem;
}

void QRToolbarController::rebuildItems()
{
    // Clearing takes the actions off the toolbar without deleting them; they are children of the
    // controller and are added again in the new order.
    m_toolbar->clear();
    for (const QString& identifier : m_shown) {
        if (QAction* item = m_items.value(identifier))
            m_toolbar->addAction(item);
    }
}

QAction* QRToolbarController::itemForIdentifier(const QString& identifier) const
{
    // The action of a hidden item exists in m_items, but callers get null for it.
    return m_shown.contains(identifier) ? m_items.value(identifier) : nullptr;
}

void QRToolbarController::setItemIdentifiers(const QStringList& items)
{
    QRToolbarConfiguration configuration(m_store);
    // Filtered before use, so that what is shown and what is stored are the same list.
    m_shown = QRToolbarConfiguration::sanitized(items);
    rebuildItems();
    configuration.setItemIdentifiers(m_shown);
    validateVisibleItems();
}

void QRToolbarController::customizeToolbar()
{
    auto* dialog = new QRToolbarCustomizeDialog(m_shown, m_windows->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Runs only on OK; after Cancel the arrangement stays as it was. The dialog still exists when
    // accepted is emitted, so its lists can be read.
    connect(dialog, &QRToolbarCustomizeDialog::accepted, this,
            [this, dialog] { setItemIdentifiers(dialog->itemIdentifiers()); });
    // Returns at once, so the dialog must live on the heap and delete itself when closed.
    dialog->open();
}

// --- What revalidates the items -----------------------------------------------------------------

void QRToolbarController::observeEngine()
{
    NotificationCenter* center = NotificationCenter::defaultCenter();
    for (const QString& name : {IRCConnection::ChannelDidJoin, QuorConnectionController::ChannelDidRemove,
                                QuorConnectionController::ConnectionDidClose, IRCConnection::ConnectionDidRegistered,
                                IRCConnection::ConnectionWillEstablishing, IRCConnection::ConnectionDidEstablished,
                                IRCConnection::ConnectionSocketError, QStringLiteral("QuorPreferencesDidChange")}) {
        // Scheduled instead of run directly, so the validation happens after the code that posted
        // the notification has finished.
        center->addObserver(this, name, nullptr, [this](const Notification&) { scheduleValidation(); });
    }
    // A second observer for the same notification: the one above refreshes the items, this one
    // looks for the awaited query.
    center->addObserver(this, IRCConnection::ChannelDidJoin, nullptr,
                        [this](const Notification& n) { channelDidJoin(n); });
    center->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr, [this](const Notification&) {
        m_toolbar->setVisible(!QuorPreferences::sharedPreferences()->hideToolbar());
    });
    connect(m_windows, &QRMainWindow::contextToggled, this, &QRToolbarController::validateVisibleItems);
    // A connection's status changes come with a line in its own context ("Looking up server",
    // "Remote host closed connection", ...): those lines revalidate; channel traffic does not.
    connect(m_windows, &QRMainWindow::contextReceivedLine, this, [this](QRContext* context) {
        if (context && !context->isChannelOrQuery())
            scheduleValidation();
    });
    // Tied to the selection model the table has now, so the table's model must be in place before
    // the controller is made; setting another model gives the view a new selection model.
    connect(m_windows->usersTable()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QRToolbarController::scheduleValidation);
}

void QRToolbarController::scheduleValidation()
{
    if (m_validationScheduled)
        return;
    m_validationScheduled = true;
    // Five requests in one pass of the event loop give one validation. The flag is cleared before
    // validating, so a change made during the run can schedule another. With this as the timer's
    // context, nothing runs after the controller is destroyed.
    QTimer::singleShot(0, this, [this] {
        m_validationScheduled = false;
        validateVisibleItems();
    });
}

// The mouse coming to the toolbar revalidates it, so a state the engine changed without a
// notification (a connection going off line while it waits to reconnect) shows before a click.
bool QRToolbarController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: it goes on to the base class and still reaches the toolbar.
    if (watched == m_toolbar && event->type() == QEvent::Enter)
        validateVisibleItems();
    return QObject::eventFilter(watched, event);
}

void QRToolbarController::channelDidJoin(const Notification& n)
{
    // Ordinary channels are announced by the same notification, so anything but a query on the
    // remembered connection is passed over, as is every announcement while no nick is awaited.
    auto* query = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    if (!query || !query->isQuery() || m_pendingQuery.isEmpty() || query->connection() != m_pendingQueryConnection)
        return;
    // Letter case is ignored: a typed "bob" matches a query named "Bob".
    if (query->contextName().compare(m_pendingQuery, Qt::CaseInsensitive) != 0)
        return;
    IRCConnection* connection = m_pendingQueryConnection;
    // The slot is emptied before the delayed call, so one typed nick brings its query forward
    // once. The nick lives on in a local copy for the lambda.
    const QString nick = std::exchange(m_pendingQuery, QString());
    m_pendingQueryConnection = nullptr;
    // After the window has put the query in its tree.
    QTimer::singleShot(0, this, [this, connection = QPointer<IRCConnection>(connection), nick] {
        // The guarded pointer turns null if the connection is deleted before the timer fires.
        if (connection)
            showQuery(connection, nick);
    });
}
