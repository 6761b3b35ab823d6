#pragma once
// Reading colours off a screenshot of the real program: which points are drawn in a colour, each
// component within a tolerance of it (2 by default: rounding to the screen). Any thread.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <cstdlib>

inline bool sameColor(QRgb p, const QColor& color, int tolerance = 2)
{
    return std::abs(qRed(p) - color.red()) <= tolerance && std::abs(qGreen(p) - color.green()) <= tolerance
        && std::abs(qBlue(p) - color.blue()) <= tolerance;
}

// The points of the image drawn in colour, row by row from the top left.
inline QList<QPoint> pixelsOf(const QImage& image, const QColor& color)
{
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (sameColor(image.pixel(x, y), color))
                points.append({x, y});
        }
    }
    return points;
}
