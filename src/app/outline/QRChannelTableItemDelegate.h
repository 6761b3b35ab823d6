#pragma once
// Draws the context outline's rows: the name column through a QRContextChannelTableCell whose
// counters the outline's data source sets first, and the "Leave" column through the row's
// spinning indicator when it has one. Main thread only.

#include "QRContextChannelTableCell.h"

#include <QStyledItemDelegate>

class QRChannelTable;

class QRChannelTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QRChannelTableItemDelegate(QRChannelTable* table);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QRChannelTable* m_table;
    mutable QRContextChannelTableCell m_cell;
};
