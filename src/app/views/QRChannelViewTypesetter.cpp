#include "QRChannelViewTypesetter.h"

#include "QRTextAttributes.h"
#include "TextAttributes.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace {

constexpr QChar ObjectCharacter(0xFFFC);
constexpr QChar NoBreakSpace(0x00A0);
// Room left before an image that follows text.
constexpr int ImageGap = 2;

} // namespace

QRChannelViewTypesetter::QRChannelViewTypesetter()
{
    setFont(QFont());
}

void QRChannelViewTypesetter::setTextIndent(int indent)
{
    m_indent = std::max(0, indent);
}

int QRChannelViewTypesetter::columnIndent() const
{
    // As far right as the divider may be dragged: the message keeps a few of the widest
    // characters of the font.
    return std::clamp(m_indent, 0, std::max(0, m_width - 4 * m_maxAdvance - 8));
}

void QRChannelViewTypesetter::setFont(const QFont& font)
{
    m_font = font;
    m_hasRunFont = false;
    m_maxAdvance = QFontMetrics(font).maxWidth();
}

int QRChannelViewTypesetter::availableWidth() const
{
    return std::max(20, m_width - (m_maxAdvance + columnIndent()) - 15);
}

int QRChannelViewTypesetter::emptyLineHeight() const
{
    return int(std::ceil(QFontMetricsF(m_font).height() + 1));
}

const QImage* QRChannelViewTypesetter::emoticon(const QString& name) const
{
    if (!m_emoticons)
        return nullptr;
    const auto found = m_emoticons->constFind(name);
    return found == m_emoticons->cend() || found->isNull() ? nullptr : &*found;
}

qsizetype QRChannelViewTypesetter::prefixLength(const AttributedText& line)
{
    if (line.isEmpty())
        return 0;
    const AttributedText::Attributes first = line.attributesAt(0);
    const auto nick = first.constFind(QRNickLength);
    if (nick == first.cend())
        return 0;
    const qsizetype length = nick->toInt() + (first.contains(QRNoColon) ? 0 : 1);
    return std::clamp<qsizetype>(length, 0, line.length());
}

QList<QTextLayout::FormatRange> QRChannelViewTypesetter::formats(const AttributedText& line, QString& text) const
{
    QList<QTextLayout::FormatRange> result;
    for (const AttributedText::Run& run : line.runs()) {
        const AttributedText::Attributes& a = run.range.length > 0 ? run.attributes : AttributedText::Attributes();
        if (a.isEmpty())
            continue;
        QTextCharFormat format;
        QFont font = m_font;
        if (const auto f = a.constFind(TextAttributes::Font); f != a.cend())
            font = f->value<QFont>();
        // A run in the view's font takes it from the layout; another font's format is made once
        // for the runs that follow in it (setting a font on a format sets each of its properties).
        if (font != m_font) {
            if (!m_hasRunFont || font != m_runFont) {
                m_runFontFormat = QTextCharFormat();
                m_runFontFormat.setFont(font);
                m_runFont = font;
                m_hasRunFont = true;
            }
            format = m_runFontFormat;
        }
        if (const auto fg = a.constFind(TextAttributes::ForegroundColor); fg != a.cend())
            format.setForeground(fg->value<QColor>());
        if (const auto bg = a.constFind(TextAttributes::BackgroundColor); bg != a.cend()) {
            const QColor color = bg->value<QColor>();
            if (color.isValid() && color != m_background)
                format.setBackground(color);
        }
        if (a.value(TextAttributes::UnderlineStyle).toInt() != 0)
            format.setFontUnderline(true);
        const auto attachment = a.constFind(TextAttributes::Attachment);
        if (attachment != a.cend()) {
            // Each object character becomes a blank as wide as the image (and the gap before it).
            const QImage* image = emoticon(attachment->toString());
            const qreal blank = QFontMetricsF(font).horizontalAdvance(NoBreakSpace);
            const qreal wanted = image ? image->width() + ImageGap : blank;
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(wanted - blank);
            for (qsizetype i = run.range.location; i < run.range.end(); ++i)
                if (text.at(i) == ObjectCharacter)
                    text[i] = NoBreakSpace;
        }
        result.append({int(run.range.location), int(run.range.length), format});
    }
    return result;
}

std::unique_ptr<QRChannelViewTypesetter::Laid> QRChannelViewTypesetter::layout(const AttributedText& line) const
{
    ++m_layoutsMade;
    auto laid = std::make_unique<Laid>();
    QString text = line.string();
    QList<QTextLayout::FormatRange> ranges = formats(line, text);
    if (text.size() > MaxLaidCharacters) {
        // Only the start of a huge line is laid out (a few megabytes in one layout hold the main
        // thread for minutes); a mark after it tells how much more the line holds.
        qsizetype cut = MaxLaidCharacters;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        const qsizetype hidden = text.size() - cut;
        text.truncate(cut);
        QList<QTextLayout::FormatRange> kept;
        for (QTextLayout::FormatRange range : std::as_const(ranges)) {
            if (range.start >= cut)
                continue;
            range.length = int(std::min<qsizetype>(range.length, cut - range.start));
            kept.append(range);
        }
        ranges = std::move(kept);
        laid->cutAt = cut;
        text += QStringLiteral(" \u2026 [%L1 more characters]").arg(hidden);
    }
    QTextLayout& layout = laid->layout;
    layout.setText(text);
    layout.setFont(m_font);
    layout.setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    layout.beginLayout();
    // Where the message's first row starts, beside the nick or below it.
    MessageStart start{qreal(messageX()), 0, qreal(availableWidth()), 0};
    // A nick longer than what is laid out of a huge line is laid out as far as the cut.
    const qsizetype prefix = laid->cutAt >= 0 ? std::min(prefixLength(line), laid->cutAt) : prefixLength(line);
    if (prefix > 0)
        start = layoutNick(*laid, prefix);
    qreal y = start.y;
    for (bool first = true;; first = false) {
        QTextLine message = layout.createLine();
        if (!message.isValid())
            break;
        message.setLineWidth(first ? start.width : availableWidth());
        message.setPosition(QPointF(first ? start.x : messageX(), y));
        y += first ? std::max(start.rowHeight, message.height() + 1) : message.height() + 1;
    }
    layout.endLayout();
    laid->height = int(std::ceil(std::max(y, std::max(start.y + start.rowHeight, QFontMetricsF(m_font).height() + 1))));
    return laid;
}

// The nick is never cut: in its column, right-aligned against the nick edge, when it fits there;
// else from the view's left edge with the message's first row after it (as long as that row
// keeps half the message's room; else the message starts below it); a nick wider than the whole
// view takes as many rows of its own as it needs. Only a nick longer than the laid out part of a
// huge line (MaxLaidCharacters) ends at the cut, where the mark of what is not laid out follows.
QRChannelViewTypesetter::MessageStart QRChannelViewTypesetter::layoutNick(Laid& laid, qsizetype prefix) const
{
    QTextLayout& layout = laid.layout;
    QTextLine nick = layout.createLine();
    if (!nick.isValid())
        return {qreal(messageX()), 0, qreal(availableWidth()), 0};
    nick.setNumColumns(int(prefix));
    const qreal width = nick.naturalTextWidth();
    const int available = availableWidth();
    laid.nickLines = 1;
    if (width <= nickEdge()) {
        nick.setPosition(QPointF(nickEdge() - width, 0));
        return {qreal(messageX()), 0, qreal(available), nick.height() + 1};
    }
    if (width <= m_width) {
        nick.setPosition(QPointF(0, 0));
        const qreal after = std::ceil(width) + (messageX() - nickEdge());
        // The first row's width starting there: its right edge stays where the others' is.
        const qreal room = available - (after - messageX());
        if (room >= available / 2.0)
            return {after, 0, room, nick.height() + 1};
        return {qreal(messageX()), nick.height() + 1, qreal(available), 0};
    }
    // Wider than the view: the nick's characters fill rows of the view's width.
    qreal y = 0;
    for (QTextLine row = nick; row.isValid(); row = layout.createLine()) {
        row.setLineWidth(std::max(1, m_width));
        if (row.textLength() == 0 || row.textStart() + row.textLength() > prefix)
            row.setNumColumns(int(std::max<qsizetype>(1, prefix - row.textStart())));
        row.setPosition(QPointF(0, y));
        y += row.height() + 1;
        if (row.textStart() + row.textLength() >= prefix)
            break;
        ++laid.nickLines;
    }
    return {qreal(messageX()), y, qreal(available), 0};
}
