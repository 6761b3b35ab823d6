/*
 * Measures and paints a title in bold, keeping no state but the font. The title, mouse state,
 * background and enabled flag come in with each draw, so the caller decides when to repaint.
 */
#include "QRNickButtonCell.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPen>

QRNickButtonCell::QRNickButtonCell()
{
    setFont(QFont());
}

void QRNickButtonCell::setFont(const QFont& font)
{
    m_font = font;
    m_font.setBold(true);
}

QSize QRNickButtonCell::cellSize(const QString& title) const
{
    const QFontMetrics metrics(m_font);
    // The 16 covers the 8 by which drawWithFrame shifts the text, and as much again on the right.
    return QSize(metrics.horizontalAdvance(title) + 16, metrics.height() + 2);
}

QLineF QRNickButtonCell::lozengeLine(const QRectF& frame)
{
    // In a frame lower than 16 the line moves to mid-height: 10 high puts it at 5.
    const qreal y = frame.top() + std::min<qreal>(8, frame.height() / 2);
    return QLineF(frame.left() + 8, y, frame.right() - 8, y);
}

void QRNickButtonCell::drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title, bool mouseInside,
                                     const QColor& background, bool enabled) const
{
    painter->save();
    painter->fillRect(frame, background);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(m_font);
    const bool lit = mouseInside && !title.isEmpty() && enabled;
    if (lit) {
        // Round caps reach half the pen's width past the line's ends, so at width 16 they fill the
        // inset of 8.
        QPen pen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), std::min<qreal>(LozengeWidth, frame.height()), Qt::SolidLine,
                 Qt::RoundCap);
        painter->setPen(pen);
        painter->drawLine(lozengeLine(frame));
    }
    const QRectF textRect = frame.translated(8, 1);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (lit) {
        painter->setPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
        // The shadow goes first, one pixel lower, so the white title lies over it.
        painter->drawText(textRect.translated(0, 1), flags, title);
        painter->setPen(Qt::white);
    } else {
        painter->setPen(enabled ? Qt::black : Qt::gray);
    }
    painter->drawText(textRect, flags, title);
    painter->restore();
}
