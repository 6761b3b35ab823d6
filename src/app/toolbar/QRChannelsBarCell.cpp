/*
 * Draws a fixed-size button in layers: the bezel, then the pill when lines are unread, then the
 * title shortened to the room left. The count is asked of the context at each use rather than
 * stored. Each paint notes the count it drew, and refresh compares with that note to decide
 * whether a new paint is needed.
 */
#include "QRChannelsBarCell.h"

#include "QRContext.h"

#include <QPainter>
#include <QPainterPath>

QRChannelsBarCell::QRChannelsBarCell(QRContext* context, QWidget* parent) : QAbstractButton(parent), m_context(context)
{
    setCheckable(true);
    setFixedSize(ButtonWidth, ButtonHeight);
    setFocusPolicy(Qt::NoFocus);
    m_badgeFont = font();
    m_badgeFont.setBold(true);
    m_badgeFont.setPointSize(8);
    m_titleFont = font();
    m_titleFont.setPointSize(9);
}

quint32 QRChannelsBarCell::unreadMessages() const
{
    return m_context && !isChecked() ? m_context->statistic(QRContext::Statistic::UnreadMessages) : 0;
}

void QRChannelsBarCell::refresh()
{
    if (unreadMessages() != m_drawnCount)
        update();
}

void QRChannelsBarCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBezel(painter);
    // The interior starts inside the frame, 3 points down, so the 12-point pill sits in the middle
    // of the button.
    const QPoint origin(2, 3);
    const quint32 count = unreadMessages();
    // Noted at every paint, also one caused by switching the button on: with 5 unread lines it
    // then draws and notes 0, so further lines ask for no repaint.
    m_drawnCount = count;
    if (count > 0)
        drawBadge(painter, origin, count);
    const QString title = m_context ? m_context->contextName() : QString();
    painter.setFont(m_titleFont);
    painter.setPen(Qt::black);
    // With a pill the title starts at 2 + 27 = 29 and has 100 - 29 - 3 = 68 points; without one it
    // starts at 5 and has 92.
    const int left = origin.x() + titleOffset();
    const QRect titleRect(left, 0, width() - left - 3, height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(m_titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));
}

// A flat square button: light when off, pressed in when on.
void QRChannelsBarCell::drawBezel(QPainter& painter) const
{
    // The half-point inset puts the one-point outline on pixel centres; on whole coordinates
    // antialiasing would spread it over two pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(0, 0, 0, height());
    if (isChecked() || isDown()) {
        fill.setColorAt(0, QColor(170, 178, 190));
        fill.setColorAt(1, QColor(198, 204, 214));
    } else {
        fill.setColorAt(0, QColor(250, 250, 250));
        fill.setColorAt(1, QColor(226, 226, 226));
    }
    painter.setPen(QColor(150, 150, 150));
    painter.setBrush(fill);
    painter.drawRect(frame);
}

// A line 10 points long and 12 wide with round caps: a pill 22 points wide, the number on it.
void QRChannelsBarCell::drawBadge(QPainter& painter, const QPoint& origin, quint32 count) const
{
    QPen pen(BadgeColor, 12, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The round caps add 6 points at each end: with the origin at (2, 3) the line from x 8 to 18
    // covers 2 to 24, and y 4 to 16.
    painter.drawLine(QPointF(origin.x() + 6, origin.y() + 7), QPointF(origin.x() + 16, origin.y() + 7));
    painter.setPen(Qt::white);
    painter.setFont(m_badgeFont);
    painter.drawText(QRectF(origin.x(), origin.y() + 1, 22, 12), Qt::AlignCenter, QString::number(count));
}
