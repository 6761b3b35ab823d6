#pragma once
// Lays out one display line of a channel view with Qt's text layout: the nick prefix right-aligned
// against the nick edge (indent + 8), the message in a hanging indent from the message x
// (indent + 13), wrapped at the last blank that fits or inside a word longer than the width. A
// nick wider than its column is laid out whole, the message's first row after it or below it.
// The column never takes more of the view than the divider may be dragged to.
// Emoticons stand in the layout as a blank as wide as their image. A huge line is laid out cut,
// with a mark of what it holds beyond. Main thread only.

#include "AttributedText.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTextLayout>
#include <memory>

class QRChannelViewTypesetter {
public:
    // A laid-out display line: the layout (its first line the nick prefix, when there is one,
    // the rest the message lines) and its height.
    struct Laid {
        QTextLayout layout;
        int height = 0;
        // The layout lines of the nick prefix: 0 without one, 1 as a rule, more for a nick wider
        // than the view. The message's first line may share the last one's row.
        int nickLines = 0;
        // A line longer than MaxLaidCharacters is laid out cut: its first cutAt characters, then
        // a mark saying how many more it holds (the line itself is kept whole). -1: laid out whole.
        qsizetype cutAt = -1;
        // The character of the line at a position of the layout (past the cut: the line's end).
        qsizetype lineCharacter(qsizetype position, qsizetype lineLength) const
        {
            return cutAt >= 0 && position > cutAt ? lineLength : position;
        }
    };
    // The most characters of one display line laid out: laying out takes time that grows with
    // the line, on the main thread.
    static constexpr qsizetype MaxLaidCharacters = 8192;

    QRChannelViewTypesetter();

    void setTextIndent(int indent);
    int textIndent() const { return m_indent; }
    // The indent the lines are laid out at: the text indent, within what the view's width gives.
    int columnIndent() const;
    int nickEdge() const { return columnIndent() + 8; }
    int messageX() const { return columnIndent() + 13; }
    // The width of the view the lines are laid out in.
    void setWidth(int width) { m_width = width; }
    int width() const { return m_width; }
    // The width left to the message text: the view's width less the nick column, the font's
    // widest character and a margin (never below 20 pixels).
    int availableWidth() const;
    // The font of runs that name none; its widest character sets the margin.
    void setFont(const QFont& font);
    // The view's own background: runs carrying it draw no background of their own.
    void setBackground(const QColor& color) { m_background = color; }
    const QFont& font() const { return m_font; }
    // The height of an empty display line in the view's font.
    int emptyLineHeight() const;
    // Images of the emoticons by name (null: emoticons stay blank). Not owned.
    void setEmoticons(const QHash<QString, QImage>* images) { m_emoticons = images; }
    const QImage* emoticon(const QString& name) const;

    // The length of the nick prefix of a display line (the nick and its colon), 0 without one.
    static qsizetype prefixLength(const AttributedText& line);
    // Lays out a display line (no line feed).
    std::unique_ptr<Laid> layout(const AttributedText& line) const;
    // How many display lines were laid out since creation.
    quint64 layoutsMade() const { return m_layoutsMade; }

private:
    QList<QTextLayout::FormatRange> formats(const AttributedText& line, QString& text) const;
    // Where and how wide the first row of a line's message is, and the height of the row it
    // shares with the nick (0: a row of its own).
    struct MessageStart {
        qreal x;
        qreal y;
        qreal width;
        qreal rowHeight;
    };
    // Lays out the nick prefix's lines (prefix characters) of laid.
    MessageStart layoutNick(Laid& laid, qsizetype prefix) const;

    int m_indent = 70;
    int m_width = 600;
    int m_maxAdvance = 0;
    QFont m_font;
    QColor m_background;
    // The format that sets the last font other than the view's a run named: a coloured line's
    // runs take turns between the view's font (no font of their own) and one other (bold).
    mutable QFont m_runFont;
    mutable QTextCharFormat m_runFontFormat;
    mutable bool m_hasRunFont = false;
    const QHash<QString, QImage>* m_emoticons = nullptr;
    mutable quint64 m_layoutsMade = 0;
};
