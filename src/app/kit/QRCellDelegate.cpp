/*
 * Lets the styled delegate compute the size, the drawing option and the editor first, then
 * overrides only what the application's tables need different.
 */
#include "QRCellDelegate.h"

#include <QApplication>

QRCellDelegate::QRCellDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

QSize QRCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is replaced; the width stays what the base class worked out from the
    // content.
    if (m_rowHeight > 0)
        size.setHeight(m_rowHeight);
    return size;
}

void QRCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // With this flag cleared the style draws no focus frame around the current cell.
    option->state &= ~QStyle::State_HasFocus;
    // A selected row's text is white over the gradient, whatever colour the model gives it.
    if (option->state & QStyle::State_Selected)
        option->palette.setBrush(QPalette::Text, Qt::white);
}

QWidget* QRCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (!editor)
        return editor;
    const QPalette application = QApplication::palette(editor);
    QPalette palette = editor->palette();
    // A palette keeps separate colours for each group, so all three are copied; otherwise the
    // editor would change its look when its window goes inactive.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Base, QPalette::Text})
            palette.setColor(group, role, application.color(group, role));
    }
    editor->setPalette(palette);
    return editor;
}
