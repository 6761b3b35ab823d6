/*
 * Each row is painted in two layers: the style draws the item's background with its text taken
 * out, then the title and the count line are drawn over it from the model's display text and
 * SubtitleRole. Painting and measuring take their fonts from the same two static functions, so the
 * size hint and the drawn lines agree.
 */
#include "QRFavoritesCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

QFont QRFavoritesCell::titleFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont QRFavoritesCell::subtitleFont(const QFont& base)
{
    QFont font = base;
    // A font set in pixels reports -1 points, which the floor turns into 6; a 13-point base gives
    // 11.5.
    font.setPointSizeF(qMax(6.0, base.pointSizeF() - 1.5));
    return font;
}

void QRFavoritesCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text cleared, the style draws no title of its own beneath the two lines below.
    background.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QFont title = titleFont(option.font);
    const QFont subtitle = subtitleFont(option.font);
    const QRect text = option.rect.adjusted(4, 2, -2, -2);
    painter->save();
    painter->setFont(title);
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor titleColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor subtitleColor = titleColor;
    subtitleColor.setAlphaF(0.7);
    painter->setPen(titleColor);
    const QFontMetrics titleMetrics(title);
    // drawText() at a point takes the baseline, so the ascent is added to keep the glyphs below
    // the top edge.
    painter->drawText(text.left(), text.top() + titleMetrics.ascent(),
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(subtitle);
    painter->setPen(subtitleColor);
    const QFontMetrics subtitleMetrics(subtitle);
    // With a title height of 16 and a subtitle ascent of 10, this baseline lies 28 pixels below
    // the top of the text area.
    painter->drawText(text.left(), text.top() + titleMetrics.height() + 2 + subtitleMetrics.ascent(),
                      subtitleMetrics.elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

QSize QRFavoritesCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics titleMetrics(titleFont(option.font));
    const QFontMetrics subtitleMetrics(subtitleFont(option.font));
    const int width = qMax(titleMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
                           subtitleMetrics.horizontalAdvance(index.data(SubtitleRole).toString()));
    // The 6 pixels are the margins of paint(): 4 left and 2 right in width; 2 above, 2 between the
    // lines and 2 below in height.
    return {width + 6, titleMetrics.height() + subtitleMetrics.height() + 6};
}
