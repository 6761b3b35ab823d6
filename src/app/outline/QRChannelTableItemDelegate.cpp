/*
 * Paints a cell in one of three ways: the indicator, the counter cell or the ordinary drawing. For
 * a name, values flow from the index and the data source's handler into one shared cell, then to
 * the table as a record, and last to the painter.
 */
#include "QRChannelTableItemDelegate.h"

#include "QRChannelTable.h"
#include "QRChannelTableColumn.h"
#include "QRSpinningCell.h"

#include <QApplication>
#include <QPainter>

QRChannelTableItemDelegate::QRChannelTableItemDelegate(QRChannelTable* table)
    : QStyledItemDelegate(table), m_table(table)
{
}

// The row's selection and background as the style draws them, without the text.
void QRChannelTableItemDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

void QRChannelTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QTreeWidgetItem* item = m_table->itemForIndex(index);
    if (item && index.column() == m_table->leaveColumn()) {
        const QString id = item->data(0, QRChannelTable::ContextIDRole).toString();
        // A row without an indicator falls through to the checks below.
        if (QRSpinningCell* cell = m_table->leaveTableColumn()->spinningCellForItem(id)) {
            paintBackground(painter, option, index);
            cell->draw(painter, option.rect);
            return;
        }
    }
    if (!item || index.column() != m_table->nameColumn()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintBackground(painter, option, index);
    m_cell.setFont(option.font);
    m_cell.setObjectValue(index.data(Qt::DisplayRole));
    // One cell serves all rows, so without this reset a row whose counters the handler leaves
    // alone would show the previous row's numbers.
    m_cell.setMessageBlobValue(0, false);
    m_cell.setHighlightsBlobValue(0);
    if (m_table->willDisplayCell())
        m_table->willDisplayCell()(m_cell, item);
    // Must follow the handler, so that redisplayItemIfCountersChanged compares against what this
    // painting shows.
    m_table->countersDrawn(item, m_cell);
    const bool selected = option.state & QStyle::State_Selected;
    m_cell.drawWithFrame(painter, option.rect, selected);
}
