#pragma once
// Draws one row of the favourites selector: a bold title over a smaller, paler count line, in the
// palette's text colours (its highlighted ones on the selection, which the list draws). Main
// thread only.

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
