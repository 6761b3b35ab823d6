/*
 * Draws the narrow strip and keeps its close button in step with the mouse. The constructor
 * prepares a full and a dimmed copy of the same icon; enter and leave events swap them through one
 * setter, which also records the state the header exposes. A click is passed on as closeClicked,
 * so closing is left to whoever is connected.
 */
#include "QRSideBarView.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace {

// Paints the icon at 35% opacity onto a pixmap cleared to transparent first, since a new pixmap's
// contents are undefined.
QIcon dimmed(const QIcon& icon, int side)
{
    QPixmap faded(side, side);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.35);
    painter.drawPixmap(0, 0, icon.pixmap(side, side));
    return QIcon(faded);
}

} // namespace

QRSideBarView::QRSideBarView(bool big, QWidget* parent) : QWidget(parent), m_big(big)
{
    setObjectName(QStringLiteral("QuorChannelsBarSide"));
    setFixedWidth(big ? 20 : 16);
    const int side = big ? 14 : 12;
    m_closeIcon = style()->standardIcon(QStyle::SP_TitleBarCloseButton);
    m_dimCloseIcon = dimmed(m_closeIcon, side);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("QuorChannelsBarClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setIconSize(QSize(side, side));
    m_closeButton->setFixedSize(side + 2, side + 2);
    m_closeButton->setIcon(m_dimCloseIcon);
    m_closeButton->setToolTip(tr("Close"));
    connect(m_closeButton, &QToolButton::clicked, this, &QRSideBarView::closeClicked);
}

void QRSideBarView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    m_closeButton->setIcon(highlighted ? m_closeIcon : m_dimCloseIcon);
}

void QRSideBarView::enterEvent(QEnterEvent*)
{
    setHighlighted(true);
}

// Moving onto the button, a child widget, sends the strip no leave event, so the icon stays lit
// there.
void QRSideBarView::leaveEvent(QEvent*)
{
    setHighlighted(false);
}

void QRSideBarView::resizeEvent(QResizeEvent*)
{
    // Centred across: (20 - 16) / 2 = 2 on the big strip, (16 - 14) / 2 = 1 on the small one.
    m_closeButton->move((width() - m_closeButton->width()) / 2, 2);
}

// A dark strip with a lighter edge, in place of a picture.
void QRSideBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, QColor(92, 98, 110));
    fill.setColorAt(1, QColor(128, 134, 146));
    painter.fillRect(rect(), fill);
    painter.setPen(QColor(160, 166, 178));
    painter.drawLine(width() - 1, 0, width() - 1, height());
    // A few grip dots below the close button.
    painter.setPen(QColor(70, 74, 84));
    // The button ends at y 18 on the big strip and 16 on the small one, so the dots start clear of
    // it.
    for (int y = m_big ? 26 : 22; y < height() - 4; y += 4)
        painter.drawPoint(width() / 2, y);
}
