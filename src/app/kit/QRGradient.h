#pragma once
// A vertical two-colour gradient rendered once into an image 128 pixels wide and as high as asked,
// drawn across any width by repeating that image side by side, with an optional one-pixel line
// along its top. The selection of the application's tables and outlines is drawn with the two
// gradients made by the class constructors. Main thread only.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>

class QPainter;

class QRGradient {
public:
    static constexpr int ImageWidth = 128;

    // start is the colour of the bottom row, end the colour of the top row.
    QRGradient(int height, const QColor& startColor, const QColor& endColor);

    // The active selection (blue) and the inactive one (grey), with their top lines.
    static QRGradient selectedControlGradient(int height);
    static QRGradient alternateControlGradient(int height);

    // Renders the image again at height (nothing when it is already that high).
    void setGradientHeight(int height);
    QSize gradientSize() const { return m_gradient.size(); }
    std::optional<QColor> topLineColor() const { return m_topColor; }
    void setTopLineColor(const QColor& color) { m_topColor = color; }
    QColor startColor() const { return m_startColor; }
    QColor endColor() const { return m_endColor; }
    // The colour of the image's row y (0 is the top row).
    QColor colorAtRow(int y) const;
    // Fills rect with the image repeated from its left edge, then the top line when there is one.
    void drawInRect(QPainter* painter, const QRectF& rect) const;

private:
    void render();

    QImage m_gradient;
    QColor m_startColor;
    QColor m_endColor;
    std::optional<QColor> m_topColor;
};
