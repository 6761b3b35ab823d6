#include "QRUserCommandsTableView.h"

QRUserCommandsTableView::QRUserCommandsTableView(QWidget* parent) : QRTableView(parent)
{
    setObjectName(QStringLiteral("QRUserCommandsTableView"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Return ends the edit with a hint to move to the next item or none, depending on the style;
// either way the row stays the current one here.
void QRUserCommandsTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool byReturn = hint == QAbstractItemDelegate::SubmitModelCache || hint == QAbstractItemDelegate::NoHint;
    const QModelIndex row = currentIndex();
    QRTableView::closeEditor(editor, byReturn ? QAbstractItemDelegate::NoHint : hint);
    if (byReturn && row.isValid()) {
        setCurrentIndex(row);
        selectRow(row.row());
        setFocus(Qt::OtherFocusReason);
    }
}
