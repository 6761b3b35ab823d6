#pragma once
// The display lines of a channel view and their layouts: lines are appended at the end and
// dropped from the front in constant time per line; a line is laid out (by the typesetter) only
// when it is drawn or hit, and its layout is kept until the width, indent or fonts change or it
// has been far out of view for a while. Draws a line with its highlight background, selection and
// hovered link. Main thread only.

#include "QRChannelViewTypesetter.h"

#include <QColor>
#include <deque>
#include <vector>

class QPainter;
class QPainterPath;

class QRChannelViewLayoutManager {
public:
    // A display line, known by a serial number that stays with it while it is kept.
    struct Line {
        AttributedText text;
        quint64 serial = 0;
        mutable std::unique_ptr<QRChannelViewTypesetter::Laid> laid;
        mutable quint32 generation = 0;
    };
    // A part of a line drawn in other colours (a selection, a hovered link).
    struct Overlay {
        qsizetype start = 0;
        qsizetype length = 0;
        QTextCharFormat format;
    };

    QRChannelViewTypesetter& typesetter() { return m_typesetter; }
    const QRChannelViewTypesetter& typesetter() const { return m_typesetter; }

    qsizetype count() const { return qsizetype(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    // Serial of the first kept line, and of the line that the next append gets.
    quint64 firstSerial() const { return m_firstSerial; }
    quint64 nextSerial() const { return m_firstSerial + m_lines.size(); }
    // Index of the line with serial, -1 when it is no longer (or not yet) kept.
    qsizetype indexOfSerial(quint64 serial) const;
    const Line& line(qsizetype index) const { return m_lines[std::size_t(index)]; }
    // The text of the line at index, to change its marks (not its characters).
    AttributedText& mutableText(qsizetype index) { return m_lines[std::size_t(index)].text; }

    // Appends one display line (without its line feed).
    void appendLine(AttributedText line);
    // Drops the first count lines; answers how many went.
    qsizetype deleteLines(qsizetype count);
    void clear();
    // Every kept layout is stale (width, indent, fonts or images changed); costs constant time.
    void invalidateLayouts() { ++m_generation; }

    // The layout of the line at index, made when missing or stale.
    const QRChannelViewTypesetter::Laid& laid(qsizetype index) const;
    int height(qsizetype index) const { return laid(index).height; }
    // Forgets the layouts of lines far from [first, last] once many are kept.
    void trimLayouts(qsizetype first, qsizetype last) const;
    qsizetype keptLayouts() const { return qsizetype(m_laidSerials.size()); }

    // Draws the line at index with its top left at origin.
    void drawLine(QPainter& painter, qsizetype index, QPointF origin, const std::vector<Overlay>& overlays) const;
    // The character of the line at index nearest to point (relative to the line's top left).
    qsizetype characterAt(qsizetype index, QPointF point) const;

    // The highlight background's outline round box: rounded corners of radius 5 whose arcs are
    // centred 5 in from the sides and 6 in from the top and bottom.
    static QPainterPath highlightPath(const QRectF& box);
    // The rectangle of a laid-out line's text (relative to the line's top left), null when empty.
    static QRectF glyphBounds(const QRChannelViewTypesetter::Laid& laid);

private:
    void drawHighlight(QPainter& painter, const Line& line, QPointF origin) const;

    QRChannelViewTypesetter m_typesetter;
    std::deque<Line> m_lines;
    quint64 m_firstSerial = 1;
    quint32 m_generation = 1;
    mutable std::vector<quint64> m_laidSerials;
};
