#pragma once
// A colour swatch for the colour menus: 12 by 8 pixels of one colour outlined in black.

#include <QColor>
#include <QImage>

namespace QuorColorImage {

QImage imageWithColor(const QColor& color);

} // namespace QuorColorImage
