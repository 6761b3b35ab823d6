#include "QRChannelViewLayoutManager.h"

#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <limits>

namespace {

// Layouts kept before those far from the view are forgotten, and how far is far. A layout holds
// its glyphs: a scroll-back of laid-out lines would cost far more memory than its text.
constexpr std::size_t KeptLayouts = 128;
constexpr qsizetype NearLines = 32;

} // namespace

qsizetype QRChannelViewLayoutManager::indexOfSerial(quint64 serial) const
{
    if (serial < m_firstSerial || serial >= nextSerial())
        return -1;
    return qsizetype(serial - m_firstSerial);
}

void QRChannelViewLayoutManager::appendLine(AttributedText line)
{
    Line& added = m_lines.emplace_back();
    added.text = std::move(line);
    added.serial = nextSerial() - 1;
}

qsizetype QRChannelViewLayoutManager::deleteLines(qsizetype count)
{
    const qsizetype gone = std::clamp<qsizetype>(count, 0, this->count());
    // The oldest lines were made long ago: their texts let go of what they hold a few lines at a
    // time, each few asked for at once (AttributedText::clearAll), and the emptied lines go after.
    constexpr qsizetype Few = 16;
    for (qsizetype from = 0; from < gone; from += Few) {
        const auto first = m_lines.begin() + from;
        AttributedText::clearAll(first, first + std::min(Few, gone - from),
                                 [](Line& line) -> AttributedText& { return line.text; });
    }
    m_lines.erase(m_lines.begin(), m_lines.begin() + gone);
    m_firstSerial += quint64(gone);
    return gone;
}

void QRChannelViewLayoutManager::clear()
{
    m_firstSerial += m_lines.size();
    m_lines.clear();
    m_laidSerials.clear();
}

const QRChannelViewTypesetter::Laid& QRChannelViewLayoutManager::laid(qsizetype index) const
{
    const Line& line = m_lines[std::size_t(index)];
    if (!line.laid || line.generation != m_generation) {
        if (!line.laid)
            m_laidSerials.push_back(line.serial);
        line.laid = m_typesetter.layout(line.text);
        line.generation = m_generation;
    }
    return *line.laid;
}

void QRChannelViewLayoutManager::trimLayouts(qsizetype first, qsizetype last) const
{
    if (m_laidSerials.size() < KeptLayouts)
        return;
    std::vector<quint64> kept;
    for (const quint64 serial : m_laidSerials) {
        const qsizetype index = indexOfSerial(serial);
        if (index < 0)
            continue;
        if (index >= first - NearLines && index <= last + NearLines)
            kept.push_back(serial);
        else
            m_lines[std::size_t(index)].laid.reset();
    }
    m_laidSerials = std::move(kept);
}

QPainterPath QRChannelViewLayoutManager::highlightPath(const QRectF& box)
{
    // Four arcs of radius 5, centred 5 in from the left or right edge and 6 in from the top or
    // bottom, from lower left round to lower right; the quarter angles are 1.57, 3.14 and 4.71
    // (a hair short of the exact quarters: the short lines between the arcs close the gaps).
    // An angle a is the point centre + 5 (cos a, sin a), y growing downward.
    constexpr qreal Radius = 5;
    constexpr qreal InX = 5;
    constexpr qreal InY = 6;
    const struct {
        QPointF centre;
        qreal from;
        qreal to;
    } arcs[] = {
        {{box.left() + InX, box.bottom() - InY}, 1.57, 3.14},
        {{box.left() + InX, box.top() + InY}, 3.14, 4.71},
        {{box.right() - InX, box.top() + InY}, 4.71, 2 * M_PI},
        {{box.right() - InX, box.bottom() - InY}, 0, 1.57},
    };
    QPainterPath path;
    for (const auto& arc : arcs) {
        const QRectF circle(arc.centre.x() - Radius, arc.centre.y() - Radius, 2 * Radius, 2 * Radius);
        // Qt's angles are degrees counter-clockwise on the screen: the negatives of ours.
        const qreal start = -qRadiansToDegrees(arc.from);
        const qreal sweep = -qRadiansToDegrees(arc.to - arc.from);
        if (path.elementCount() == 0)
            path.arcMoveTo(circle, start);
        path.arcTo(circle, start, sweep);
    }
    path.closeSubpath();
    return path;
}

QRectF QRChannelViewLayoutManager::glyphBounds(const QRChannelViewTypesetter::Laid& laid)
{
    // The rows' text, not their widths: the nick's start to the end of the longest row.
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
    for (int i = 0; i < laid.layout.lineCount(); ++i) {
        const QTextLine row = laid.layout.lineAt(i);
        if (row.textLength() == 0)
            continue;
        left = std::min(left, row.x());
        right = std::max(right, row.x() + row.naturalTextWidth());
    }
    if (left > right)
        return QRectF();
    return QRectF(left, 0, right - left, laid.height);
}

void QRChannelViewLayoutManager::drawHighlight(QPainter& painter, const Line& line, QPointF origin) const
{
    const QVariant value = line.text.attribute(QRHighlightMessageAction, 0);
    if (!value.isValid())
        return;
    QColor color = value.value<QColor>();
    if (!color.isValid())
        color = QColor(value.toString());
    if (!color.isValid())
        color = QColor(255, 200, 0);
    const QRectF bounds = glyphBounds(*line.laid);
    if (bounds.isNull())
        return;
    const QRectF box = bounds.translated(origin).adjusted(-5, 0, 5, 0);
    QColor fill = color;
    fill.setAlphaF(color.alphaF() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(fill);
    painter.drawPath(highlightPath(box));
    painter.restore();
}

void QRChannelViewLayoutManager::drawLine(QPainter& painter, qsizetype index, QPointF origin,
                                          const std::vector<Overlay>& overlays) const
{
    const QRChannelViewTypesetter::Laid& laid = this->laid(index);
    const Line& line = m_lines[std::size_t(index)];
    drawHighlight(painter, line, origin);
    QList<QTextLayout::FormatRange> selections;
    for (const Overlay& overlay : overlays) {
        qsizetype start = overlay.start;
        qsizetype end = overlay.start + overlay.length;
        if (laid.cutAt >= 0) {
            // Of a line shown cut, what lies past the cut is drawn over the mark that stands for it.
            const qsizetype markEnd = laid.layout.text().size();
            start = start > laid.cutAt ? markEnd : start;
            end = end > laid.cutAt ? markEnd : end;
        }
        if (end > start)
            selections.append({int(start), int(end - start), overlay.format});
    }
    laid.layout.draw(&painter, origin, selections);

    // Emoticon images over their blanks (of a line shown cut, in the part laid out).
    const qsizetype laidLength = laid.cutAt >= 0 ? laid.cutAt : line.text.length();
    bool hasObject = false;
    for (qsizetype i = 0; i < laidLength && !hasObject; ++i)
        hasObject = line.text.at(i) == QChar(0xFFFC);
    if (!hasObject)
        return;
    for (const AttributedText::Run& run : line.text.runs()) {
        const QImage* image = m_typesetter.emoticon(run.attributes.value(TextAttributes::Attachment).toString());
        if (!image)
            continue;
        for (qsizetype i = run.range.location; i < std::min(run.range.end(), laidLength); ++i) {
            const QTextLine row = laid.layout.lineForTextPosition(int(i));
            if (!row.isValid())
                continue;
            const qreal x = row.cursorToX(int(i)) + (i > 0 ? 2 : 0);
            const qreal h = std::min<qreal>(image->height(), row.height());
            const qreal w = image->width() * h / std::max(1, image->height());
            const QRectF target(origin.x() + x, origin.y() + row.y() + (row.height() - h) / 2, w, h);
            painter.drawImage(target, *image);
        }
    }
}

qsizetype QRChannelViewLayoutManager::characterAt(qsizetype index, QPointF point) const
{
    const QRChannelViewTypesetter::Laid& laid = this->laid(index);
    const QTextLayout& layout = laid.layout;
    const int lines = layout.lineCount();
    if (lines == 0)
        return 0;
    // The row at the point's height; where two lines share it (the nick and the message's first
    // line), the last one that starts left of the point.
    int chosen = lines - 1;
    for (int i = 0; i < lines; ++i) {
        const QTextLine row = layout.lineAt(i);
        if (point.y() >= row.y() + row.height())
            continue;
        chosen = i;
        for (int j = i + 1; j < lines && layout.lineAt(j).y() == row.y(); ++j) {
            if (point.x() >= layout.lineAt(j).x())
                chosen = j;
        }
        break;
    }
    const QTextLine row = layout.lineAt(chosen);
    return laid.lineCharacter(row.xToCursor(point.x(), QTextLine::CursorBetweenCharacters), m_lines[std::size_t(index)].text.length());
}
