#include "QRChannelTable.h"

#include "QRChannelTableColumn.h"
#include "QRChannelTableItemDelegate.h"
#include "QRChannelTableScroller.h"

#include <QAction>
#include <QHeaderView>
#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolButton>

QRChannelTable::QRChannelTable(QWidget* parent)
    : QTreeWidget(parent),
      m_leaveColumn(new QRChannelTableColumn(QStringLiteral("Leave"), this)),
      m_scroller(new QRChannelTableScroller),
      m_showHideAction(new QAction(tr("Hide Table Columns"), this))
{
    setObjectName(QStringLiteral("QRChannelTable"));
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new QRChannelTableItemDelegate(this));
    setVerticalScrollBar(m_scroller);
    // Always there, so that the button above it is always there.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addScrollBarWidget(m_scroller->toggleButton(), Qt::AlignTop);
    connect(m_leaveColumn, &QRChannelTableColumn::needsDisplay, this, &QRChannelTable::redisplaySpinningRows);
    connect(m_showHideAction, &QAction::triggered, this, &QRChannelTable::showHideTableColumns);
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
    const bool hide = !header()->isHidden();
    header()->setHidden(hide);
    m_showHideAction->setText(hide ? tr("Show Table Columns") : tr("Hide Table Columns"));
}

void QRChannelTable::redisplayItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QRect rect = visualItemRect(item);
    viewport()->update(QRect(0, rect.y(), viewport()->width(), rect.height()));
}

void QRChannelTable::redisplaySpinningRows()
{
    // Only connection rows carry indicators; they are the (few) top-level items.
    for (int i = 0; i < topLevelItemCount(); ++i)
        redisplayItem(topLevelItem(i));
}

void QRChannelTable::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    m_isCollapsed = event->size().height() < 1;
}

// Dragging a channel or query row out of the outline opens it in a window of its own.
void QRChannelTable::mousePressEvent(QMouseEvent* event)
{
    m_draggingOut = false;
    m_pressedContextID.clear();
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && item && item->parent()) {
        m_pressedContextID = item->data(0, ContextIDRole).toString();
        m_pressPosition = event->position().toPoint();
    }
    QTreeWidget::mousePressEvent(event);
}

void QRChannelTable::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedContextID.isEmpty() && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        if (!m_draggingOut)
            viewport()->setCursor(Qt::DragCopyCursor);
        m_draggingOut = true;
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void QRChannelTable::mouseReleaseEvent(QMouseEvent* event)
{
    const bool draggedOut = m_draggingOut && !viewport()->rect().contains(event->position().toPoint());
    const QString contextID = m_pressedContextID;
    if (m_draggingOut)
        viewport()->unsetCursor();
    m_draggingOut = false;
    m_pressedContextID.clear();
    QTreeWidget::mouseReleaseEvent(event);
    if (draggedOut)
        Q_EMIT rowDraggedOut(contextID);
}
