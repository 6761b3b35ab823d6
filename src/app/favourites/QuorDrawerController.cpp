// The drawer's views and what it follows of the engine: the notifications that change its lists
// and the per-channel settings carried between a favourite and its channel.
#include "QuorDrawerController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRActionManager.h"
#include "QRDrawerTable.h"
#include "QRFavoriteChannels.h"
#include "QRFavoritesTable.h"
#include "QRFavoritesTexts.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fav = QRFavoriteChannels;

// The order of the calls matters. The views must exist before the menus are attached to them and
// before any notification or reload can write into them, and the stored lists are loaded before
// the tables are filled. showTab() follows the reloads because it also writes the selector's count
// lines.
QuorDrawerController::QuorDrawerController(QRMainWindow* windowController,
                                           QuorConnectionController* connections, QuorPreferences* preferences,
                                           QObject* parent)
    : QObject(parent), m_windowController(windowController), m_connectionController(connections), m_preferences(preferences)
{
    buildViews();
    buildMenus();
    installDrags();
    installNotifies();
    loadChannels();
    loadConnections();
    reloadChannelsTable();
    reloadConnectionsTable();
    reloadNotifiesTable();
    reloadIgnoresTable();
    reloadActionsTable();
    showTab(ChannelsTab);
    // Called once at once: the profiles are loaded again, which costs nothing.
    m_preferences->registerPreferenceObserver(this, QStringLiteral("Connections"));
}

QuorDrawerController::~QuorDrawerController()
{
    // The observers go before the widgets, since their handlers write into the tables.
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_preferences->unregisterPreferenceObserver(this);
    // The views go first, while the lists' drags and drops can still reach this object.
    m_contentView.reset();
}

QStringList QuorDrawerController::channelsColumns()
{
    // Apart from "Status", the names are the keys a favourite is stored under. Their order must
    // match the titles buildViews() passes along with them.
    return {QStringLiteral("Status"), fav::ChannelName, fav::ChannelDescription};
}

QStringList QuorDrawerController::connectionsColumns()
{
    return {QStringLiteral("Status"), QStringLiteral("NickName"), QStringLiteral("ConnectionName"),
            QStringLiteral("IRCServerName")};
}

QStringList QuorDrawerController::ignoresColumns()
{
    // There is no "Status" column here, so makeTable() leaves the first section at its normal
    // width and resizable.
    return {QStringLiteral("NickName"), QStringLiteral("IgnoreTypes")};
}

// --- Views ------------------------------------------------------------------------------------

void QuorDrawerController::buildViews()
{
    // The content view has no parent and belongs to this object. The widgets below are mostly
    // created without a parent as well; the splitter, the stack and the layouts bring them under
    // the content view, so resetting it deletes them all.
    m_contentView = std::make_unique<QWidget>();
    m_contentView->setObjectName(QStringLiteral("FavoritesDrawer"));
    m_contentView->setMinimumWidth(230);
    m_favoritesTable = new QRFavoritesTable;
    m_favoritesTab = new QStackedWidget;
    m_channelsTable = makeTable(channelsColumns(), {QString(), tr("Channel"), tr("Description")});
    m_connectionsTable =
        makeTable(connectionsColumns(), {QString(), tr("Nick"), tr("Connection"), tr("Server")});
    m_notifyTable = makeTable({QStringLiteral("Status"), QStringLiteral("Nick"), QStringLiteral("LastConnection")},
                              {QString(), tr("Nick"), tr("Last connection")});
    m_notifyTable->setRootIsDecorated(true);
    // The on-line mark of a child row is drawn after two levels of indentation.
    m_notifyTable->setIndentation(14);
    // This replaces the 22 pixels set by makeTable(): two levels of 14 and 20 for the mark make
    // 48.
    m_notifyTable->header()->resizeSection(0, 2 * m_notifyTable->indentation() + 20);
    m_ignoresTable = makeTable(ignoresColumns(), {tr("Nick"), tr("Ignore types")});
    m_actionsTable = makeActionsTable();
    // The pages are added in the order of the selector's rows, so a row number is also a page
    // index. The row handler below and showTab() rely on that.
    for (QRDrawerTable* page : {m_channelsTable, m_connectionsTable, m_notifyTable, m_ignoresTable, m_actionsTable})
        m_favoritesTab->addWidget(page);

    m_addButton = new QPushButton(QStringLiteral("+"));
    m_editButton = new QPushButton(tr("Edit"));
    m_removeButton = new QPushButton(QStringLiteral("\u2212"));
    m_addButton->setObjectName(QStringLiteral("FavoritesAddButton"));
    m_editButton->setObjectName(QStringLiteral("FavoritesEditButton"));
    m_removeButton->setObjectName(QStringLiteral("FavoritesRemoveButton"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_addButton, m_editButton, m_removeButton}) {
        button->setEnabled(false);
        // With focus by Tab only, a click on a button does not take the keyboard focus away from
        // the list.
        button->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(m_addButton, &QPushButton::clicked, this, &QuorDrawerController::addButtonAction);
    connect(m_editButton, &QPushButton::clicked, this, &QuorDrawerController::editButtonAction);
    connect(m_removeButton, &QPushButton::clicked, this, &QuorDrawerController::removeButtonAction);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_favoritesTable);
    split->addWidget(m_favoritesTab);
    // Extra height goes to the lists, while the selector keeps its size. As neither part can
    // collapse, dragging the handle cannot make one of them disappear.
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(m_contentView.get());
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(m_favoritesTable, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the selector has no current row; the page on show then stays.
        if (row < 0)
            return;
        m_favoritesTab->setCurrentIndex(row);
        validateFavoritesButtons(row);
    });
    const std::pair<QTreeWidget*, int> sortable[] = {
        {m_channelsTable, ChannelsTab}, {m_connectionsTable, ConnectionsTab}, {m_ignoresTable, IgnoresTab}};
    for (const auto& [table, tab] : sortable) {
        // The header emits sectionClicked only while its sections are clickable.
        table->header()->setSectionsClickable(true);
        // The tab is copied by an init capture because C++17 lambdas cannot capture a structured
        // binding by its plain name.
        connect(table->header(), &QHeaderView::sectionClicked, this,
                [this, tab = tab](int column) { headerClicked(tab, column); });
    }
    for (QTreeWidget* table : {m_channelsTable, m_connectionsTable, m_notifyTable, m_ignoresTable, m_actionsTable})
        connect(table, &QTreeWidget::itemSelectionChanged, this, [this, table] { tableSelectionDidChange(table); });
    // A double click, or Return on the selected row, joins the favourite or connects the profile.
    connect(m_channelsTable, &QTreeWidget::itemActivated, this, [this] { joinFavoriteChannel(); });
    connect(m_connectionsTable, &QTreeWidget::itemActivated, this, [this] { connectProfile(); });
}

// Expects at least one column, as the first name is read without a check, and one title for each
// column.
QRDrawerTable* QuorDrawerController::makeTable(const QStringList& columns, const QStringList& titles)
{
    auto* table = new QRDrawerTable;
    table->setColumnCount(int(columns.size()));
    table->setHeaderLabels(titles);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The widget's own sorting stays off, so the rows keep the order they are filled in; a header
    // click is handled by headerClicked() instead.
    table->setSortingEnabled(false);
    QFont small = table->font();
    // A font set in pixels reports -1 points and so ends up at 7; a 10-point font becomes 9.
    small.setPointSizeF(qMax(7.0, small.pointSizeF() - 1));
    table->setFont(small);
    if (columns.first() == QLatin1String("Status")) {
        table->header()->setSectionResizeMode(0, QHeaderView::Fixed);
        table->header()->resizeSection(0, 22);
    }
    return table;
}

void QuorDrawerController::buildMenus()
{
    // Each menu is a child of its table and is deleted with it. The object names give the actions
    // an identity that does not change with the language, as their texts do.
    m_channelsMenu = new QMenu(m_channelsTable);
    m_channelsMenu->addAction(tr("Join"), this, &QuorDrawerController::joinFavoriteChannel)
        ->setObjectName(QStringLiteral("joinFavoriteChannel"));
    m_channelsMenu->addAction(tr("Leave"), this, &QuorDrawerController::leaveFavoriteChannel)
        ->setObjectName(QStringLiteral("leaveFavoriteChannel"));
    m_connectionsMenu = new QMenu(m_connectionsTable);
    m_connectionsMenu->addAction(tr("Connect"), this, &QuorDrawerController::connectProfile)
        ->setObjectName(QStringLiteral("connect"));
    m_connectionsMenu->addAction(tr("Disconnect"), this, &QuorDrawerController::disconnectProfile)
        ->setObjectName(QStringLiteral("disconnect"));
    m_notifyMenu = new QMenu(m_notifyTable);
    m_notifyMenu->addAction(tr("Info"), this, &QuorDrawerController::infoAction)->setObjectName(QStringLiteral("info"));
    m_notifyMenu->addAction(tr("Query"), this, &QuorDrawerController::queryAction)->setObjectName(QStringLiteral("query"));
    m_notifyMenu->addAction(tr("Message..."), this, &QuorDrawerController::messageAction)
        ->setObjectName(QStringLiteral("message"));
    m_notifyMenu->addAction(tr("DCC Chat"), this, &QuorDrawerController::dccChatAction)
        ->setObjectName(QStringLiteral("dccChat"));
    m_notifyMenu->addAction(tr("DCC Send..."), this, &QuorDrawerController::dccSendAction)
        ->setObjectName(QStringLiteral("dccSend"));
    const std::pair<QTreeWidget*, QMenu*> menus[] = {
        {m_channelsTable, m_channelsMenu}, {m_connectionsTable, m_connectionsMenu}, {m_notifyTable, m_notifyMenu}};
    for (const auto& [table, menu] : menus) {
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(table, &QWidget::customContextMenuRequested, this, [this, table = table, menu = menu](const QPoint& at) {
            // A right click first makes the row under the pointer current, so that the menu's
            // commands apply to the row the user pointed at. A click on empty space leaves the
            // current row alone.
            if (QTreeWidgetItem* item = table->itemAt(at))
                table->setCurrentItem(item);
            // The check runs after the row has changed and just before the menu opens, so it sees
            // the new selection.
            validateMenus();
            // The position is given in the viewport's coordinates; mapping it from the table
            // itself would shift the menu by the height of the header.
            menu->popup(table->viewport()->mapToGlobal(at));
        });
    }
}

void QuorDrawerController::showTab(int tab)
{
    // A tab outside the five rows is ignored, and the current one stays.
    if (tab < 0 || tab >= QRFavoritesTable::NumberOfRows)
        return;
    // This emits currentRowChanged only when the row really changes. The page and the buttons are
    // therefore set here as well, so that asking for the tab already selected still brings them up
    // to date.
    m_favoritesTable->setCurrentRow(tab);
    m_favoritesTab->setCurrentIndex(tab);
    reloadFavoritesTable();
    validateFavoritesButtons(tab);
}

int QuorDrawerController::selectedTab() const
{
    return m_favoritesTable->currentRow();
}

// --- Notifications ----------------------------------------------------------------------------

void QuorDrawerController::observe(const QString& name, void (QuorDrawerController::*handler)(const Notification&))
{
    // Registering with this as the observer lets the destructor drop every handler in one call. No
    // sender is named, so a handler that cares about it, such as ignoresDidChange(), looks at
    // n.object itself.
    NotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                     [this, handler](const Notification& n) { (this->*handler)(n); });
}

void QuorDrawerController::installNotifies()
{
    observe(QuorConnectionController::ChannelWillJoin, &QuorDrawerController::channelWillJoin);
    observe(IRCConnection::ChannelDidJoin, &QuorDrawerController::channelDidJoin);
    observe(QuorConnectionController::ChannelDidRemove, &QuorDrawerController::channelDidRemove);
    // Closing and registering share one handler, because both change the state of a connection and
    // the same tables have to follow.
    observe(QuorConnectionController::ConnectionDidClose, &QuorDrawerController::connectionDidChange);
    observe(IRCConnection::ConnectionDidRegistered, &QuorDrawerController::connectionDidChange);
    observe(QRNotifyList::NotifiesDidChange, &QuorDrawerController::notifiesDidChange);
    observe(QRIgnoreManager::IgnoresDidChange, &QuorDrawerController::ignoresDidChange);
    observe(QStringLiteral("QuorPreferencesDidChange"), &QuorDrawerController::quorPreferencesDidChange);
    observe(QRActionManager::ActionsDidChange, &QuorDrawerController::actionsDidChange);
}

void QuorDrawerController::channelWillJoin(const Notification& n)
{
    // For a channel a favourite names, the connection thread waits for this before it handles
    // anything of the channel, so a line that arrives right after the join already finds the
    // favourite's engine.
    auto* channel = qobject_cast<IRCChannel*>(n.object.data());
    // The cast gives null for a missing object and for one of another class; nothing is applied
    // then.
    if (!channel)
        return;
    // The lookup uses m_channels, the copy loaded last, and not the store. An empty dictionary
    // means that no favourite has this name, and the channel is left as it is.
    const QVariantMap favourite = channelAttributesForChannelNamed(channel->contextName());
    if (!favourite.isEmpty())
        fav::applyToChannel(favourite, *channel);
}

void QuorDrawerController::channelDidJoin(const Notification&)
{
    reloadChannelsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::channelDidRemove(const Notification& n)
{
    // The channel is deleted on this thread only after every notification posted before its
    // release, so it is still here, whether or not the registry still lists it.
    auto* channel = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>());
    // A query has no favourite to carry settings for, so nothing is stored for it, but the tables
    // below are refreshed all the same.
    if (channel && !channel->isQuery()) {
        // Read from the store, not from the list on show: nothing another writer stored since the
        // last reload is lost.
        QList<QVariantMap> stored = m_preferences->channels();
        // An empty key means there is none to record: withSettingsOfChannel() takes over only a
        // key that is not empty.
        const QString key = channel->keyedChannel() ? channel->channelKey() : QString();
        // The store is written only when a favourite matched. That favourite has then moved to the
        // end of the list, so positions found before this call no longer hold.
        if (fav::storeSettingsOfChannel(stored, *channel, key))
            m_preferences->setChannels(stored);
        // Loading also happens when no favourite matched, since the store may have changed since
        // the last load. It has to come before the reloads below, which would otherwise show the
        // old list.
        loadChannels();
    }
    reloadChannelsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::connectionDidChange(const Notification&)
{
    // The profiles are not loaded again here: opening or closing a connection changes its state,
    // not the stored list.
    reloadConnectionsTable();
    reloadChannelsTable();
    reloadNotifiesTable();
    reloadIgnoresTable();
    reloadFavoritesTable();
}

void QuorDrawerController::notifiesDidChange(const Notification&)
{
    reloadNotifiesTable();
    reloadFavoritesTable();
}

void QuorDrawerController::ignoresDidChange(const Notification& n)
{
    // The ignores on show belong to the current connection, so changes in another one are skipped.
    // Testing for a missing object first matters when no connection is current: two nulls would
    // compare equal and pass.
    if (!n.object || n.object != currentIRCConnection())
        return;
    reloadIgnoresTable();
    reloadFavoritesTable();
}

void QuorDrawerController::quorPreferencesDidChange(const Notification&)
{
    // The lists are sorted and shown again at once: a command on the selected row must never
    // find another entry at that row.
    loadChannels();
    loadConnections();
    reloadChannelsTable();
    reloadConnectionsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::actionsDidChange(const Notification&)
{
    reloadActionsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::preferencesChangedForGroup(const QString& group)
{
    // Other groups are ignored. As registering the observer already calls this once, the tables
    // must exist by then, which is why the constructor registers last.
    if (group != QLatin1String("Connections"))
        return;
    loadConnections();
    reloadConnectionsTable();
    reloadFavoritesTable();
}

// --- Lists ------------------------------------------------------------------------------------

void QuorDrawerController::loadChannels()
{
    // The rows on show do not follow by themselves; callers run reloadChannelsTable() afterwards
    // so that rows and entries match again.
    m_channels = m_preferences->channels();
}

void QuorDrawerController::loadConnections()
{
    m_connections = m_preferences->connections();
}

QVariantMap QuorDrawerController::channelAttributesForChannelNamed(const QString& name) const
{
    // The first match wins when several favourites differ only in case. The result is a copy, so
    // changing it does not touch m_channels.
    const qsizetype index = fav::indexOfChannelNamed(m_channels, name);
    return index < 0 ? QVariantMap() : m_channels.at(index);
}

void QuorDrawerController::currentContextDidChange()
{
    // Of the five lists, the ignores are the one read from the current connection, so a change of
    // context reloads that table and then the count lines.
    reloadIgnoresTable();
    reloadFavoritesTable();
}

void QuorDrawerController::reloadFavoritesTable()
{
    // The joined count comes from the connection controller and is not counted from the favourites
    // in m_channels.
    const int joined = m_connectionController->numberOfChannelsInAllConnections();
    const int online = QRNotifyList::sharedNotifyList()->numberOfOnUsers();
    // This is null when the current context belongs to no connection. The ignore count is then
    // passed as 0 and has no effect, because the line stays empty.
    IRCConnection* connection = currentIRCConnection();
    // The entries stand in the order of the selector's rows, the same as in selectorTitle(). The
    // loop below reads NumberOfRows of them, so a new row needs an entry here and a title there.
    const QString subtitles[] = {
        QRFavoritesTexts::channelsSubtitle(int(m_channels.size()), joined),
        QRFavoritesTexts::connectionsSubtitle(int(m_connections.size()), m_connectionController->numberOfOnConnections()),
        QRFavoritesTexts::notifiesSubtitle(int(QRNotifyList::sharedNotifyList()->notifies().size()), online),
        QRFavoritesTexts::ignoresSubtitle(connection != nullptr,
                                          connection ? int(connection->ignoreManager()->numberOfIgnores()) : 0),
        QRFavoritesTexts::actionsSubtitle(int(m_actions.size()))};
    for (int row = 0; row < QRFavoritesTable::NumberOfRows; ++row)
        m_favoritesTable->setRow(row, QRFavoritesTexts::selectorTitle(row), subtitles[row]);
    m_favoritesTable->viewport()->update();
}
