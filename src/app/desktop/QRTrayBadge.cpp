/*
 * Keeps the plain icon and the count apart and redraws the badge from both at each change, so that
 * numbers are not painted over each other. The tray icon is made by the constructor or later by
 * showIcon(), whichever first finds a tray; until then setCount() puts the badge on the window's
 * icon.
 */
#include "QRTrayBadge.h"

#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {
const QRTrayBadge* s_shared = nullptr;
} // namespace

const QRTrayBadge* QRTrayBadge::shared()
{
    return s_shared;
}

QRTrayBadge::QRTrayBadge(const QIcon& icon, QWidget* window, QObject* parent)
    : QObject(parent), m_icon(icon), m_window(window)
{
    s_shared = this;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        makeTrayIcon();
}

void QRTrayBadge::makeTrayIcon()
{
    // Drawn with the current count, so that one set before the tray appeared shows at once.
    m_tray = new QSystemTrayIcon(badgedIcon(m_icon, m_count), this);
    m_tray->setToolTip(QStringLiteral("Quor"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &QRTrayBadge::activated);
    m_tray->show();
}

bool QRTrayBadge::showIcon()
{
    if (!m_tray && QSystemTrayIcon::isSystemTrayAvailable())
        makeTrayIcon();
    if (!m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    return true;
}

QRTrayBadge::~QRTrayBadge()
{
    // A badge made later has taken the pointer over and must keep it.
    if (s_shared == this)
        s_shared = nullptr;
}

QIcon QRTrayBadge::badgedIcon(const QIcon& icon, int count)
{
    if (count <= 0)
        return icon;
    QPixmap pixmap = icon.pixmap(128, 128);
    if (pixmap.isNull()) {
        pixmap = QPixmap(128, 128);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(128 - 60, 0, 60, 60);
    painter.setBrush(QColor(0xE0, 0x20, 0x20));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    // Three digits need the smaller size: 99 is drawn at 30 pixels, 100 at 22.
    font.setPixelSize(count > 99 ? 22 : 30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(count));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

void QRTrayBadge::setCount(int count)
{
    m_count = qMax(0, count);
    const QIcon icon = badgedIcon(m_icon, m_count);
    if (m_tray)
        m_tray->setIcon(icon);
    else if (m_window)
        m_window->setWindowIcon(icon);
}
