/*
 * Shows one line of styled text, cut with an ellipsis when it is too wide, and tells clicks on
 * links from clicks elsewhere. styledTopic() builds the text and setTopic() stores it; relayout()
 * then turns its runs into a text layout that painting, the size hint and hit testing share. The
 * layout holds the whole line whatever the widget's width, so a resize needs only a repaint, but a
 * change of font or palette needs a new layout. A press remembers the link under it, and the
 * release decides which signal goes out.
 */
#include "QRTopicField.h"

#include "TextAttributes.h"
#include "QRLinkMarking.h"
#include "QuorExtension.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace {

const QString Ellipsis = QString(QChar(0x2026));

} // namespace

QRTopicField::QRTopicField(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QRTopicField"));
    // Without tracking, move events arrive only while a button is down, and the cursor would not
    // change over a link.
    setMouseTracking(true);
    // The width hint is ignored, so a long topic cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clear();
}

AttributedText QRTopicField::styledTopic(QRMessageFormatter::Style style, const QFont& font, const QString& topic,
                                         const QString& by)
{
    // style is a copy, so these changes do not reach the caller's settings.
    style.font = font;
    style.boldFont = font;
    style.boldFont.setBold(true);
    style.emoticons = false;
    // The bar keeps its own background (below): reversed text, which would take the message
    // view's background for its glyphs, is drawn in the topic's own colours instead.
    style.filterReverse = true;
    QRMessageFormatter formatter(style);
    // The character 0x0F is IRC's code for plain text: it ends any bold, underline or colour the
    // topic left open, before "by" and the name.
    AttributedText text = formatter.attributedStringForMessage(
        QuorExtension::isolatedText(topic) + QChar(0x0F) + QLatin1Char(' ') + tr("by") + QLatin1Char(' ')
            + QuorExtension::isolatedText(by),
        {}, 0, false);
    // A topic is shown on one line.
    const QString chars = text.string();
    // Each newline is swapped for one space with the same attributes. The length stays the same,
    // so positions found in chars, which was taken before the loop, remain right in text.
    for (qsizetype at = chars.indexOf(QLatin1Char('\n')); at >= 0; at = chars.indexOf(QLatin1Char('\n'), at + 1))
        text.replace({at, 1}, AttributedText(QStringLiteral(" "), text.attributesAt(at)));
    // The bar keeps its own background.
    text.removeAttribute(TextAttributes::BackgroundColor, {0, text.length()});
    // Links are marked last, on the characters as they will be shown.
    QRLinkMarking::scanForURLLinks(text);
    return text;
}

void QRTopicField::setTopic(const AttributedText& topic)
{
    m_topic = topic;
    setToolTip(topic.isEmpty() ? tr("Click to change...") : topic.string());
    // The link under the pointer belonged to the old text; the next mouse move looks for a new
    // one.
    setHovered(QString());
    relayout();
}

void QRTopicField::clear()
{
    setTopic(AttributedText());
}

void QRTopicField::relayout()
{
    QList<QTextLayout::FormatRange> ranges;
    for (const AttributedText::Run& run : m_topic.runs()) {
        const AttributedText::Attributes& a = run.attributes;
        QTextCharFormat format;
        // Starting from the widget's font keeps family and size the same across runs, whatever
        // font the text carries.
        QFont runFont = font();
        if (const auto f = a.constFind(TextAttributes::Font); f != a.cend()) {
            // The field's own font, in the run's weight and slant.
            const QFont styled = f->value<QFont>();
            runFont.setBold(styled.bold());
            runFont.setItalic(styled.italic());
        }
        format.setFont(runFont);
        if (const auto fg = a.constFind(TextAttributes::ForegroundColor); fg != a.cend())
            format.setForeground(fg->value<QColor>());
        else
            format.setForeground(palette().color(QPalette::WindowText));
        if (a.value(TextAttributes::UnderlineStyle).toInt() != 0)
            format.setFontUnderline(true);
        ranges.append({int(run.range.location), int(run.range.length), format});
    }
    m_layout.clearLayout();
    m_layout.setText(m_topic.string());
    m_layout.setFont(font());
    m_layout.setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    m_layout.endLayout();
    updateGeometry();
    update();
}

QSize QRTopicField::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Rounded up so the last glyph has room: a text 100.2 wide asks for 101 + 6 = 107.
    const int textWidth = m_layout.lineCount() > 0 ? int(std::ceil(m_layout.lineAt(0).naturalTextWidth())) : 0;
    return QSize(textWidth + 2 * Indent, metrics.height() + 2);
}

QSize QRTopicField::minimumSizeHint() const
{
    // A minimum width of 0 lets the field shrink to nothing beside its neighbours.
    return QSize(0, QFontMetrics(font()).height());
}

void QRTopicField::paintEvent(QPaintEvent*)
{
    if (m_layout.lineCount() == 0)
        return;
    QPainter painter(this);
    const QTextLine line = m_layout.lineAt(0);
    const qreal y = std::floor((height() - line.height()) / 2);
    // The indent is kept free on both sides, so a field 206 wide has room for 200.
    const qreal room = width() - 2 * Indent;
    if (line.naturalTextWidth() <= room) {
        m_layout.draw(&painter, QPointF(Indent, y));
        return;
    }
    // Cut at the tail: what fits before an ellipsis, then the ellipsis.
    const qreal ellipsis = QFontMetricsF(font()).horizontalAdvance(Ellipsis);
    const qreal cut = std::max<qreal>(0, room - ellipsis);
    const int end = line.xToCursor(cut, QTextLine::CursorOnCharacter);
    // With room for 200 and an ellipsis 10 wide, cut is 190. If the character edge found is at
    // 186, the text is clipped there and the ellipsis starts at 3 + 186 = 189. An edge beyond 190
    // is held to 190, so the ellipsis still fits.
    const qreal shown = std::min(cut, line.cursorToX(end));
    painter.save();
    painter.setClipRect(QRectF(Indent, 0, shown, height()));
    m_layout.draw(&painter, QPointF(Indent, y));
    // The clip must go before the ellipsis is drawn, since that lies just outside it.
    painter.restore();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // drawText() takes the baseline, hence the line's ascent is added to its top.
    painter.drawText(QPointF(Indent + shown, y + line.ascent()), Ellipsis);
}

qsizetype QRTopicField::characterAt(QPoint point) const
{
    if (m_layout.lineCount() == 0 || m_topic.isEmpty())
        return -1;
    const QTextLine line = m_layout.lineAt(0);
    const qreal x = point.x() - Indent;
    const qreal room = width() - 2 * Indent;
    // The same limit as in paintEvent(), so a point on the ellipsis finds no character and no link
    // hidden behind it.
    const qreal shownWidth = line.naturalTextWidth() <= room
        ? line.naturalTextWidth()
        : std::max<qreal>(0, room - QFontMetricsF(font()).horizontalAdvance(Ellipsis));
    if (x < 0 || x >= shownWidth)
        return -1;
    qsizetype at = line.xToCursor(x, QTextLine::CursorOnCharacter);
    // xToCursor answers the nearer edge; the character is the one whose box holds x.
    if (at > 0 && line.cursorToX(int(at)) > x)
        --at;
    return at < m_topic.length() ? at : -1;
}

QString QRTopicField::linkAt(QPoint point) const
{
    const qsizetype at = characterAt(point);
    if (at < 0)
        return QString();
    const QVariant link = m_topic.attributesAt(at).value(TextAttributes::Link);
    return link.isValid() ? link.toUrl().toString() : QString();
}

void QRTopicField::setHovered(const QString& url)
{
    // The cursor is touched only when the link changes, not on each mouse move.
    if (url == m_hovered)
        return;
    m_hovered = url;
    if (url.isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
}

void QRTopicField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Marks that the press began here; a release without it is passed to the base class and emits
    // nothing.
    m_pressed = true;
    m_pressedLink = linkAt(event->position().toPoint());
}

void QRTopicField::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(linkAt(event->position().toPoint()));
}

void QRTopicField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    const QString link = linkAt(event->position().toPoint());
    if (!m_pressedLink.isEmpty()) {
        // A link opens when the button goes up on the link it went down on.
        if (link == m_pressedLink)
            Q_EMIT linkClicked(link);
    } else if (rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    m_pressedLink.clear();
}

void QRTopicField::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer has left, so the hovered link is dropped here.
    setHovered(QString());
    QWidget::leaveEvent(event);
}

void QRTopicField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // relayout() copies the font and the default colour into the layout's formats, so a repaint
    // alone would show the old ones.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        relayout();
}
