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
#include <QPainter>
#include <cmath>

namespace {

const QString MarkHighlightsAsRead = QStringLiteral("MarkHighlightsAsReadNotification");
const QString MarkAllHighlightsAsRead = QStringLiteral("MarkAllHighlightsAsReadNotification");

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
    m_unreadMark = QPixmap(8, 8);
    m_unreadMark.fill(Qt::transparent);
    {
        QPainter painter(&m_unreadMark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 170, 60));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    m_showTimeStamp = QuorPreferences::sharedPreferences()->useTimeStamp();
    buildMenu();
    calcGutterWidth();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("QuorPreferencesDidChange"), nullptr,
                                                     [this](const Notification&) {
                                                         QMetaObject::invokeMethod(this, [this] {
                                                             calcGutterWidth();
                                                             m_view->gutterWidthChanged();
                                                         });
                                                     });
}

QRRulerView::~QRRulerView()
{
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

void QRRulerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setFont(m_labelFont);
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const QFontMetrics metrics(m_labelFont);
    const int thickness = width();
    for (const QRChannelView::Visible& v : m_view->visibleLines()) {
        const AttributedText& text = m_view->layoutManager().line(v.index).text;
        const AttributedText::Attributes a = text.attributesAt(0);
        const int baseline = v.y + metrics.ascent() + 2;
        if (m_showTimeStamp && a.contains(QRDate)) {
            painter.setPen(QColor::fromRgbF(0.333f, 0.333f, 0.333f));
            painter.drawText(3, baseline, timeString(a.value(QRDate).toLongLong()));
        }
        int markX = thickness - 6;
        if (m_showUserStatus && a.contains(QRStatusImage)) {
            const QPixmap image = statusImage(a.value(QRStatusImage).toString());
            if (!image.isNull())
                painter.drawPixmap(thickness - 2 - image.width(), v.y + 4, image);
            markX -= 10;
        }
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
        if (a.contains(QRHighlightMessageActionMarkAsUnRead))
            painter.drawPixmap(thickness - 2 - m_unreadMark.width(), v.y + 4, m_unreadMark);
    }
}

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
                qsizetype fromEnd = m_view->lineCount() - v.index;
                TextRange range{TextRange::NotFound, 0};
                for (qsizetype at = buffer.length(); fromEnd > 0 && at > 0; --fromEnd) {
                    range = buffer.lineRange(at - 1);
                    at = range.location;
                }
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
    m_menu->popup(event->globalPos());
}

void QRRulerView::markAllHighlightsAsRead()
{
    if (QRContext* context = m_view->context())
        NotificationCenter::defaultCenter()->post(MarkAllHighlightsAsRead, context);
}
