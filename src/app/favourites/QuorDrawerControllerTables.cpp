// The drawer's tables: filled from the lists in their sorted order, each row carrying its entry's
// key; header clicks that change the stored order; selection, buttons and menu validation.
#include "QuorDrawerController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRDrawerTable.h"
#include "QRFavoriteChannels.h"
#include "QRFavoritesSorting.h"
#include "QRFavoritesTable.h"
#include "QRFavoritesTexts.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRMainWindow.h"

#include <QAction>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

namespace fav = QRFavoriteChannels;
namespace sorting = QRFavoritesSorting;

namespace {

constexpr int KeyRole = QRDrawerTable::KeyRole;
// Set on the on-line rows of the notify table, with the profile ID of their record; selectedNotify
// reads it back.
constexpr int ProfileRole = Qt::UserRole + 11;

// The check mark of a joined favourite or a registered connection.
QIcon rightMark()
{
    // Drawn on the first call and shared from then on. A pixmap needs the running application
    // object, so the drawing has to wait for a call and cannot move to a namespace-level constant.
    static const QIcon mark = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x2E, 0x9B, 0x35), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(7, 12), QPointF(13, 4)}));
        return QIcon(pixmap);
    }();
    return mark;
}

// The disc of a notify user on line.
QIcon greenMark()
{
    static const QIcon mark = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x1F, 0x7A, 0x1F));
        painter.setBrush(QColor(0x3C, 0xC8, 0x3C));
        // An 8 by 8 disc starting at (4, 4) sits in the middle of the 16 by 16 pixmap.
        painter.drawEllipse(QRectF(4, 4, 8, 8));
        return QIcon(pixmap);
    }();
    return mark;
}

// Selects the row whose key is key (none when it is gone).
void selectRowWithKey(QTreeWidget* table, const QVariant& key)
{
    // An invalid key means that no keyed row was selected before the refill, so the table is left
    // without a selection.
    if (!key.isValid())
        return;
    // Top-level rows are searched, not the on-line rows under a notify entry.
    for (int row = 0; row < table->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = table->topLevelItem(row);
        if (item->data(0, KeyRole) == key) {
            table->setCurrentItem(item);
            return;
        }
    }
}

// The result is invalid when nothing is selected, and also for an on-line row of the notify table,
// which carries no KeyRole value. A selected on-line row is therefore not selected again after a
// reload.
QVariant selectedKey(const QTreeWidget* table)
{
    const QList<QTreeWidgetItem*> selected = table->selectedItems();
    return selected.isEmpty() ? QVariant() : selected.first()->data(0, KeyRole);
}

} // namespace

// --- Filling ------------------------------------------------------------------------------------

void QuorDrawerController::reloadChannelsTable()
{
    // Rows are made in the order of m_channels, so the sort has to come before the fill.
    sortChannels();
    fillChannelsTable();
}

// Reorders m_channels itself by the stored column and direction. A stored column other than the
// name or "Status" leaves the list in the order it has.
void QuorDrawerController::sortChannels()
{
    const QVariantMap settings = m_preferences->favoriteChannelsSettings();
    const QString column = sorting::orderedColumn(settings, fav::ChannelName);
    const bool ascending = sorting::ascendingOrder(settings);
    if (column == fav::ChannelName) {
        sorting::sortByName(m_channels, fav::ChannelName, ascending);
    } else if (column == QLatin1String("Status")) {
        // The joined state is asked for during the sort. A channel joined later moves to its new
        // place, and gets its mark, with the next reload.
        sorting::sortByState(
            m_channels,
            [this](const QVariantMap& c) { return m_connectionController->channelWithNameIsJoined(c.value(fav::ChannelName).toString()); },
            fav::ChannelName, ascending);
    }
}

void QuorDrawerController::fillChannelsTable()
{
    // Read before clear(), which deletes the items that hold the key.
    const QVariant key = selectedKey(m_channelsTable);
    // Clearing the table and selecting a row again both change the selection. While the flag is
    // set, tableSelectionDidChange ignores that, and the buttons are validated once, after the
    // table is complete.
    m_filling = true;
    m_channelsTable->clear();
    for (const QVariantMap& favourite : std::as_const(m_channels)) {
        const QString name = favourite.value(fav::ChannelName).toString();
        auto* item = new QTreeWidgetItem(m_channelsTable);
        if (m_connectionController->channelWithNameIsJoined(name))
            item->setIcon(0, rightMark());
        item->setText(1, name);
        item->setText(2, favourite.value(fav::ChannelDescription).toString());
        // The name is the key, so a favourite that was renamed in the meantime loses its selection
        // when the table is filled again.
        item->setData(0, KeyRole, name);
    }
    showSortIndicator(m_channelsTable, channelsColumns(), m_preferences->favoriteChannelsSettings(), fav::ChannelName);
    selectRowWithKey(m_channelsTable, key);
    m_filling = false;
    validateFavoritesButtons(selectedTab());
}

void QuorDrawerController::reloadConnectionsTable()
{
    sortConnections();
    fillConnectionsTable();
}

// Works on m_connections as sortChannels does on the channels. "Status" puts the registered state
// in place of a text; the three text columns are named exactly like the profile keys they sort by.
void QuorDrawerController::sortConnections()
{
    const QVariantMap settings = m_preferences->favoriteConnectionsSettings();
    const QString name = QStringLiteral("ConnectionName");
    const QString column = sorting::orderedColumn(settings, name);
    const bool ascending = sorting::ascendingOrder(settings);
    if (column == QLatin1String("Status")) {
        sorting::sortByState(
            m_connections, [this](const QVariantMap& p) { return profileIsRegistered(p); }, name, ascending);
    } else if (column == name || column == QLatin1String("NickName") || column == QLatin1String("IRCServerName")) {
        sorting::sortByName(m_connections, column, ascending);
    }
}

void QuorDrawerController::fillConnectionsTable()
{
    const QVariant key = selectedKey(m_connectionsTable);
    m_filling = true;
    m_connectionsTable->clear();
    for (const QVariantMap& profile : std::as_const(m_connections)) {
        auto* item = new QTreeWidgetItem(m_connectionsTable);
        if (profileIsRegistered(profile))
            item->setIcon(0, rightMark());
        item->setText(1, profile.value(QStringLiteral("NickName")).toString());
        item->setText(2, profile.value(QStringLiteral("ConnectionName")).toString());
        item->setText(3, profile.value(QStringLiteral("IRCServerName")).toString());
        // Stored as a long long, the type selectedProfileID reads back. With the ID as key, a
        // renamed profile keeps its selection.
        item->setData(0, KeyRole, profile.value(QStringLiteral("ConnectionID")).toLongLong());
    }
    showSortIndicator(m_connectionsTable, connectionsColumns(), m_preferences->favoriteConnectionsSettings(),
                      QStringLiteral("ConnectionName"));
    selectRowWithKey(m_connectionsTable, key);
    m_filling = false;
    validateFavoritesButtons(selectedTab());
}

void QuorDrawerController::reloadIgnoresTable()
{
    IRCConnection* connection = currentIRCConnection();
    // Without a current connection the list, and with it the table, becomes empty. The sort below
    // works on m_ignores and leaves the manager's own order alone.
    m_ignores = connection ? connection->ignoreManager()->ignores() : QList<QRIgnore>();
    const QVariantMap settings = m_preferences->ignoresTableSettings();
    // The nick is the one column that sorts. With another column stored, the entries stay in the
    // manager's order.
    if (sorting::orderedColumn(settings, QStringLiteral("NickName")) == QLatin1String("NickName"))
        sorting::sortIgnoresByNick(m_ignores, sorting::ascendingOrder(settings));
    fillIgnoresTable();
}

void QuorDrawerController::fillIgnoresTable()
{
    const QVariant key = selectedKey(m_ignoresTable);
    m_filling = true;
    m_ignoresTable->clear();
    for (const QRIgnore& entry : std::as_const(m_ignores)) {
        auto* item = new QTreeWidgetItem(m_ignoresTable);
        item->setText(0, entry.nick());
        item->setText(1, QRFavoritesTexts::ignoreTypesText(entry.types(), entry.dontTypes()));
        // The number stays with the entry when the list is sorted or changed, which is why
        // selection and drags go by it and not by row or nick.
        item->setData(0, KeyRole, entry.uniqueID());
    }
    showSortIndicator(m_ignoresTable, ignoresColumns(), m_preferences->ignoresTableSettings(), QStringLiteral("NickName"));
    selectRowWithKey(m_ignoresTable, key);
    m_filling = false;
    validateFavoritesButtons(selectedTab());
}

// Reads the shared notify list directly: there is no member copy and no sorting, so the rows keep
// the list's own order. Each status record of an entry becomes a child row.
void QuorDrawerController::reloadNotifiesTable()
{
    const QVariant key = selectedKey(m_notifyTable);
    m_filling = true;
    m_notifyTable->clear();
    const QString dateFormat = QStringLiteral("HH:mm:ss ddd dd MMM");
    for (const QRNotifyPtr& entry : QRNotifyList::sharedNotifyList()->notifies()) {
        auto* item = new QTreeWidgetItem(m_notifyTable);
        item->setText(1, entry->nick());
        item->setData(0, KeyRole, entry->uniqueID());
        for (const QVariantMap& record : entry->onStatusRecords()) {
            auto* child = new QTreeWidgetItem(item);
            // A record that is not on still gets its row, but without the disc.
            if (record.value(QStringLiteral("IsOn")).toBool())
                child->setIcon(0, greenMark());
            // A named profile by its name: two profiles may use the same server.
            const QString profileName = QuorConnectionController::profileWithID(
                record.value(QStringLiteral("ProfileID")).toLongLong()).value(QStringLiteral("ConnectionName")).toString();
            // A profile that is gone or has no name is shown by the server in the record.
            child->setText(1, profileName.isEmpty() ? record.value(QStringLiteral("IRCServer")).toString() : profileName);
            // Stored in UTC, shown in the user's time as /notify shows it.
            child->setText(2, QLocale::c().toString(
                                  record.value(QStringLiteral("LastConnection")).toDateTime().toLocalTime(), dateFormat));
            // The profile and the on-line flag go on the child row, as a selected row is all that
            // selectedNotify and validateMenus have to work with.
            child->setData(0, ProfileRole, record.value(QStringLiteral("ProfileID")));
            child->setData(0, KeyRole + 2, record.value(QStringLiteral("IsOn")).toBool());
        }
        // outlineRow counts the children of expanded entries, so the expansion also decides the
        // row numbers written by a drag.
        item->setExpanded(true);
    }
    selectRowWithKey(m_notifyTable, key);
    m_filling = false;
    validateFavoritesButtons(selectedTab());
}

// --- Sorting by a header click ----------------------------------------------------------------

void QuorDrawerController::headerClicked(int tab, int column)
{
    const QStringList columns = tab == ChannelsTab      ? channelsColumns()
                                : tab == ConnectionsTab ? connectionsColumns()
                                                        : ignoresColumns();
    // The header can report a section that has no entry in the column list, and at() below must
    // not be given an index out of range.
    if (column < 0 || column >= columns.size())
        return;
    // Name of the column that stands for the table's default order; the same name is given to
    // orderedColumn when the table is sorted.
    const QString first = tab == ChannelsTab ? fav::ChannelName
                          : tab == ConnectionsTab ? QStringLiteral("ConnectionName")
                                                  : QStringLiteral("NickName");
    // The new settings have to be stored before the reloads further down, because the sorts read
    // column and direction back from m_preferences.
    if (tab == ChannelsTab) {
        m_preferences->setFavoriteChannelsSettings(sorting::settingsAfterHeaderClick(
            m_preferences->favoriteChannelsSettings(), columns.at(column), first));
    } else if (tab == ConnectionsTab) {
        m_preferences->setFavoriteConnectionsSettings(sorting::settingsAfterHeaderClick(
            m_preferences->favoriteConnectionsSettings(), columns.at(column), first));
    } else {
        m_preferences->setIgnoresTableSettings(
            sorting::settingsAfterHeaderClick(m_preferences->ignoresTableSettings(), columns.at(column), first));
    }
    // Saved with the preferences; the change notice reloads and sorts the lists.
    m_preferences->setNeedsSave(true);
    m_preferences->synchronize();
    if (tab == IgnoresTab)
        reloadIgnoresTable();
    else if (tab == ChannelsTab)
        reloadChannelsTable();
    else
        reloadConnectionsTable();
    reloadFavoritesTable();
}

void QuorDrawerController::showSortIndicator(QTreeWidget* table, const QStringList& columns,
                                             const QVariantMap& settings, const QString& firstColumn)
{
    // The position in columns is used as the header section, just as headerClicked turns a section
    // into a name. The column lists must therefore follow the order of the table's columns. With
    // "NickName" second in the list, the arrow goes to section 1.
    const qsizetype column = columns.indexOf(sorting::orderedColumn(settings, firstColumn));
    // A stored column that is not in the list gives -1, and the arrow is hidden.
    table->header()->setSortIndicatorShown(column >= 0);
    table->header()->setSortIndicator(int(column),
                                      sorting::ascendingOrder(settings) ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// --- Selection, buttons, menus ------------------------------------------------------------------

void QuorDrawerController::tableSelectionDidChange(QTreeWidget* table)
{
    // During a fill the rows are incomplete; the fill validates the buttons itself when it is
    // done.
    if (m_filling)
        return;
    if (table == m_channelsTable) {
        const QVariantMap favourite = channelAttributesForChannelNamed(selectedChannelName());
        // With no favourite selected the old tooltip is cleared. Both values go into one arg()
        // call, so a "%2" inside a channel name is not taken for a place marker.
        m_channelsTable->setToolTip(favourite.isEmpty()
                                        ? QString()
                                        : QStringLiteral("%1\n%2").arg(favourite.value(fav::ChannelName).toString(),
                                                                       favourite.value(fav::ChannelDescription).toString()));
    }
    validateFavoritesButtons(selectedTab());
}

void QuorDrawerController::validateFavoritesButtons(int tab)
{
    // These defaults hold unless a case changes them: adding is possible, while editing and
    // removing need a selection.
    bool add = true;
    bool change = false;
    QStringList tips;
    switch (tab) {
    case ChannelsTab:
        change = !selectedChannelName().isEmpty();
        tips = {tr("Add a channel"), tr("Edit the selected channel"), tr("Remove the selected channel")};
        break;
    case ConnectionsTab:
        change = selectedProfileID().has_value();
        tips = {tr("Add a connection"), tr("Edit the selected connection"), tr("Remove the selected connection")};
        break;
    case NotifiesTab: {
        const QList<QTreeWidgetItem*> selected = m_notifyTable->selectedItems();
        // An on-line row is a status, not an entry, so it does not enable the buttons.
        change = !selected.isEmpty() && !selected.first()->parent();
        tips = {tr("Add a notify"), tr("Edit not available"), tr("Remove the selected notify")};
        break;
    }
    case IgnoresTab:
        // A new ignore needs a connection to belong to, so adding depends on there being one.
        add = !m_connectionController->ircConnections().isEmpty();
        change = selectedIgnore().has_value();
        tips = {tr("Add an ignore"), tr("Edit the selected ignore"), tr("Remove the selected ignore")};
        break;
    case ActionsTab:
        change = !m_actions.isEmpty() && selectedAction() != nullptr;
        tips = {tr("Add an action"), tr("Edit the selected action"), tr("Remove the selected action")};
        break;
    default:
        // On a tab without a list of its own all three buttons are off.
        add = false;
        tips = {tr("Add favorite"), tr("Edit selected favorite"), tr("Remove selected favorite")};
        break;
    }
    m_addButton->setEnabled(add);
    m_editButton->setEnabled(change);
    m_removeButton->setEnabled(change);
    // The tips are in the order add, edit, remove.
    m_addButton->setToolTip(tips.value(0));
    m_editButton->setToolTip(tips.value(1));
    m_removeButton->setToolTip(tips.value(2));
}

void QuorDrawerController::validateMenus()
{
    const QString channel = selectedChannelName();
    const bool anyConnection = !m_connectionController->ircConnections().isEmpty();
    // True when the current connection has a channel or a query of that name.
    const bool here = !channel.isEmpty() && currentConnectionHasContextNamed(channel);
    for (QAction* item : m_channelsMenu->actions()) {
        const bool join = item->objectName() == QLatin1String("joinFavoriteChannel");
        // Joining is offered while the channel is not open on the current connection, the other
        // items while it is. With "#qt" selected, a connection present and the channel not open,
        // the join item is enabled and the rest are not.
        item->setEnabled(!channel.isEmpty() && anyConnection && (join ? !here : here));
    }
    const std::optional<qlonglong> profileID = selectedProfileID();
    // Stays empty when nothing is selected or the selected ID is no longer in m_connections, and
    // an empty profile disables the whole menu.
    QVariantMap profile;
    for (const QVariantMap& p : std::as_const(m_connections)) {
        if (profileID && p.value(QStringLiteral("ConnectionID")).toLongLong() == *profileID)
            profile = p;
    }
    for (QAction* item : m_connectionsMenu->actions()) {
        const bool live = !profile.isEmpty() && profileIsLive(profile);
        // "connect" needs a profile that is not live; the other items need a live one.
        item->setEnabled(!profile.isEmpty() && (item->objectName() == QLatin1String("connect") ? !live : live));
    }
    const QList<QTreeWidgetItem*> selected = m_notifyTable->selectedItems();
    // The notify menu needs a user who is on line: an entry row, or a child whose record is not
    // on, disables it.
    const bool onlineChild =
        !selected.isEmpty() && selected.first()->parent() && selected.first()->data(0, KeyRole + 2).toBool();
    for (QAction* item : m_notifyMenu->actions())
        item->setEnabled(onlineChild);
}

// --- Keys of the selection ----------------------------------------------------------------------

QString QuorDrawerController::selectedChannelName() const
{
    // The name is checked against m_channels, since the table may still show a favourite that has
    // already left the list. Callers get an empty string for both that and no selection.
    const QString name = selectedKey(m_channelsTable).toString();
    return fav::indexOfChannelNamed(m_channels, name) < 0 ? QString() : name;
}

std::optional<qlonglong> QuorDrawerController::selectedProfileID() const
{
    const QVariant key = selectedKey(m_connectionsTable);
    // No selection is kept apart from an ID of 0, which toLongLong() would give for an invalid
    // key.
    if (!key.isValid())
        return std::nullopt;
    return key.toLongLong();
}

std::optional<QRIgnore> QuorDrawerController::selectedIgnore() const
{
    const QVariant key = selectedKey(m_ignoresTable);
    for (const QRIgnore& entry : m_ignores) {
        // An invalid key would turn into 0 in toInt(), so it is ruled out before the numbers are
        // compared.
        if (key.isValid() && entry.uniqueID() == key.toInt())
            return entry;
    }
    return std::nullopt;
}

std::shared_ptr<QRNotify> QuorDrawerController::selectedNotify(qlonglong* onlineProfileID) const
{
    const QList<QTreeWidgetItem*> selected = m_notifyTable->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    QTreeWidgetItem* item = selected.first();
    // The profile ID is written for a selected row: the record's profile for an on-line row, 0 for
    // an entry. With no selection the function has already returned and the caller's variable
    // keeps its value.
    if (onlineProfileID)
        *onlineProfileID = item->parent() ? item->data(0, ProfileRole).toLongLong() : 0;
    // A child row belongs to the entry above it.
    const QTreeWidgetItem* entryRow = item->parent() ? item->parent() : item;
    const int id = entryRow->data(0, KeyRole).toInt();
    // Looked up in the shared list by number, so an entry removed since the last fill gives null.
    for (const QRNotifyPtr& entry : QRNotifyList::sharedNotifyList()->notifies()) {
        if (entry->uniqueID() == id)
            return entry;
    }
    return nullptr;
}

// --- Engine state -------------------------------------------------------------------------------

IRCConnection* QuorDrawerController::currentIRCConnection() const
{
    // Null when there is no current connection or it is not an IRCConnection; callers have to
    // check.
    return qobject_cast<IRCConnection*>(m_connectionController->currentConnection());
}

bool QuorDrawerController::profileIsRegistered(const QVariantMap& profile) const
{
    return m_connectionController->connectionWithNameIsRegistered(profile.value(QStringLiteral("ConnectionName")).toString());
}

bool QuorDrawerController::profileIsLive(const QVariantMap& profile) const
{
    const IRCConnection* connection =
        m_connectionController->connectionWithName(profile.value(QStringLiteral("ConnectionName")).toString());
    // Wider than profileIsRegistered: a connection that is up but not yet registered also counts
    // as live, so the menu does not offer to connect it again.
    return connection && (connection->isConnected() || connection->isRegistered());
}

bool QuorDrawerController::currentConnectionHasContextNamed(const QString& name) const
{
    const IRCConnection* connection = currentIRCConnection();
    return connection && (connection->channelWithName(name) || connection->queryWithName(name));
}

QWidget* QuorDrawerController::sheetParent() const
{
    // Sheets attach to the main window when there is a window controller, otherwise to whatever
    // window holds the drawer's content.
    if (m_windowController)
        return m_windowController->window();
    return m_contentView->window();
}
