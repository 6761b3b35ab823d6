#pragma once
// The name cell of the context outline: a context's name with its unread-message counter at the
// right end and its unread-highlight counter left of that, each a small coloured capsule with
// the count in white (as wide as a count of four digits or more needs). The outline's data
// source sets the counts before each row is drawn; the geometry is a pure function of the frame
// so that it can be checked without a display. Main thread only.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>

class QPainter;

class QRContextChannelTableCell {
public:
    // One counter as drawn: the capsule's centre line (x from start to start + length, at y) with
    // its 14-pixel thickness and round ends, its colour, and its text with the text's origin.
    struct Blob {
        QString text;
        qreal start = 0;
        qreal length = 0;
        qreal y = 0;
        QColor color;
        QPointF textOrigin;
        QRectF bounds() const { return {start - Thickness / 2, y - Thickness / 2, length + Thickness, Thickness}; }
    };
    struct Layout {
        bool hasMessages = false;
        bool hasHighlights = false;
        Blob messages;
        Blob highlights;
        qreal maxWidth = 0; // width left for the name
        QRectF nameRect;
    };

    static constexpr qreal Thickness = 14;
    // The room left of and right of a count of four digits or more, inside its capsule.
    static constexpr qreal BlobTextMargin = 3;
    static const QColor JoinedColor;
    static const QColor UnjoinedColor;
    static const QColor HighlightColor;

    QRContextChannelTableCell();

    void setMessageBlobValue(quint32 count, bool joinColor);
    void setHighlightsBlobValue(quint32 count);
    quint32 messageBlobValue() const { return m_mgBlob; }
    quint32 highlightsBlobValue() const { return m_hlBlob; }
    bool joinColor() const { return m_joinColor; }
    // The name shown; a value that is not a string shows as its text.
    void setObjectValue(const QVariant& value);
    QString stringValue() const { return m_string; }
    void setFont(const QFont& font) { m_font = font; }
    QFont font() const { return m_font; }
    // The size of the name in the cell's font; empty without a name.
    QSize cellSize() const;

    Layout layoutForFrame(const QRectF& frame) const;
    // Draws the counters and the name (white text when highlighted, black otherwise).
    void drawWithFrame(QPainter* painter, const QRectF& frame, bool highlighted) const;
    static QFont blobFont();

private:
    static void drawBlob(QPainter* painter, const Blob& blob);

    QString m_string;
    QFont m_font;
    quint32 m_mgBlob = 0;
    quint32 m_hlBlob = 0;
    bool m_joinColor = false;
};
