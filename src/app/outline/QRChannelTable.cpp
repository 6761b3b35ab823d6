/*
 * Joins the drawing, redrawing and dragging of the outline's rows. Requests to redraw, from
 * counters or from indicators, collect in one pending set, which a single queued call turns into
 * viewport updates. The delegate reports the counters it drew, so that a later request with equal
 * values can be dropped. The overridden model hooks clear or mark stale the tables that hold bare
 * item pointers before those pointers can go bad. Drags leave with a context's identifier, while
 * drops bring nicks and end in a signal.
 */
#include "QRChannelTable.h"

#include "QRChannelTableColumn.h"
#include "QRChannelTableItemDelegate.h"
#include "QRChannelTableScroller.h"
#include "QRContextChannelTableCell.h"

#include "QRUsersTableModel.h"
#include "QRDragOut.h"
#include "QRRowBands.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QHeaderView>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

QRChannelTable::QRChannelTable(QWidget* parent)
    : QTreeWidget(parent),
      m_leaveColumn(new QRChannelTableColumn(QStringLiteral("Leave"), this)),
      m_scroller(new QRChannelTableScroller),
      m_showHideAction(new QAction(tr("Hide Table Columns"), this)),
      m_desGradient(QRGradient::alternateControlGradient(fontMetrics().height() + 4))
{
    setObjectName(QStringLiteral("QRChannelTable"));
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new QRChannelTableItemDelegate(this));
    // The view takes ownership of the scroll bar, which was made without a parent.
    setVerticalScrollBar(m_scroller);
    // Always there, so that the button above it is always there.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addScrollBarWidget(m_scroller->toggleButton(), Qt::AlignTop);
    connect(m_leaveColumn, &QRChannelTableColumn::needsDisplay, this, &QRChannelTable::redisplaySpinningRow);
    connect(m_showHideAction, &QAction::triggered, this, &QRChannelTable::showHideTableColumns);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setToolTip(tr("Drag out the channel to duplicate it in a separate window"));
    // The style draws no selection of its own; paintEvent draws the gradient under the rows.
    QPalette look = palette();
    // Each window state has its own colours in a palette; a group left out would paint the style's
    // highlight over the gradient.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        look.setColor(group, QPalette::Highlight, Qt::transparent);
        look.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(look);
}

void QRChannelTable::paintEvent(QPaintEvent* event)
{
    {
        // The enclosing block ends this painter before the base class opens its own on the same
        // viewport: a widget takes one active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), palette().color(QPalette::Base));
        for (QTreeWidgetItem* item : selectedItems()) {
            const QRect row = visualItemRect(item);
            if (row.isEmpty() || !row.intersects(event->rect()))
                continue;
            // Made again at the row height when that changes.
            m_desGradient.setGradientHeight(row.height());
            // Drawn from 0 across the viewport, because the item's rectangle starts after the
            // indentation.
            m_desGradient.drawInRect(&painter, QRectF(0, row.top(), viewport()->width(), row.height()));
        }
    }
    QTreeWidget::paintEvent(event);
}

QRChannelTable::~QRChannelTable() = default;

void QRChannelTable::setLeaveColumn(int column)
{
    m_leaveColumnIndex = column;
}

void QRChannelTable::addSpinningCellForItem(const QString& contextID)
{
    m_leaveColumn->setSpinningCellForItem(contextID);
}

void QRChannelTable::removeSpinningCellForItem(const QString& contextID)
{
    m_leaveColumn->removeSpinningCellForItem(contextID);
}

void QRChannelTable::startSpinningAnimationForItem(const QString& contextID)
{
    m_leaveColumn->startSpinningForItem(contextID);
}

void QRChannelTable::stopSpinningAnimationForItem(const QString& contextID)
{
    m_leaveColumn->stopSpinningForItem(contextID);
}

void QRChannelTable::showHideTableColumns()
{
    // Unlike isVisible, isHidden does not depend on whether the window itself is shown, so the
    // toggle also works before that.
    const bool hide = !header()->isHidden();
    header()->setHidden(hide);
    m_showHideAction->setText(hide ? tr("Show Table Columns") : tr("Hide Table Columns"));
}

void QRChannelTable::redisplayItem(QTreeWidgetItem* item)
{
    // A burst for one row stops here, before an index is made. Once the pending set has been
    // drained, the same row is accepted again.
    if (!item || (item == m_lastRedisplayed && !m_pendingRedisplay.empty()))
        return;
    m_lastRedisplayed = item;
    const QPersistentModelIndex index(indexFromItem(item));
    // Only the first request of a batch posts the call, so this test must come before the insert.
    // Requests for rows A, B, A post one call and leave two entries.
    if (m_pendingRedisplay.empty())
        QMetaObject::invokeMethod(this, &QRChannelTable::redisplayPendingRows, Qt::QueuedConnection);
    m_pendingRedisplay.insert(index);
}

void QRChannelTable::redisplayItemIfCountersChanged(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const auto drawn = m_drawnCounters.constFind(item);
    if (drawn != m_drawnCounters.cend() && m_willDisplayCell) {
        // The handler fills a scratch cell with what the row would show now; nothing is painted.
        // Without a handler or an earlier record there is nothing to compare, and the row is
        // redrawn.
        QRContextChannelTableCell cell;
        m_willDisplayCell(cell, item);
        // A row drawn with 0 messages and 0 highlights that still has both, and the same join
        // colour flag, returns here; one that now has 3 messages goes on.
        if (*drawn == Counters{cell.messageBlobValue(), cell.highlightsBlobValue(), cell.joinColor()})
            return;
    }
    redisplayItem(item);
}

void QRChannelTable::countersDrawn(const QTreeWidgetItem* item, const QRContextChannelTableCell& cell)
{
    // Replaces the row's earlier record. The item pointer serves as a key and is not followed.
    m_drawnCounters.insert(item, {cell.messageBlobValue(), cell.highlightsBlobValue(), cell.joinColor()});
}

void QRChannelTable::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // An invalid parent means top-level rows, the only ones m_connectionRows holds.
    if (!parent.isValid())
        m_connectionRowsStale = true;
    QTreeWidget::rowsInserted(parent, start, end);
}

void QRChannelTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Removed rows take their children with them, so the whole table goes instead of a search for
    // each pointer. The cost is that a remaining row's next request redraws it even if its
    // counters are unchanged.
    m_drawnCounters.clear();
    if (!parent.isValid())
        m_connectionRowsStale = true;
    QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
}

void QRChannelTable::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // An empty role list means that anything may have changed. A change to the displayed text
    // alone keeps the table valid.
    if (!topLeft.parent().isValid() && (roles.isEmpty() || roles.contains(ContextIDRole)))
        m_connectionRowsStale = true;
    QTreeWidget::dataChanged(topLeft, bottomRight, roles);
}

void QRChannelTable::reset()
{
    m_drawnCounters.clear();
    m_connectionRowsStale = true;
    QTreeWidget::reset();
}

QTreeWidgetItem* QRChannelTable::connectionItem(const QString& contextID)
{
    if (m_connectionRowsStale) {
        m_connectionRows.clear();
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            // If two rows share an identifier, the later one wins; an unknown identifier gives
            // null below.
            m_connectionRows.insert(item->data(0, ContextIDRole).toString(), item);
        }
        m_connectionRowsStale = false;
    }
    return m_connectionRows.value(contextID);
}

void QRChannelTable::redisplayPendingRows()
{
    QSet<QPersistentModelIndex> rows;
    // Emptying the member before the loop lets the next request see an empty set and post a new
    // call.
    rows.swap(m_pendingRedisplay);
    m_lastRedisplayed = nullptr;
    for (const QPersistentModelIndex& index : rows) {
        // The row was removed between the request and this call.
        if (!index.isValid())
            continue;
        const QRect rect = visualRect(index);
        // The index is that of column 0, so its rectangle is widened to the whole row. Under a
        // collapsed parent the rectangle is empty and nothing is repainted.
        viewport()->update(QRect(0, rect.y(), viewport()->width(), rect.height()));
    }
}

void QRChannelTable::redisplaySpinningRow(const QString& contextID)
{
    // Only connection rows carry indicators; they are the top-level items.
    redisplayItem(connectionItem(contextID));
}

void QRChannelTable::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    m_isCollapsed = event->size().height() < 1;
}

QStringList QRChannelTable::mimeTypes() const
{
    // The type this outline offers; the drop handlers below test for the users list's type
    // themselves.
    return {QStringLiteral("text/plain")};
}

// A row travels as its context's identifier, as text.
QMimeData* QRChannelTable::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    if (items.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(items.first()->data(0, ContextIDRole).toString());
    return data;
}

// Only channels and queries (rows under a connection) are dragged.
void QRChannelTable::startDrag(Qt::DropActions supportedActions)
{
    QTreeWidgetItem* item = currentItem();
    if (!item || !item->parent())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData({item}));
    const QRect row = visualItemRect(item);
    if (!row.isEmpty())
        drag->setPixmap(viewport()->grab(row));
    // Copied before the drag runs, so that nothing after exec touches item, whose row may be gone
    // by then.
    const QString id = item->data(0, ContextIDRole).toString();
    m_draggedOut = false;
    const std::optional<QPoint> end = QRDragOut::exec(drag, viewport(), supportedActions, Qt::CopyAction);
    // Set before the signal, so that its receivers already see draggedOut() true.
    m_draggedOut = end.has_value();
    if (end)
        Q_EMIT contextDraggedOut(id, *end);
}

void QRChannelTable::dragEnterEvent(QDragEnterEvent* event)
{
    // Our own rows are accepted on entry although they cannot be dropped here: Qt sends move
    // events only to a widget that accepted the enter event.
    if (event->mimeData()->hasFormat(QRUsersTableModel::UsersMimeType) || event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void QRChannelTable::dragMoveEvent(QDragMoveEvent* event)
{
    // Our own rows are not moved: dropping one back on the outline does nothing.
    if (event->source() == this || !event->mimeData()->hasFormat(QRUsersTableModel::UsersMimeType)) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    if (itemAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QRChannelTable::dropEvent(QDropEvent* event)
{
    if (event->source() == this || !event->mimeData()->hasFormat(QRUsersTableModel::UsersMimeType)) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Nicks come as UTF-8 text joined by commas. "ann,,bob" gives two nicks; text of commas alone
    // gives none, and the drop is refused.
    const QStringList nicks = QString::fromUtf8(event->mimeData()->data(QRUsersTableModel::UsersMimeType))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!item || nicks.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT usersDropped(nicks, item);
}
