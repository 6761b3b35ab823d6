/*
 * Paints the row bands and the selection gradients straight onto the viewport before QTableView
 * draws the cells over them, and runs the drag of selected rows. The row height lives in m_bands
 * and the gap in m_spacing; the vertical header's section size is their sum and must be set again
 * when either changes, or rows and bands drift apart. Focus and window activation choose the
 * selection's gradient, so a change of either repaints the viewport.
 */
#include "QRTableView.h"

#include "QRCellDelegate.h"
#include "QRDragOut.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>

QRTableView::QRTableView(QWidget* parent)
    : QTableView(parent), m_bands(fontMetrics().height() + 4), m_cells(new QRCellDelegate(this))
{
    setItemDelegate(m_cells);
    QRRowBands::applyPalette(this);
    setShowGrid(false);
    setWordWrap(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could exceed a small row height and hold the sections above the
    // pitch of the bands.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(m_bands.rowHeight() + m_spacing);
}

void QRTableView::setRowHeight(int rowHeight)
{
    if (!m_bands.setRowHeight(rowHeight))
        return;
    verticalHeader()->setDefaultSectionSize(rowHeight + m_spacing);
    viewport()->update();
}

void QRTableView::setIntercellSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
    // Rows 20 high with a spacing of 2 give sections of 22, of which the selection gradient fills
    // the upper 20.
    verticalHeader()->setDefaultSectionSize(m_bands.rowHeight() + m_spacing);
    viewport()->update();
}

bool QRTableView::drawsActiveSelection() const
{
    return hasFocus() && isActiveWindow() && QApplication::applicationState() == Qt::ApplicationActive;
}

void QRTableView::paintRows(const QRect& clip)
{
    QPainter painter(viewport());
    const int width = viewport()->width();
    QRRowBands::paintBands(&painter, clip, width, m_bands.rowHeight(), m_spacing, verticalOffset());
    if (!selectionModel() || !model())
        return;
    const bool active = drawsActiveSelection();
    // rowAt answers -1 where there is no row. With 5 rows of 20 and a clip from 0 to 299, the
    // bottom gives -1 and last becomes 4; an empty model gives last = -1 and the loop does not
    // run.
    const int first = std::max(0, rowAt(clip.top()));
    int last = rowAt(clip.bottom());
    if (last < 0)
        last = model()->rowCount(rootIndex()) - 1;
    for (int row = first; row <= last; ++row) {
        if (selectionModel()->isRowSelected(row, rootIndex()))
            m_bands.drawSelection(&painter, QRectF(0, rowViewportPosition(row), width, m_bands.rowHeight()), active);
    }
}

void QRTableView::paintEvent(QPaintEvent* event)
{
    // The bands must come first, as they would cover the cells otherwise. The painter in paintRows
    // is gone by the time the base class opens its own on the viewport.
    paintRows(event->rect());
    QTableView::paintEvent(event);
}

void QRTableView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() || !model())
        return;
    std::sort(rows.begin(), rows.end());
    // One row stands for the whole drag: the current one if selected, else the topmost. With rows
    // 2, 5 and 7 selected, a current row 5 gives 5, a current row 9 gives 2.
    const int row = currentIndex().isValid() && selectionModel()->isRowSelected(currentIndex().row(), rootIndex())
        ? currentIndex().row()
        : rows.first().row();
    QMimeData* data = model()->mimeData(rows);
    if (!data)
        data = new QMimeData;
    if (!data->hasText())
        data->setText(QString::number(row));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect first = visualRect(model()->index(row, 0)).united(visualRect(model()->index(row, model()->columnCount() - 1)));
    if (!first.isEmpty()) {
        drag->setPixmap(viewport()->grab(first));
        // The pointer's place within the row, so the picture stays under the pointer as it was
        // grabbed.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - first.topLeft());
    }
    // Cleared first, so that draggedOut() does not give the previous drag's answer while this one
    // runs.
    m_draggedOut = false;
    const std::optional<QPoint> end = QRDragOut::exec(drag, viewport(), supportedActions, defaultDropAction());
    m_draggedOut = end.has_value();
    if (end)
        Q_EMIT rowDraggedOut(row, *end);
}

void QRTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void QRTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void QRTableView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}
