#include "QRDrawerTable.h"

#include "QRDragOut.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

QRDrawerTable::QRDrawerTable(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(false);
    setAcceptDrops(false);
}

void QRDrawerTable::setDragWriter(DragWriter writer)
{
    m_writer = std::move(writer);
    setDragEnabled(bool(m_writer));
}

void QRDrawerTable::setDropTaker(DropTaker taker)
{
    m_taker = std::move(taker);
    setAcceptDrops(bool(m_taker));
    viewport()->setAcceptDrops(bool(m_taker));
}

void QRDrawerTable::setReordersRows(bool reorders)
{
    m_reorders = reorders;
}

QRect QRDrawerTable::visibleGlobalRect() const
{
    const QRect visible = viewport()->visibleRegion().boundingRect();
    return QRect(viewport()->mapToGlobal(visible.topLeft()), visible.size());
}

void QRDrawerTable::startDrag(Qt::DropActions)
{
    const QList<QTreeWidgetItem*> items = selectedItems();
    QMimeData* data = m_writer && !items.isEmpty() ? m_writer(items) : nullptr;
    if (!data)
        return;
    // The entries are known by their keys from here on: the list may be reloaded while the drag runs.
    QVariantList keys;
    for (const QTreeWidgetItem* item : items)
        keys.append(item->data(0, KeyRole));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect row = visualItemRect(items.first());
    if (!row.isEmpty()) {
        drag->setPixmap(viewport()->grab(row));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
    }
    m_draggedOut = false;
    m_draggedKeys = keys;
    // The drag runs its own event loop: the list may be gone when it ends.
    const QPointer<QRDrawerTable> alive(this);
    const std::optional<QPoint> end = QRDragOut::exec(drag, viewport(), dropAction(), dropAction());
    if (!alive)
        return;
    m_draggedKeys.clear();
    m_draggedOut = end.has_value();
    if (end)
        Q_EMIT itemsDraggedOut(keys, *end);
}

bool QRDrawerTable::takes(const QDropEvent* event, QTreeWidgetItem* target) const
{
    if (!m_taker || !(event->possibleActions() & dropAction()))
        return false;
    // Rows reordered come from this list only; no list takes the rows of another.
    if (m_reorders ? event->source() != this : qobject_cast<const QRDrawerTable*>(event->source()) != nullptr)
        return false;
    return m_taker(event->mimeData(), target, false);
}

void QRDrawerTable::dragEnterEvent(QDragEnterEvent* event)
{
    // Whether the data is taken anywhere in the list: the place is judged as the drag moves.
    if (!takes(event, nullptr) && !takes(event, itemAt(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    event->setDropAction(dropAction());
    event->accept();
}

void QRDrawerTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (takes(event, itemAt(event->position().toPoint()))) {
        event->setDropAction(dropAction());
        event->accept();
    } else {
        event->ignore();
    }
}

void QRDrawerTable::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (takes(event, target) && m_taker(event->mimeData(), target, true)) {
        event->setDropAction(dropAction());
        event->accept();
    } else {
        event->ignore();
    }
}
