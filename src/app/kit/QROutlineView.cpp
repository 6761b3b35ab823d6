/*
 * Paints bands and selection gradients behind a tree view's items. The backdrop comes first and
 * QTreeView then draws the cells over it, which relies on the palette's transparent highlight. The
 * row height goes to both the bands and the cell delegate, and the two must agree for rows and
 * bands to line up.
 */
#include "QROutlineView.h"

#include "QRCellDelegate.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

QROutlineView::QROutlineView(QWidget* parent)
    : QTreeView(parent), m_bands(fontMetrics().height() + 4), m_cells(new QRCellDelegate(this))
{
    setItemDelegate(m_cells);
    QRRowBands::applyPalette(this);
    setUniformRowHeights(true);
    m_cells->setRowHeight(m_bands.rowHeight());
}

void QROutlineView::setRowHeight(int rowHeight)
{
    if (!m_bands.setRowHeight(rowHeight))
        return;
    m_cells->setRowHeight(rowHeight);
    scheduleDelayedItemsLayout();
}

bool QROutlineView::drawsActiveSelection() const
{
    return isActiveWindow() && QApplication::applicationState() == Qt::ApplicationActive;
}

void QROutlineView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class paints on the same viewport,
        // since a device takes one painter at a time.
        QPainter painter(viewport());
        const QRect clip = event->rect();
        const QRect visible = viewport()->rect();
        const QModelIndex top = indexAt(QPoint(0, 0));
        QRRowBands::paintBands(&painter, clip, visible.width(), m_bands.rowHeight(), 0, verticalOffset());
        const bool active = drawsActiveSelection();
        for (QModelIndex index = top; index.isValid(); index = indexBelow(index)) {
            const QRect row = visualRect(index);
            // Rows are walked downward, so the first one below the clip ends the search.
            if (row.top() > clip.bottom())
                break;
            if (selectionModel() && selectionModel()->isSelected(index))
                m_bands.drawSelection(&painter, QRectF(0, row.top(), visible.width(), m_bands.rowHeight()), active);
        }
    }
    QTreeView::paintEvent(event);
}

void QROutlineView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    // The selection's gradient depends on window activation, so a change needs a repaint.
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}
