/*
 * A plain-text editor that draws line numbers in a strip beside its text. The viewport margin
 * reserves the strip and resizeEvent lays the gutter widget over it. Edits, scrolling and focus
 * changes schedule a repaint of the gutter, whose paintEvent calls back into paintRuler; that
 * draws what rulerLabels computes from the blocks in view. Text set by setString2 or pasted has
 * its line breaks turned into LF first.
 */
#include "QRSCEditorView.h"

#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

QRSCEditorView::QRSCEditorView(QWidget* parent) : QPlainTextEdit(parent), m_gutter(new QRSCRulerView(this))
{
    setObjectName(QStringLiteral("scriptEditor"));
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(12);
    setFont(font);
    setTabChangesFocus(false);
    setViewportMargins(RulerThickness, 0, 0, 0);
    // Every change of the lines or of the scroll position redraws the numbers.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy means the text scrolled: the numbers already drawn are shifted along with
        // it, and the update then repaints the reported part.
        if (dy)
            m_gutter->scroll(0, dy);
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::blockCountChanged, m_gutter, qOverload<>(&QWidget::update));
    // The numbers can change while the block count does not: without focus, a single line going
    // from "a" to empty loses its 1.
    connect(this, &QPlainTextEdit::textChanged, m_gutter, qOverload<>(&QWidget::update));
}

bool QRSCEditorView::isEditing() const
{
    return m_editing;
}

QString QRSCEditorView::string2() const
{
    return toPlainText();
}

void QRSCEditorView::setString2(const QString& text)
{
    QString lines = text;
    // CR LF has to go first. If lone CRs were replaced before it, "a\r\nb" would become "a\n\nb"
    // and gain an empty line.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // setPlainText also resets the undo history, so undo cannot bring back the text shown before.
    setPlainText(lines);
    m_gutter->update();
}

void QRSCEditorView::insertFromMimeData(const QMimeData* source)
{
    // Pasted text is plain text with the editor's line breaks.
    if (source && source->hasText()) {
        QString text = source->text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Inserting through the cursor replaces the selection and stays undoable.
        textCursor().insertText(text);
    }
    m_gutter->update();
}

void QRSCEditorView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    m_gutter->setGeometry(QRect(area.left(), area.top(), RulerThickness, area.height()));
}

void QRSCEditorView::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    m_editing = true;
    m_gutter->update();
}

void QRSCEditorView::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_editing = false;
    m_gutter->update();
}

QList<QRSCEditorView::Label> QRSCEditorView::rulerLabels() const
{
    QList<Label> labels;
    const QTextDocument* doc = document();
    const bool editing = isEditing();
    if (doc->isEmpty() && !editing)
        return labels;
    // The block after a final line feed is the empty last line: numbered only while editing.
    const QTextBlock last = doc->lastBlock();
    // A block's length includes its separator, so 1 means empty. "a\nb\n" has three blocks:
    // numbered 1 and 2 without focus, 1 to 3 with it.
    const bool hideLast = !editing && doc->blockCount() > 1 && last.length() <= 1;
    QTextBlock block = firstVisibleBlock();
    const int bottom = viewport()->height();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= bottom) {
        if (block.isVisible() && !(hideLast && block == last))
            labels.append({block.blockNumber() + 1, top});
        // The height covers all visual lines of a wrapped block, so the next number lands beside
        // the next logical line.
        top += qRound(blockBoundingRect(block).height());
        block = block.next();
    }
    return labels;
}

void QRSCEditorView::paintRuler(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    QFont font = painter.font();
    font.setPointSize(9);
    painter.setFont(font);
    painter.setPen(Qt::darkGray);
    const QFontMetrics metrics(font);
    for (const Label& label : rulerLabels()) {
        const QString text = QString::number(label.number);
        // A number 10 wide starts at 30 - 10 - 2 = 18. drawText takes the baseline, hence the
        // ascent added to the top.
        const int x = RulerThickness - metrics.horizontalAdvance(text) - 2;
        painter.drawText(x, label.top + metrics.ascent(), text);
    }
}

QRSCRulerView::QRSCRulerView(QRSCEditorView* editor) : QWidget(editor), m_editor(editor)
{
    setObjectName(QStringLiteral("scriptEditorRuler"));
}

void QRSCRulerView::paintEvent(QPaintEvent* event)
{
    m_editor->paintRuler(event);
}
