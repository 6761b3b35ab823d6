// The drawer's drags: nicks dropped from a users table (or as text) on the ignores and notify
// lists, and entries dragged out of those lists to remove them. Each drag knows its entries by
// their keys from its start.
#include "QuorDrawerController.h"

#include "IRCConnection.h"
#include "PropertyList.h"
#include "QRDrawerTable.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QuorConnectionController.h"
#include "QuorTextView.h"
#include "QRPoofAnimator.h"

#include <QMimeData>

const QString QuorDrawerController::NotifyTablePboardType = QStringLiteral("NotifyTablePboardType");

namespace {

constexpr int kPublicType = 0x2;

// Line breaks and tabs count as spaces here, so "  bob  hello" gives "bob", and text of nothing
// but white space gives an empty string.
QString firstWord(const QString& text)
{
    return text.simplified().section(QLatin1Char(' '), 0, 0);
}

// The notify list's row number of item as the list shows it: entries and their shown on-line
// rows counted from the top.
int outlineRow(const QTreeWidget* table, const QTreeWidgetItem* item)
{
    // With entry A expanded over two on-line rows and entry B below it, A is 0, its rows are 1 and
    // 2, and B is 3. A collapsed entry adds 1 whatever it holds.
    int row = 0;
    for (int top = 0; top < table->topLevelItemCount(); ++top) {
        const QTreeWidgetItem* entry = table->topLevelItem(top);
        if (entry == item)
            return row;
        ++row;
        if (!entry->isExpanded())
            continue;
        for (int child = 0; child < entry->childCount(); ++child, ++row) {
            if (entry->child(child) == item)
                return row;
        }
    }
    // The item is not in the table, or it sits under a collapsed entry and so has no shown row.
    return -1;
}

} // namespace

// Both drop takers serve two calls: with perform false they only answer whether the drop would be
// taken, with perform true they carry it out. The ignores taker leaves the target row out, since a
// nick may land anywhere on that list.
void QuorDrawerController::installDrags()
{
    m_ignoresTable->setDragWriter([this](const QList<QTreeWidgetItem*>& items) { return ignoresDragData(items); });
    m_ignoresTable->setDropTaker([this](const QMimeData* data, QTreeWidgetItem*, bool perform) {
        return dropOnIgnores(data, perform);
    });
    connect(m_ignoresTable, &QRDrawerTable::itemsDraggedOut, this, &QuorDrawerController::ignoresDraggedOut);
    m_notifyTable->setDragWriter([this](const QList<QTreeWidgetItem*>& items) { return notifiesDragData(items); });
    m_notifyTable->setDropTaker([this](const QMimeData* data, QTreeWidgetItem* target, bool perform) {
        return dropOnNotifies(data, target, perform);
    });
    connect(m_notifyTable, &QRDrawerTable::itemsDraggedOut, this, &QuorDrawerController::notifiesDraggedOut);
}

// --- Drops ---------------------------------------------------------------------------------------

QStringList QuorDrawerController::droppedNicks(const QMimeData* data)
{
    QStringList nicks;
    if (!data)
        return nicks;
    // The users table format wins over text. When it is present but does not decode to a list, the
    // result is empty and the text is not tried.
    if (data->hasFormat(QuorTextView::UserTablePboardType)) {
        const std::optional<QVariant> list = PropertyList::fromData(data->data(QuorTextView::UserTablePboardType));
        if (!list || list->typeId() != QMetaType::QVariantList)
            return nicks;
        for (const QVariant& value : list->toList()) {
            // Values that are not strings become empty and are skipped. A list of "Bob", "bob "
            // and the number 5 therefore gives just "Bob", in the spelling that came first.
            const QString nick = value.typeId() == QMetaType::QString ? firstWord(value.toString()) : QString();
            if (!nick.isEmpty() && !nicks.contains(nick, Qt::CaseInsensitive))
                nicks.append(nick);
        }
        return nicks;
    }
    if (data->hasText()) {
        // Dropped text gives one nick at most: "alice hello there" adds alice alone.
        const QString nick = firstWord(data->text());
        if (!nick.isEmpty())
            nicks.append(nick);
    }
    return nicks;
}

bool QuorDrawerController::dropOnIgnores(const QMimeData* data, bool perform)
{
    IRCConnection* connection = currentIRCConnection();
    const QStringList nicks = droppedNicks(data);
    // Ignores belong to a connection's own manager, so without a current connection the drop is
    // refused.
    if (!connection || nicks.isEmpty())
        return false;
    if (!perform)
        return true;
    // Senders are matched as nick!user@host: a nick stands for every address it comes from.
    for (const QString& nick : nicks)
        connection->ignoreManager()->addIgnore(QRIgnore::senderMask(nick), kPublicType, 0);
    reloadIgnoresTable();
    reloadFavoritesTable();
    return true;
}

bool QuorDrawerController::dropOnNotifies(const QMimeData* data, QTreeWidgetItem* target, bool perform)
{
    // Entries are the list's own level; the on-line rows under an entry are not.
    if (target && target->parent())
        return false;
    IRCConnection* connection = currentIRCConnection();
    // Without a connection the entries are looked up and added under profile ID 0, so this drop
    // works off line too.
    const qlonglong profileID = connection ? connection->profileID() : 0;
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    QStringList fresh = droppedNicks(data);
    // Nicks already listed for this profile fall out first. Three nicks with one known still make
    // a valid drop that adds two; if all are known, the drop is refused, also while it merely
    // hovers.
    fresh.removeIf([&](const QString& nick) { return list->notifyWithNickProfileIDIdenticalTo(nick, profileID) != nullptr; });
    if (fresh.isEmpty())
        return false;
    if (!perform)
        return true;
    for (const QString& nick : std::as_const(fresh))
        list->addNotifyWithNick(nick, {}, profileID);
    reloadNotifiesTable();
    reloadFavoritesTable();
    return true;
}

// --- Drags out -----------------------------------------------------------------------------------

QMimeData* QuorDrawerController::ignoresDragData(const QList<QTreeWidgetItem*>& items) const
{
    // The first dragged item alone is written. An empty list, or an item that is not a top-level
    // row, gives -1 and so no drag.
    const int row = items.isEmpty() ? -1 : m_ignoresTable->indexOfTopLevelItem(items.first());
    if (row < 0)
        return nullptr;
    auto* data = new QMimeData;
    data->setText(QString::number(row));
    return data;
}

QMimeData* QuorDrawerController::notifiesDragData(const QList<QTreeWidgetItem*>& items) const
{
    // The first item decides: a drag that starts with an on-line row is refused.
    if (items.isEmpty() || items.first()->parent())
        return nullptr;
    QVariantList rows;
    for (const QTreeWidgetItem* item : items) {
        // Row numbers travel as strings in a property list, counted as outlineRow counts them.
        const int row = outlineRow(m_notifyTable, item);
        if (row >= 0)
            rows.append(QString::number(row));
    }
    const std::optional<QByteArray> list = PropertyList::toXml(rows);
    if (rows.isEmpty() || !list)
        return nullptr;
    auto* data = new QMimeData;
    data->setData(NotifyTablePboardType, *list);
    return data;
}

void QuorDrawerController::ignoresDraggedOut(const QVariantList& keys, const QPoint& globalPoint)
{
    IRCConnection* connection = currentIRCConnection();
    // A release within the table's own visible area is no removal, so a drag that ends where it
    // began changes nothing.
    if (!connection || m_ignoresTable->visibleGlobalRect().contains(globalPoint))
        return;
    // By serial number: the entry dragged, wherever the list put it meanwhile (or nothing once gone).
    bool removed = false;
    for (const QRIgnore& entry : connection->ignoreManager()->ignores()) {
        // The removal stands left of the || so that it runs for each matching entry. The other way
        // round, the first success would short-circuit the rest, and a drag of two entries would
        // remove one.
        if (keys.contains(QVariant(entry.uniqueID())))
            removed = connection->ignoreManager()->removeIgnore(entry) || removed;
    }
    // When no entry was removed, neither the reloads nor the animation run.
    if (!removed)
        return;
    reloadIgnoresTable();
    reloadFavoritesTable();
    QRPoofAnimator::runPoofAtPoint(globalPoint);
}

void QuorDrawerController::notifiesDraggedOut(const QVariantList& keys, const QPoint& globalPoint)
{
    // No connection is asked for here, unlike the ignores: the notify list is shared by all
    // profiles.
    if (m_notifyTable->visibleGlobalRect().contains(globalPoint))
        return;
    QRNotifyList* list = QRNotifyList::sharedNotifyList();
    bool removed = false;
    for (const QRNotifyPtr& entry : list->notifies()) {
        if (keys.contains(QVariant(entry->uniqueID()))) {
            list->removeNotify(entry);
            removed = true;
        }
    }
    if (!removed)
        return;
    reloadNotifiesTable();
    reloadFavoritesTable();
    QRPoofAnimator::runPoofAtPoint(globalPoint);
}
