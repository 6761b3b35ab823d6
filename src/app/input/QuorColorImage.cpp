/*
 * Paints one small filled swatch with a black frame.
 */
#include "QuorColorImage.h"

#include <QPainter>

namespace QuorColorImage {

QImage imageWithColor(const QColor& color)
{
    QImage image(12, 8, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the given size, so 11 by 7 reaches the last
    // column and row.
    painter.drawRect(0, 0, 11, 7);
    return image;
}

} // namespace QuorColorImage
