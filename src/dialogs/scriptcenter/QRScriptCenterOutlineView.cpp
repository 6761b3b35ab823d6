/*
 * Adapts a tree widget to the Script Center: arrow keys fold rows, a rename ends in place, and
 * drags are turned into a request to the pane. startDrag collects the rows the pane allows, and
 * dragMoveEvent and dropEvent accept nothing unless that list is filled. dropEvent translates the
 * indicator into a parent and an index, then leaves the move to the pane's dropItems.
 */
#include "QRScriptCenterOutlineView.h"

#include "QRSCPane.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QTimer>

QRScriptCenterOutlineView::QRScriptCenterOutlineView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("scriptCenterOutline"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void QRScriptCenterOutlineView::editLater(QTreeWidgetItem* item)
{
    // The timer fires after control returns to the event loop, when the item may have been
    // deleted. A persistent index turns invalid in that case, where a kept item pointer would
    // dangle.
    const QPersistentModelIndex index(indexFromItem(item));
    QTimer::singleShot(0, this, [this, index] {
        if (!index.isValid())
            return;
        setCurrentIndex(index);
        edit(index);
    });
}

void QRScriptCenterOutlineView::keyPressEvent(QKeyEvent* event)
{
    QTreeWidgetItem* item = currentItem();
    // Left on a row that is not expanded, like Right on a row without children, falls through to
    // the normal tree navigation.
    if (item && event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier && item->isExpanded()) {
        item->setExpanded(false);
        return;
    }
    if (item && event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier && item->childCount() > 0) {
        item->setExpanded(true);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void QRScriptCenterOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Backtab would open the next row's editor: the rename ends where it is.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::SubmitModelCache;
    QTreeWidget::closeEditor(editor, hint);
    // Escape reverts the edit and is not reported, so the focus does not jump to the code editor
    // after a cancelled rename.
    if (hint != QAbstractItemDelegate::RevertModelCache)
        Q_EMIT editEnded();
}

void QRScriptCenterOutlineView::startDrag(Qt::DropActions actions)
{
    m_dragged.clear();
    // Selected rows in the order they are shown.
    QList<QTreeWidgetItem*> rows;
    // The iterator walks the tree from top to bottom, so the order in which the rows were clicked
    // does not matter.
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it)
        if (!m_pane || m_pane->canDrag(*it))
            rows.append(*it);
    if (rows.isEmpty())
        return;
    m_dragged = rows;
    // The base call runs the whole drag, and dropEvent arrives inside it. The list must therefore
    // be filled before it and emptied after it, also when the drag is abandoned.
    QTreeWidget::startDrag(actions);
    m_dragged.clear();
}

void QRScriptCenterOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this || m_dragged.isEmpty()) {
        event->ignore();
        return;
    }
    QTreeWidget::dragMoveEvent(event);
}

void QRScriptCenterOutlineView::dropEvent(QDropEvent* event)
{
    if (event->source() != this || m_dragged.isEmpty() || !m_pane) {
        event->ignore();
        return;
    }
    // Where the drop lands: among the children of a row (between them), or onto a row.
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    QTreeWidgetItem* parent = nullptr;
    int index = -1;
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::OnItem:
        parent = target;
        // A parent with index -1 means onto that row, as opposed to a place among its children.
        index = -1;
        break;
    case QAbstractItemView::AboveItem:
    case QAbstractItemView::BelowItem:
        parent = target ? target->parent() : nullptr;
        // The index counts rows with the dragged ones still in place. Dropping below the second
        // top-level row gives 1, raised to 2 by the step below; dropping above it gives 1.
        index = target ? (parent ? parent->indexOfChild(target) : indexOfTopLevelItem(target)) : -1;
        if (dropIndicatorPosition() == QAbstractItemView::BelowItem)
            ++index;
        break;
    case QAbstractItemView::OnViewport:
        parent = nullptr;
        index = topLevelItemCount();
        break;
    }
    // Works on a copy, because the pane's reload can delete these rows and m_dragged must not keep
    // pointers to them.
    const QList<QTreeWidgetItem*> dragged = m_dragged;
    m_dragged.clear();
    // The pane moves the entries in its model and reloads; the tree itself moves nothing.
    event->setDropAction(Qt::IgnoreAction);
    // With the action set to ignore, the base startDrag does not delete the source rows as it
    // would after a move.
    if (m_pane->dropItems(dragged, parent, index))
        event->accept();
    else
        event->ignore();
}
