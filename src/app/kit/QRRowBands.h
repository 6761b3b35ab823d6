#pragma once
// The look shared by the application's tables and outlines: rows banded in two colours (the even
// rows pale blue, the odd ones white) filling the whole visible area, also below the last row,
// and selected rows drawn with the blue gradient while the view has the user's attention, the
// grey one otherwise. The views' palettes make the style's own selection colour transparent and
// its selected text white, so that their cells draw no highlight of their own. Main thread only.

#include "QRGradient.h"

#include <QColor>
#include <QList>
#include <QRectF>

class QAbstractItemView;
class QPainter;

class QRRowBands {
public:
    struct Band {
        QRectF rect;
        bool even = true;
    };

    static QColor evenRowColor();
    static QColor oddRowColor();

    // The bands that cover clip (content coordinates): one row height high at a pitch of the row
    // height plus spacing, starting at the pitch multiple at or above the clip's top; a band's
    // number is its y divided by the pitch, to the nearest whole number.
    static QList<Band> bandsForClip(const QRectF& clip, qreal width, qreal rowHeight, qreal spacing);
    // Paints the bands of clip (viewport coordinates) of a view scrolled down by offset pixels.
    static void paintBands(QPainter* painter, const QRectF& clip, qreal width, qreal rowHeight, qreal spacing,
                           qreal offset);

    // Makes the style's selection transparent and the selected text white.
    static void applyPalette(QAbstractItemView* view);

    explicit QRRowBands(int rowHeight);
    // Rebuilds both gradients when the height changes; answers whether it did.
    bool setRowHeight(int rowHeight);
    int rowHeight() const { return m_rowHeight; }
    const QRGradient& selectedGradient() const { return m_selGradient; }
    const QRGradient& deselectedGradient() const { return m_desGradient; }
    // The gradient of a selected row: active while the view has the user's attention.
    void drawSelection(QPainter* painter, const QRectF& rowRect, bool active) const;

private:
    int m_rowHeight;
    QRGradient m_selGradient;
    QRGradient m_desGradient;
};
