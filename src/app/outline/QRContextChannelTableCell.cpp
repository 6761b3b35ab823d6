#include "QRContextChannelTableCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

const QColor QRContextChannelTableCell::JoinedColor = QColor::fromRgbF(0.2f, 0.686f, 0.878f);
const QColor QRContextChannelTableCell::UnjoinedColor = QColor::fromRgbF(1.0f, 0.725f, 0.223f);
const QColor QRContextChannelTableCell::HighlightColor = QColor::fromRgbF(0.945f, 0.462f, 0.725f);

namespace {

// The capsule's centre line and text origin: the text starts at the capsule start plus
// (padding - 5 x characters) / 2, rounded toward zero, 4 pixels below the centre line.
QRContextChannelTableCell::Blob makeBlob(const QString& text, qreal start, qreal length, qreal y, int padding,
                                         const QColor& color)
{
    QRContextChannelTableCell::Blob blob;
    blob.text = text;
    blob.start = start;
    blob.length = length;
    blob.y = y;
    blob.color = color;
    const int shift = (padding - 5 * int(text.size())) / 2; // integer division rounds toward zero
    blob.textOrigin = QPointF(start + shift, y + 4);
    return blob;
}

} // namespace

QRContextChannelTableCell::QRContextChannelTableCell()
{
    m_font.setPointSizeF(std::max<qreal>(m_font.pointSizeF() - 1, 8));
}

void QRContextChannelTableCell::setMessageBlobValue(quint32 count, bool joinColor)
{
    m_mgBlob = count;
    m_joinColor = joinColor;
}

void QRContextChannelTableCell::setHighlightsBlobValue(quint32 count)
{
    m_hlBlob = count;
}

void QRContextChannelTableCell::setObjectValue(const QVariant& value)
{
    m_string = value.toString();
}

QSize QRContextChannelTableCell::cellSize() const
{
    if (m_string.isEmpty())
        return {};
    return QFontMetricsF(m_font).size(Qt::TextSingleLine, m_string).toSize();
}

QFont QRContextChannelTableCell::blobFont()
{
    // The desktop's sans-serif family (fontconfig's "sans-serif").
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QRContextChannelTableCell::Layout QRContextChannelTableCell::layoutForFrame(const QRectF& frame) const
{
    Layout layout;
    layout.maxWidth = frame.width();
    const qreal y = frame.y() + frame.height() / 2;
    if (m_mgBlob > 999) {
        // Four digits and more: the capsule grows to the count's width, its right end where a
        // capsule of three digits ends, the count centred in it.
        const QString text = QString::number(m_mgBlob);
        const qreal textWidth = std::ceil(QFontMetricsF(blobFont()).horizontalAdvance(text));
        const qreal length = std::max<qreal>(11, textWidth + 2 * BlobTextMargin - Thickness);
        const qreal start = frame.x() + frame.width() - Thickness / 2 - length;
        layout.messages = makeBlob(text, start, length, y, 0, m_joinColor ? JoinedColor : UnjoinedColor);
        layout.messages.textOrigin.setX(std::floor(start + (length - textWidth) / 2));
        layout.hasMessages = true;
        layout.maxWidth -= length + Thickness + 2;
    } else if (m_mgBlob > 0) {
        const bool wide = m_mgBlob > 99;
        const QColor color = m_joinColor ? JoinedColor : UnjoinedColor;
        layout.messages = makeBlob(QString::number(m_mgBlob), frame.x() + frame.width() - (wide ? 18 : 13),
                                   wide ? 11 : 6, y, wide ? 8 : 4, color);
        layout.hasMessages = true;
        layout.maxWidth -= wide ? 27 : 22;
    }
    if (m_hlBlob > 0) {
        const bool wide = m_hlBlob > 99;
        layout.highlights = makeBlob(wide ? QStringLiteral("+") : QString::number(m_hlBlob),
                                     frame.x() + layout.maxWidth - (wide ? 17 : 13), 6, y, 4, HighlightColor);
        layout.hasHighlights = true;
        layout.maxWidth -= wide ? 28 : 24;
    }
    const qreal lineHeight = QFontMetricsF(m_font).height();
    // The name starts 3 pixels in; it ends where the counters begin.
    layout.nameRect = QRectF(frame.x() + 3, frame.y() + frame.height() / 2 - lineHeight / 2,
                             std::max<qreal>(0, layout.maxWidth - 3), lineHeight);
    return layout;
}

void QRContextChannelTableCell::drawBlob(QPainter* painter, const Blob& blob)
{
    painter->setPen(QPen(blob.color, Thickness, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(QPointF(blob.start, blob.y), QPointF(blob.start + blob.length, blob.y));
    painter->setPen(Qt::white);
    painter->drawText(blob.textOrigin, blob.text);
}

void QRContextChannelTableCell::drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const
{
    if (m_string.isEmpty())
        return;
    const Layout layout = layoutForFrame(frame);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(blobFont());
    if (layout.hasMessages)
        drawBlob(painter, layout.messages);
    if (layout.hasHighlights)
        drawBlob(painter, layout.highlights);
    painter->setFont(m_font);
    painter->setPen(highlighted ? Qt::white : Qt::black);
    const QString name = QFontMetricsF(m_font).elidedText(m_string, Qt::ElideRight, layout.nameRect.width());
    painter->drawText(layout.nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter->restore();
}
