#include "QRMainOutline.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRChannelBarController.h"
#include "QRChannelTable.h"
#include "QRChannelTableScroller.h"
#include "QRContext.h"
#include "QRContextChannelTableCell.h"
#include "QRMainContext.h"
#include "QRMainSplitView.h"
#include "QRMainWindowParts.h"
#include "QRTurnQueue.h"
#include "QuorConnectionController.h"
#include "QuorStylesColorsView.h"
#include "QuorWindowController.h"

#include <QDockWidget>
#include <QSplitter>
#include <QTreeWidget>

namespace {

constexpr int ContextRole = Qt::UserRole + 1;

} // namespace

QRMainOutline::QRMainOutline(QRMainWindowParts& parts) : m_parts(parts) {}

void QRMainOutline::connectWidgets()
{
    QRChannelTable* table = m_parts.widgets.channelTable;
    table->setWillDisplayCell(
        [this](QRContextChannelTableCell& cell, QTreeWidgetItem* item) { willDisplayCell(cell, item); });
    connect(table, &QTreeWidget::itemSelectionChanged, this, &QRMainOutline::selectionDidChange);
    connect(table->scroller(), &QRChannelTableScroller::moveChannelTable, this, &QRMainOutline::moveChannelTable);
    connect(table, &QRChannelTable::contextDraggedOut, this, &QRMainOutline::draggedOut);
    connect(table, &QRChannelTable::usersDropped, this, &QRMainOutline::usersDropped);
    connect(m_parts.widgets.stylesColorsView, &QuorStylesColorsView::switchUpKey, this,
            [this](QuorStylesColorsView*, bool up) { switchContextUp(up); });
}

QTreeWidgetItem* QRMainOutline::itemForContext(QRContext* context) const
{
    return context ? m_items.value(context, nullptr) : nullptr;
}

QTreeWidgetItem* QRMainOutline::newItem(QTreeWidgetItem* parent, QRContext* context, const QString& text)
{
    // Filled before it joins the tree: the tree hears of it once, as a new row, instead of once
    // per field.
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, ContextRole, QVariant::fromValue(static_cast<QObject*>(context)));
    item->setData(0, QRChannelTable::ContextIDRole, context->stringContextID());
    if (auto* channel = qobject_cast<IRCChannel*>(context); channel && !channel->isQuery())
        item->setText(UsersColumn, QString::number(channel->numberOfUsers()));
    if (parent)
        parent->addChild(item);
    else
        m_parts.widgets.channelTable->addTopLevelItem(item);
    m_items.insert(context, item);
    return item;
}

bool QRMainOutline::addItem(IRCChannel* channel)
{
    // A channel joined again keeps its row.
    if (itemForContext(channel))
        return true;
    IRCConnection* connection = channel->connection();
    QTreeWidgetItem* parent = itemForContext(connection);
    if (!parent)
        return false;
    // A new channel or query follows the rows of its connection's list, as the rebuilt outline
    // shows it. The connection may have taken more joins already, which the window hears of next.
    // Read entry by entry: a copy of the list held here would make the connection thread copy it
    // whole on its next join.
    const int rows = parent->childCount();
    if (connection->channelOrQueryAt(rows).get() != channel)
        return false;
    if (rows > 0 && parent->child(rows - 1)->data(0, ContextRole).value<QObject*>() != connection->channelOrQueryAt(rows - 1).get())
        return false;
    newItem(parent, channel, channel->contextName());
    return true;
}

QRContext* QRMainOutline::contextForItem(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    auto* context = qobject_cast<QRContext*>(item->data(0, ContextRole).value<QObject*>());
    return m_parts.connections->contextExists(context) ? context : nullptr;
}

void QRMainOutline::reload()
{
    m_reloading = true;
    m_parts.widgets.channelTable->clear();
    m_items.clear();
    for (QRContext* context : m_parts.connections->visibleConnections()) {
        auto* connection = qobject_cast<IRCConnection*>(context);
        // A connection reads as its profile's name, the host when the profile has none.
        QTreeWidgetItem* item = newItem(nullptr, context, context->contextName());
        if (!connection)
            continue;
        for (const IRCChannelPtr& channel : connection->channelsAndQueries())
            newItem(item, channel.get(), channel->contextName());
        item->setExpanded(true);
    }
    if (QTreeWidgetItem* current = itemForContext(m_parts.context->current()))
        current->setSelected(true);
    m_reloading = false;
}

// A channel's or query's name cell shows its unread lines (in the joined colour while the user is
// in the channel) and its unread highlights; a connection's shows none, nor does the channel being
// read: the engine counts its lines as they arrive and the window sets its counts back to 0 as it
// shows them, so until then they count only the lines still on their way to the view.
void QRMainOutline::willDisplayCell(QRContextChannelTableCell& cell, QTreeWidgetItem* item) const
{
    auto* channel = qobject_cast<IRCChannel*>(contextForItem(item));
    if (!channel)
        return;
    const bool read = channel == m_parts.context->current();
    cell.setMessageBlobValue(read ? 0 : channel->statistic(QRContext::Statistic::UnreadMessages),
                             channel->isQuery() || channel->isJoined());
    cell.setHighlightsBlobValue(read ? 0 : channel->statistic(QRContext::Statistic::UnreadHighlights));
}

void QRMainOutline::queueUserCount(IRCChannel* channel)
{
    if (channel && queueForTurn(m_countsToShow, channel))
        QMetaObject::invokeMethod(this, &QRMainOutline::showUserCounts, Qt::QueuedConnection);
}

void QRMainOutline::showUserCounts()
{
    std::vector<QPointer<IRCChannel>> channels;
    channels.swap(m_countsToShow);
    for (const QPointer<IRCChannel>& channel : channels) {
        if (QTreeWidgetItem* item = channel ? itemForContext(channel.data()) : nullptr)
            item->setText(UsersColumn, channel->isQuery() ? QString() : QString::number(channel->numberOfUsers()));
    }
}

// The outline's place in the split view keeps a thin stand-in while it is in the drawer, so that
// the topic bar stays in the divider.
void QRMainOutline::moveChannelTable()
{
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    if (widgets.chanDrawer->widget() == widgets.channelTable) {
        widgets.chanDrawer->setWidget(nullptr);
        QWidget* placeholder = widgets.mainSplit->replaceWidget(0, widgets.channelTable);
        if (placeholder)
            placeholder->deleteLater();
        widgets.channelTable->show();
        widgets.chanDrawer->hide();
    } else {
        auto* placeholder = new QWidget;
        placeholder->setMinimumHeight(1);
        widgets.mainSplit->replaceWidget(0, placeholder);
        widgets.chanDrawer->setWidget(widgets.channelTable);
        widgets.chanDrawer->show();
        widgets.mainSplit->setSizes({1, widgets.mainSplit->height()});
    }
}

void QRMainOutline::showHideChannels()
{
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    if (widgets.chanDrawer->widget() == widgets.channelTable)
        widgets.chanDrawer->setVisible(widgets.chanDrawer->isHidden());
    else
        widgets.channelBar->mainSplitView()->collapseTopSubview();
}

bool QRMainOutline::channelsListHidden() const
{
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    if (widgets.chanDrawer->widget() == widgets.channelTable)
        return widgets.chanDrawer->isHidden();
    return widgets.channelBar->mainSplitView()->topViewIsCollapsed();
}

// A channel or query row dropped outside the outline opens in a window of its own.
void QRMainOutline::draggedOut(const QString& contextID, const QPoint& globalPoint)
{
    QRContext* context = m_parts.connections->contextWithID(contextID);
    if (!context || !context->isChannelOrQuery())
        return;
    Q_EMIT m_parts.controller->contextDraggedOut(context, globalPoint);
}

// Nicks from a users list dropped on the current connection's row ask for their WHOIS; on one of
// its channels or queries, invite them there.
void QRMainOutline::usersDropped(const QStringList& nicks, QTreeWidgetItem* item)
{
    QRContext* target = contextForItem(item);
    auto* current = qobject_cast<IRCConnection*>(m_parts.connections->currentConnection());
    if (!target || !current)
        return;
    if (target == current) {
        for (const QString& nick : nicks)
            current->sendWHOIS(nick);
        return;
    }
    auto* channel = qobject_cast<IRCChannel*>(target);
    if (!channel || channel->connection() != current)
        return;
    for (const QString& nick : nicks)
        current->sendINVITE(channel->contextName(), nick);
}

void QRMainOutline::selectionDidChange()
{
    if (m_reloading)
        return;
    const QList<QTreeWidgetItem*> selected = m_parts.widgets.channelTable->selectedItems();
    QRContext* context = selected.isEmpty() ? nullptr : contextForItem(selected.first());
    if (context && context != m_parts.context->current())
        m_parts.context->toggle(context);
}

void QRMainOutline::selectContext(QRContext* context)
{
    if (QTreeWidgetItem* item = itemForContext(context))
        m_parts.widgets.channelTable->setCurrentItem(item);
}

void QRMainOutline::showCurrentRow(QRContext* context)
{
    QRChannelTable* table = m_parts.widgets.channelTable;
    if (QTreeWidgetItem* item = itemForContext(context)) {
        m_reloading = true;
        table->setCurrentItem(item);
        table->scrollToItem(item);
        table->redisplayItem(item);
        m_reloading = false;
    }
}

void QRMainOutline::switchContextUp(bool up)
{
    QRChannelTable* table = m_parts.widgets.channelTable;
    QTreeWidgetItem* current = itemForContext(m_parts.context->current());
    QTreeWidgetItem* next = current ? (up ? table->itemAbove(current) : table->itemBelow(current))
                                    : table->topLevelItem(0);
    if (next)
        table->setCurrentItem(next);
}

// After the current context went: the last row's context, or the default context.
int QRMainOutline::currentRow() const
{
    QRChannelTable* table = m_parts.widgets.channelTable;
    // The selected row stands for a context that is already gone.
    const QTreeWidgetItem* current = itemForContext(m_parts.context->current());
    if (!current && !table->selectedItems().isEmpty())
        current = table->selectedItems().constFirst();
    if (!current)
        return -1;
    int row = 0;
    for (QTreeWidgetItemIterator it(table); *it; ++it, ++row) {
        if (*it == current)
            return row;
    }
    return -1;
}

void QRMainOutline::showRemainingContext(int row)
{
    QTreeWidgetItem* shown = nullptr;
    int at = 0;
    for (QTreeWidgetItemIterator it(m_parts.widgets.channelTable); *it; ++it, ++at) {
        shown = *it;
        if (at == row)
            break;
    }
    m_parts.context->toggle(contextForItem(shown));
}
