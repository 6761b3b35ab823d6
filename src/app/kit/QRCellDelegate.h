#pragma once
// The cells of the application's tables and outlines: drawn as the style draws items, but without
// a highlight or a focus ring of their own (the view's selection gradient shows through), in white
// on a selected row, and all one row height when the view sets one. Main thread only.

#include <QStyledItemDelegate>

class QRCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QRCellDelegate(QObject* parent = nullptr);

    // 0: the style's own height.
    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The editor of a cell, its selected text drawn in the application's selection colours (the
    // view's own are clear, for its rows' gradient, and would hide the text an edit starts with).
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int m_rowHeight = 0;
};
