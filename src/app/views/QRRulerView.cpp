/*
 * Draws the gutter beside the channel view's lines: the time, a status disc, a coloured bar and an
 * unread mark, read from the attributes of a line's first character and placed at the heights the
 * view reports for its visible lines. A full paint or a successful scroll records which lines
 * stood where; the next scroll compares that with the view's lines to move the painted pixels
 * instead of drawing them again. When what is shown changes, the gutter's width is worked out
 * first and the view told after. A click either clears a line's unread mark and posts its place in
 * the context's text, or copies the line.
 */
#include "QRRulerView.h"

#include "NotificationCenter.h"
#include "QRChannelView.h"
#include "QRContext.h"
#include "QRTextAttributes.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

const QString MarkHighlightsAsRead = QStringLiteral("MarkHighlightsAsReadNotification");
const QString MarkAllHighlightsAsRead = QStringLiteral("MarkAllHighlightsAsReadNotification");

// The circle keeps half a pixel from the edges so that its outline, one pixel wide, fits whole in
// the image; away makes only the fill translucent (alpha 90 of 255).
QPixmap disc(const QColor& color, bool away)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(140), 1));
    painter.setBrush(away ? QColor(color.red(), color.green(), color.blue(), 90) : color);
    painter.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    return pixmap;
}

} // namespace

QRRulerView::QRRulerView(QRChannelView* view) : QWidget(view), m_view(view)
{
    m_labelFont = QApplication::font();
    m_labelFont.setPointSize(9);
    setCursor(Qt::PointingHandCursor);
    // It paints every pixel: a scroll can then move its image instead of repainting it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_unreadMark = QPixmap(8, 8);
    m_unreadMark.fill(Qt::transparent);
    {
        QPainter painter(&m_unreadMark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 170, 60));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    // Set before the menu and the width are made, as both depend on it. The menu also asks the
    // view for its context, so the view must be able to answer that by now.
    m_showTimeStamp = QuorPreferences::sharedPreferences()->useTimeStamp();
    buildMenu();
    calcGutterWidth();
    // A new time format is shown at once on the lines there are, in a gutter as wide as it needs.
    for (const QString& name : {QStringLiteral("QuorPreferencesDidChange"), QStringLiteral("TimeFormatDidChange")}) {
        NotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [this](const Notification&) {
            // Runs in the widget's own thread whichever thread posted the notification; a call
            // still queued when the widget is destroyed is dropped.
            QMetaObject::invokeMethod(this, [this] {
                calcGutterWidth();
                m_view->gutterWidthChanged();
            });
        });
    }
}

QRRulerView::~QRRulerView()
{
    // The observers hold a bare pointer to this widget, so they must not outlive it.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRRulerView::buildMenu()
{
    m_menu = new QMenu(QStringLiteral("Quor Gutter View Menu"), this);
    m_timeAction = m_menu->addAction(QString(), this, [this] { setShowTimeStamp(!m_showTimeStamp); });
    m_statusAction = m_menu->addAction(QString(), this, [this] { setShowUserStatus(!m_showUserStatus); });
    m_menu->addSeparator();
    m_markAction = m_menu->addAction(tr("Mark all highlights as read"), this, [this] { markAllHighlightsAsRead(); });
    m_markAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refreshMenu();
}

// Sets the texts that buildMenu leaves empty. It runs after each toggle and before the menu opens,
// since nothing here reports a change of the view's context.
void QRRulerView::refreshMenu()
{
    m_timeAction->setText(m_showTimeStamp ? tr("Hide TimeStamp") : tr("Show TimeStamp"));
    m_statusAction->setText(m_showUserStatus ? tr("Hide User status") : tr("Show User status"));
    m_markAction->setEnabled(m_view->context() != nullptr);
}

QString QRRulerView::timeString(qint64 seconds) const
{
    return QuorExtension::stringWithTime(seconds, QuorPreferences::sharedPreferences()->timeFormat());
}

// Takes the present time as the sample to measure: if it is 40 pixels wide, the gutter gets 40 + 3
// (where the text starts) + 12 for the marks = 55, and 65 with the user status. Only the number is
// set; callers tell the view.
void QRRulerView::calcGutterWidth()
{
    int width = 12;
    if (m_showTimeStamp) {
        const QString now = timeString(QDateTime::currentSecsSinceEpoch());
        width = int(std::ceil(QFontMetricsF(m_labelFont).horizontalAdvance(now))) + 3 + 12;
    }
    if (m_showUserStatus)
        width += 10;
    m_width = width;
}

// The width has to be set before the view is told of it. The switch also decides whether the
// view's copyText puts the time in front of a copied line.
void QRRulerView::setShowTimeStamp(bool show)
{
    m_showTimeStamp = show;
    calcGutterWidth();
    refreshMenu();
    m_view->gutterWidthChanged();
}

void QRRulerView::setShowUserStatus(bool show)
{
    m_showUserStatus = show;
    calcGutterWidth();
    refreshMenu();
    m_view->gutterWidthChanged();
}

// The table is made on the first call, as pixmaps need a running application. Its keys are joined
// from two parts, such as "OpStatusSmall" and "OpAwayStatusSmall"; an unknown name gives a null
// pixmap, which paintEvent skips.
QPixmap QRRulerView::statusImage(const QString& name)
{
    static const QHash<QString, QPixmap> images = [] {
        const struct {
            const char* name;
            QColor color;
        } kinds[] = {{"ChanOwner", QColor(150, 60, 200)}, {"ChanAdmin", QColor(220, 60, 60)},
                     {"Op", QColor(40, 170, 60)},        {"HalfOp", QColor(60, 110, 220)},
                     {"Voice", QColor(230, 190, 30)}};
        QHash<QString, QPixmap> table;
        for (const auto& kind : kinds) {
            table.insert(QLatin1String(kind.name) + QLatin1String("StatusSmall"), disc(kind.color, false));
            table.insert(QLatin1String(kind.name) + QLatin1String("AwayStatusSmall"), disc(kind.color, true));
        }
        table.insert(QStringLiteral("AwayStatusSmall"), disc(QColor(140, 140, 140), true));
        return table;
    }();
    return images.value(name);
}

void QRRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect drawn = event->rect();
    painter.fillRect(drawn, m_background);
    painter.setFont(m_labelFont);
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QFontMetrics metrics(m_labelFont);
    const int thickness = width();
    // Only a paint of the whole gutter makes every row match the view's present lines; after a
    // partial one, older rows may still show an earlier position. The region is tested, not its
    // bounding rectangle, which can span rows that are not repainted.
    if ((QRegion(rect()) - event->region()).isEmpty())
        cacheContentPosition(m_view->scrollerValue());
    for (const QRChannelView::Visible& v : m_view->visibleLines()) {
        // QRect's bottom() is the last row inside, hence the + 1: with rows 0 to 19 to draw, a
        // line at 19 is drawn and one at 20 is skipped.
        if (v.y >= drawn.bottom() + 1 || v.y + v.height <= drawn.top())
            continue;
        const AttributedText& text = m_view->layoutManager().line(v.index).text;
        const AttributedText::Attributes a = text.attributesAt(0);
        const int baseline = v.y + metrics.ascent() + 2;
        if (m_showTimeStamp && a.contains(QRDate)) {
            painter.setPen(QColor::fromRgbF(0.333f, 0.333f, 0.333f));
            painter.drawText(3, baseline, timeString(a.value(QRDate).toLongLong()));
        }
        // The bar makes room for the status disc: in a gutter 65 wide it stands at 59, or at 49
        // beside a disc that covers 55 to 62.
        int markX = thickness - 6;
        if (m_showUserStatus && a.contains(QRStatusImage)) {
            const QPixmap image = statusImage(a.value(QRStatusImage).toString());
            if (!image.isNull())
                painter.drawPixmap(thickness - 2 - image.width(), v.y + 4, image);
            markX -= 10;
        }
        // At most one bar is drawn per line. The order is the precedence: the first attribute
        // whose value is neither empty nor "0" gives the colour.
        const std::pair<const QString*, QColor> bars[] = {
            {&QRHighlightPrivateMessage, preferences->privateMsgColor()},
            {&QRHighlightNoticeMessage, preferences->noticeColor()},
            {&QRHighlightCTCPAction, preferences->ctcpActionColor()}};
        for (const auto& [key, color] : bars) {
            const QVariant value = a.value(*key);
            if (value.isValid() && value.toString() != QLatin1String("0") && !value.toString().isEmpty()) {
                painter.setPen(QPen(color, 2));
                painter.drawLine(markX, v.y + 3, markX, v.y + std::max(4, v.height - 3));
                break;
            }
        }
        // Drawn last because it takes the same place as the status disc, which it covers.
        if (a.contains(QRHighlightMessageActionMarkAsUnRead))
            painter.drawPixmap(thickness - 2 - m_unreadMark.width(), v.y + 4, m_unreadMark);
    }
}

// Lines are remembered by serial, which still names the same line after others are trimmed from
// the front, when indexes have shifted. With no lines in view the cache is invalid and the next
// scroll cannot use it.
void QRRulerView::cacheContentPosition(double scrollerValue)
{
    const std::vector<QRChannelView::Visible>& shown = m_view->visibleLines();
    m_cacheValid = !shown.empty();
    if (m_cacheValid) {
        m_cachedFirst = shown.front().serial;
        m_cachedTop = shown.front().y;
        m_cachedLast = shown.back().serial;
        m_cachedLastTop = shown.back().y;
        m_cachedBottom = shown.back().y + shown.back().height;
    }
    m_cachedValue = scrollerValue;
}

// Works out how far the lines moved since the recorded position. True means the gutter's image
// matches the view again or will after the updates asked for; false means it cannot be reused.
bool QRRulerView::scrollToMatchContentView()
{
    const std::vector<QRChannelView::Visible>& shown = m_view->visibleLines();
    if (!m_cacheValid || shown.empty())
        return false;
    // The lines moved by as much as any line drawn last that is still in view: the first of
    // them stays in view after a scroll up, the last after a scroll down.
    int dy = 0;
    bool found = false;
    for (const QRChannelView::Visible& v : shown) {
        if (v.serial == m_cachedFirst || v.serial == m_cachedLast) {
            // Positive when the content moved up: a line that was at 40 and is now at 10 gives 30.
            dy = (v.serial == m_cachedFirst ? m_cachedTop : m_cachedLastTop) - v.y;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    // A copy is right only when lines filled the gutter from its top to its bottom (less the band
    // drawn anyway) before and after: blank rows left by fewer lines would be copied or missed.
    const int extra = m_view->layoutManager().typesetter().emptyLineHeight();
    const bool fullBefore = m_cachedTop <= 0 && m_cachedBottom >= height() - extra;
    const bool fullNow = shown.front().y <= 0 && shown.back().y + shown.back().height >= height();
    // Equal tops are not enough: a line added below the others leaves them in place but still has
    // to be drawn, and shows as a different bottom.
    if (dy == 0)
        return fullBefore == fullNow && m_cachedBottom == shown.back().y + shown.back().height;
    if (!fullBefore || !fullNow)
        return false;
    return scrollToMatchContentView(dy, m_view->scrollerValue());
}

// The scroller must have moved the same way as the lines; if the two disagree, nothing is moved
// and false is returned.
bool QRRulerView::scrollToMatchContentView(int dy, double scrollerValue)
{
    if (dy == 0)
        return true;
    if (!isVisible()) {
        // Nothing to move: it is drawn whole when it shows.
        cacheContentPosition(scrollerValue);
        return true;
    }
    const int h = height();
    if (dy > 0 && scrollerValue >= m_cachedValue) {
        const int extra = m_view->layoutManager().typesetter().emptyLineHeight();
        scroll(0, -dy);
        // The strip that came into view is redrawn with one empty line's height above it: for a
        // height of 400, dy 30 and extra 16, the rows from 354 down.
        update(0, h - dy - extra, width(), dy + extra);
    } else if (dy < 0 && scrollerValue < m_cachedValue) {
        scroll(0, -dy);
        update(0, 0, width(), -dy);
    } else {
        return false;
    }
    // The record has to follow the moved pixels here, as the partial paint that comes next does
    // not renew it.
    cacheContentPosition(scrollerValue);
    return true;
}

// Only the height counts, so a click anywhere in a marked line's row clears its mark. On other
// lines the click replaces the selection and the clipboard. Returns false when no line is at y.
bool QRRulerView::clickAt(int y)
{
    for (const QRChannelView::Visible& v : m_view->visibleLines()) {
        if (y < v.y || y >= v.y + v.height)
            continue;
        const AttributedText& text = m_view->layoutManager().line(v.index).text;
        if (text.attribute(QRHighlightMessageActionMarkAsUnRead, 0).isValid()) {
            // The context's buffer holds the same last lines as the view: find this one from its end.
            QRContext* context = m_view->context();
            m_view->clearUnreadMarks(v.index);
            if (context) {
                const AttributedText& buffer = context->textBuffer();
                // Counted from 1 at the last line: index 98 of 100 lines gives 2. Each pass steps
                // to the character before the line just found, which belongs to the line above it.
                qsizetype fromEnd = m_view->lineCount() - v.index;
                TextRange range{TextRange::NotFound, 0};
                for (qsizetype at = buffer.length(); fromEnd > 0 && at > 0; --fromEnd) {
                    range = buffer.lineRange(at - 1);
                    at = range.location;
                }
                // An empty buffer leaves the range not found, and then nothing is posted.
                if (!range.isNotFound())
                    NotificationCenter::defaultCenter()->post(MarkHighlightsAsRead, context,
                                                              {{QStringLiteral("Range"), QVariant::fromValue(range)}});
            }
        } else {
            m_view->selectLine(v.index);
            QApplication::clipboard()->setText(m_view->copyText(v.index));
        }
        return true;
    }
    return false;
}

void QRRulerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(int(event->position().y()));
}

void QRRulerView::contextMenuEvent(QContextMenuEvent* event)
{
    refreshMenu();
    // Returns at once while the menu stays open, which works because the menu is a member and not
    // a local.
    m_menu->popup(event->globalPos());
}

// Unlike clickAt, it leaves the view's marks alone and only posts. The context is tested again
// because the action's enabled state is as old as the last refreshMenu.
void QRRulerView::markAllHighlightsAsRead()
{
    if (QRContext* context = m_view->context())
        NotificationCenter::defaultCenter()->post(MarkAllHighlightsAsRead, context);
}
