#include "QRChannelView.h"

#include "NotificationCenter.h"
#include "QRContext.h"
#include "QREmoticons.h"
#include "QRRulerView.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "TextAttributes.h"
#include "QRToolbarItems.h"

#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

namespace {

const QString MarkHighlightsAsRead = QStringLiteral("MarkHighlightsAsReadNotification");
const QString MarkAllHighlightsAsRead = QStringLiteral("MarkAllHighlightsAsReadNotification");

} // namespace

QRChannelView::QRChannelView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &QRChannelView::flush);
    m_autoScroll.setInterval(AutoScrollMilliseconds);
    connect(&m_autoScroll, &QTimer::timeout, this, &QRChannelView::autoScrollStep);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_follow = value >= verticalScrollBar()->maximum();
        m_bottom = value;
        m_visibleDirty = true;
        if (!m_follow) {
            // Off the bottom the least value is the first page's bottom line: the range set
            // while following started lower, and a value below it shows the first page.
            computeVisible();
            syncScrollBar();
        }
        viewport()->update();
        if (m_gutterDirty || !m_gutter->scrollToMatchContentView()) {
            m_gutter->update();
            m_gutterDirty = false;
        }
    });
    m_gutter = new QRRulerView(this);
    setTextIndent(QuorPreferences::sharedPreferences()->nickColumnWidth());
    m_lines.typesetter().setFont(QuorPreferences::sharedPreferences()->channelViewFont());
    gutterWidthChanged();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, MarkAllHighlightsAsRead, nullptr,
                        [this](const Notification& n) {
                            // Posted on any thread; the view is touched on its own.
                            QObject* object = n.object;
                            QMetaObject::invokeMethod(this, [this, name = n.name, object] { markHighlightsAsRead(name, object); });
                        });
    // Queued: the shown context re-fonts its buffer as the notice is delivered, and the view
    // takes its lines again once that is done.
    center->addObserver(this, QStringLiteral("ChannelViewFontDidChange"), nullptr, [this](const Notification&) {
        QMetaObject::invokeMethod(this, [this] { channelViewFontDidChange(); }, Qt::QueuedConnection);
    });
}

// The lines already shown take the new font at once, where they stood: they are taken again from
// the context's re-fonted buffer and laid out anew.
void QRChannelView::channelViewFontDidChange()
{
    m_lines.typesetter().setFont(QuorPreferences::sharedPreferences()->channelViewFont());
    if (!m_context) {
        // The preferences' nick column follows the font.
        m_lines.typesetter().setTextIndent(QuorPreferences::sharedPreferences()->nickColumnWidth());
        invalidateLayouts();
        flush();
        return;
    }
    takeContextLinesAgain();
}

// The lines of the context's buffer, laid out again at its nick column, where they stood.
void QRChannelView::takeContextLinesAgain()
{
    if (!m_context)
        return;
    if (m_context->textIndent() > 0 && m_context->textIndent() != textIndent()) {
        m_lines.typesetter().setTextIndent(m_context->textIndent());
        invalidateLayouts();
    }
    const bool follow = m_follow;
    const qsizetype fromBottom = m_lines.count() - 1 - m_bottom;
    dropLines();
    addDisplayLines(m_context->textBuffer());
    trimToLimit();
    if (follow) {
        scrollToBottom();
        return;
    }
    m_bottom = std::clamp<qsizetype>(m_lines.count() - 1 - fromBottom, 0, std::max<qsizetype>(0, m_lines.count() - 1));
    flush();
}

QRChannelView::~QRChannelView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRChannelView::markHighlightsAsRead(const QString&, QObject* object)
{
    if (m_context && object == m_context.data() && m_context->isChannelOrQuery())
        clearUnreadMarks();
}

QRContext* QRChannelView::context() const
{
    return m_context;
}

void QRChannelView::setContext(QRContext* context)
{
    // The outgoing context keeps where its view stood: 0 at the top, 1 at the bottom.
    if (m_context && context != m_context)
        m_context->setContainerValue(QStringLiteral("ScrollerValue"), scrollerValue());
    m_context = context;
    if (m_duplicate)
        m_duplicate->setEnabled(context && context->isChannelOrQuery());
    dropLines();
    if (context) {
        if (context->textIndent() > 0 && context->textIndent() != textIndent())
            setTextIndent(context->textIndent());
        addDisplayLines(context->textBuffer());
        trimToLimit();
    }
    scrollToBottom();
}

void QRChannelView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    m_lines.typesetter().setBackground(color);
    invalidateLayouts();
    flush();
}

void QRChannelView::setFont(const QFont& font)
{
    QAbstractScrollArea::setFont(font);
    m_lines.typesetter().setFont(font);
    invalidateLayouts();
    flush();
}

void QRChannelView::setEmoticons(const QREmoticons* emoticons)
{
    m_emoticons = emoticons;
    m_lines.typesetter().setEmoticons(emoticons ? &emoticons->defaultEmoticons() : nullptr);
    invalidateLayouts();
}

void QRChannelView::setTextIndent(int indent)
{
    if (indent == textIndent())
        return;
    m_lines.typesetter().setTextIndent(indent);
    invalidateLayouts();
    flush();
}

void QRChannelView::showDuplicateButton()
{
    if (m_duplicate)
        return;
    m_duplicate = new QToolButton(this);
    m_duplicate->setObjectName(QStringLiteral("duplicateChannelButton"));
    m_duplicate->setAutoRaise(true);
    m_duplicate->setIcon(QRToolbarItems::image(QStringLiteral("DuplicateChannel2")));
    m_duplicate->setToolTip(tr("Duplicate the channel in a separate window"));
    m_duplicate->setFocusPolicy(Qt::NoFocus);
    m_duplicate->setEnabled(m_context && m_context->isChannelOrQuery());
    connect(m_duplicate, &QToolButton::clicked, this, &QRChannelView::duplicateChannelRequested);
    addScrollBarWidget(m_duplicate, Qt::AlignTop);
    // The scroll bar stays, so that the button does.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

bool QRChannelView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The nick column's edge says what a drag there does.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (nearDivider(help->pos()))
            QToolTip::showText(help->globalPos(), tr("Resize the Channel View"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool QRChannelView::gutterIsVisible() const
{
    return !m_gutter->isHidden();
}

void QRChannelView::setGutterVisible(bool visible)
{
    m_gutter->setVisible(visible);
    gutterWidthChanged();
}

void QRChannelView::gutterWidthChanged()
{
    const int width = gutterIsVisible() ? m_gutter->gutterWidth() : 0;
    setViewportMargins(width, 0, 0, 0);
    const QRect area = viewport()->geometry();
    m_gutter->setGeometry(area.left() - width, area.top(), width, area.height());
    // Its columns or the time-stamp format changed, whether or not its width did.
    m_gutterDirty = true;
    flush();
}

void QRChannelView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    m_gutter->setGeometry(area.left() - m_gutter->width(), area.top(), m_gutter->width(), area.height());
    if (m_lines.typesetter().width() != area.width()) {
        m_lines.typesetter().setWidth(area.width());
        invalidateLayouts();
    }
    if (event->size().height() != event->oldSize().height())
        m_firstPage = -1;
    // Another height repaints the resized gutter whole; the scroll range follows at the next frame.
    m_visibleDirty = true;
    scheduleFrame();
}

void QRChannelView::clearUnreadMarks(qsizetype index)
{
    settle();
    const qsizetype first = index < 0 ? 0 : index;
    const qsizetype last = index < 0 ? m_lines.count() - 1 : std::min(index, m_lines.count() - 1);
    for (qsizetype i = first; i <= last; ++i) {
        AttributedText& text = m_lines.mutableText(i);
        if (text.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid())
            text.removeAttribute(QRHighlightMessageActionMarkAsUnRead, {0, text.length()});
    }
    m_gutter->update();
}
