#include "QRCellDelegate.h"

QRCellDelegate::QRCellDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

QSize QRCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_rowHeight > 0)
        size.setHeight(m_rowHeight);
    return size;
}

void QRCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_HasFocus;
    // A selected row's text is white over the gradient, whatever colour the model gives it.
    if (option->state & QStyle::State_Selected)
        option->palette.setBrush(QPalette::Text, Qt::white);
}
