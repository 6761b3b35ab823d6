/*
 * Works out and paints alternating row bands, and draws selected rows with ready-made gradients.
 * paintBands moves the clip into content coordinates, gets the bands there and moves them back for
 * filling, so a band's colour stays with its row while scrolling. An instance holds a row height
 * and two gradients, which setRowHeight changes together.
 */
#include "QRRowBands.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPalette>
#include <cmath>

QColor QRRowBands::evenRowColor()
{
    return QColor::fromRgbF(0.929f, 0.953f, 0.996f);
}

QColor QRRowBands::oddRowColor()
{
    return Qt::white;
}

QList<QRRowBands::Band> QRRowBands::bandsForClip(const QRectF& clip, qreal width, qreal rowHeight, qreal spacing)
{
    QList<Band> bands;
    const qreal pitch = rowHeight + spacing;
    // A pitch of zero would divide by zero below and never advance the loop.
    if (pitch <= 0 || rowHeight <= 0)
        return bands;
    // With pitch 20 and a clip from 45 to 90, bands start at 40, 60 and 80, numbered 2, 3 and 4.
    // Rounding keeps the number right when a fractional pitch leaves y slightly off a multiple.
    for (qreal y = std::floor(clip.top() / pitch) * pitch; y < clip.bottom(); y += pitch)
        bands.append({QRectF(0, y, width, rowHeight), (qRound64(y / pitch) % 2) == 0});
    return bands;
}

void QRRowBands::paintBands(QPainter* painter, const QRectF& clip, qreal width, qreal rowHeight, qreal spacing,
                            qreal offset)
{
    const QColor even = evenRowColor();
    const QColor odd = oddRowColor();
    for (const Band& band : bandsForClip(clip.translated(0, offset), width, rowHeight, spacing))
        painter->fillRect(band.rect.translated(0, -offset), band.even ? even : odd);
}

void QRRowBands::applyPalette(QAbstractItemView* view)
{
    QPalette palette = view->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Base, oddRowColor());
        palette.setColor(group, QPalette::AlternateBase, evenRowColor());
    }
    view->setPalette(palette);
    // The view's own alternating colours are off because paintBands supplies the bands.
    view->setAlternatingRowColors(false);
}

QRRowBands::QRRowBands(int rowHeight)
    : m_rowHeight(rowHeight),
      m_selGradient(QRGradient::selectedControlGradient(rowHeight)),
      m_desGradient(QRGradient::alternateControlGradient(rowHeight))
{
}

bool QRRowBands::setRowHeight(int rowHeight)
{
    // Answering false lets a caller skip a new layout, as QROutlineView does.
    if (rowHeight == m_rowHeight)
        return false;
    m_rowHeight = rowHeight;
    m_selGradient.setGradientHeight(rowHeight);
    m_desGradient.setGradientHeight(rowHeight);
    return true;
}

void QRRowBands::drawSelection(QPainter* painter, const QRectF& rowRect, bool active) const
{
    (active ? m_selGradient : m_desGradient).drawInRect(painter, rowRect);
}
