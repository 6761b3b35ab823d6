/*
 * Blends two colours once into a fixed-width image and afterwards paints by copying that image, so
 * drawing does no colour arithmetic. The constructor and setGradientHeight both allocate the image
 * first and then fill it through render. The top line colour stays outside the image and is
 * painted over it at draw time, so changing it needs no new render.
 */
#include "QRGradient.h"

#include <QPainter>

QRGradient::QRGradient(int height, const QColor& startColor, const QColor& endColor)
    : m_startColor(startColor), m_endColor(endColor)
{
    m_gradient = QImage(ImageWidth, std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    render();
}

QRGradient QRGradient::selectedControlGradient(int height)
{
    QRGradient gradient(height, QColor::fromRgbF(0.0157f, 0.3765f, 0.8157f), QColor::fromRgbF(0.2667f, 0.5922f, 0.8941f));
    gradient.setTopLineColor(QColor::fromRgbF(0.1255f, 0.4824f, 0.8549f));
    return gradient;
}

QRGradient QRGradient::alternateControlGradient(int height)
{
    QRGradient gradient(height, QColor::fromRgbF(0.4078f, 0.4078f, 0.4078f), QColor::fromRgbF(0.5843f, 0.5882f, 0.5843f));
    gradient.setTopLineColor(QColor::fromRgbF(0.498f, 0.4941f, 0.4941f));
    return gradient;
}

void QRGradient::setGradientHeight(int height)
{
    // Raised to 1 before the comparison, so a height of 0 on a one-row image counts as unchanged.
    height = std::max(1, height);
    if (height == m_gradient.height())
        return;
    m_gradient = QImage(ImageWidth, height, QImage::Format_ARGB32_Premultiplied);
    render();
}

// Row y counted from the bottom blends from the start colour toward the end colour by
// y / (height - 1); the image's rows run from the top, so its last row is the start colour.
void QRGradient::render()
{
    const int height = m_gradient.height();
    for (int fromBottom = 0; fromBottom < height; ++fromBottom) {
        // A single row would divide by zero, so it takes the start colour. With height 5,
        // fromBottom 1 gives t = 0.25.
        const float t = height > 1 ? float(fromBottom) / float(height - 1) : 0.0f;
        const QColor color = QColor::fromRgbF(m_startColor.redF() + (m_endColor.redF() - m_startColor.redF()) * t,
                                              m_startColor.greenF() + (m_endColor.greenF() - m_startColor.greenF()) * t,
                                              m_startColor.blueF() + (m_endColor.blueF() - m_startColor.blueF()) * t,
                                              m_startColor.alphaF() + (m_endColor.alphaF() - m_startColor.alphaF()) * t);
        auto* line = reinterpret_cast<QRgb*>(m_gradient.scanLine(height - 1 - fromBottom));
        // The image format holds premultiplied pixels, so the plain colour must be converted
        // first; colorAtRow reverses this.
        std::fill(line, line + ImageWidth, qPremultiply(color.rgba()));
    }
}

QColor QRGradient::colorAtRow(int y) const
{
    return QColor::fromRgba(qUnpremultiply(m_gradient.pixel(0, std::clamp(y, 0, m_gradient.height() - 1))));
}

void QRGradient::drawInRect(QPainter* painter, const QRectF& rect) const
{
    painter->save();
    // Whole tiles are drawn, so the clip cuts the last one: a rect 300 wide gets tiles at 0, 128
    // and 256, the last cut at 300. Intersecting keeps the caller's own clip in force.
    painter->setClipRect(rect, Qt::IntersectClip);
    const QRectF source(0, 0, ImageWidth, m_gradient.height());
    for (qreal x = rect.left(); x < rect.right(); x += ImageWidth)
        painter->drawImage(QRectF(x, rect.top(), ImageWidth, rect.height()), m_gradient, source);
    if (m_topColor)
        painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), *m_topColor);
    painter->restore();
}
