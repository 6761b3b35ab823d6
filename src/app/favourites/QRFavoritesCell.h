#pragma once
// Draws one row of the favourites selector: a bold title over a smaller grey count line, white
// and light grey on the selection. The selection itself is drawn by the list. Main thread only.

#include <QStyledItemDelegate>

class QRFavoritesCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The row's title is its display text; the count line is under this role.
    static constexpr int SubtitleRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont titleFont(const QFont& base);
    static QFont subtitleFont(const QFont& base);
};
