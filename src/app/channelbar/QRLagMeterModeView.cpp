/*
 * Paints a horizontal bar whose length stands for the lag of a connection, with the mode discs
 * over it. While checking is on, a sent probe starts a one-shot timer, and the answer stops it and
 * sets the value; if the timer runs out first, the bar goes to full. Both handlers ask the
 * callback which connection is current at that moment. A preference notification switches the
 * checking, and showConnection sets the bar without waiting for a probe.
 */
#include "QRLagMeterModeView.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QuorPreferences.h"

#include <QLinearGradient>
#include <QPainter>

QRLagMeterModeView::QRLagMeterModeView(CurrentConnection currentConnection, QWidget* parent)
    : QRModeView(parent), m_currentConnection(std::move(currentConnection))
{
    setBackground(false);
    setToolTip(plainToolTip());
    m_fallBack.setSingleShot(true);
    connect(&m_fallBack, &QTimer::timeout, this, [this] {
        // No lag was measured, so the bar is full but the tool tip names no number.
        setValue(m_maxValue);
        setToolTip(plainToolTip());
    });
    // m_checking is still false here: an enabled meter therefore registers its observers now, and
    // a disabled one returns early with nothing to remove.
    setCheckLagTime(QuorPreferences::sharedPreferences()->lagMeterEnabled());
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("CheckingLagTimeDidChange"), nullptr,
                                                     [this](const Notification&) {
        setCheckLagTime(QuorPreferences::sharedPreferences()->lagMeterEnabled());
    });
}

QRLagMeterModeView::~QRLagMeterModeView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QColor QRLagMeterModeView::meterColor()
{
    return QColor(0x4c, 0xc2, 0x6e);
}

QString QRLagMeterModeView::plainToolTip()
{
    return tr("Modes of current channel.\nTo change click on one of these");
}

QString QRLagMeterModeView::lagToolTip(double lag)
{
    return tr("Modes of current channel.\nTo change click on one of these.\nServer Lag: %1 secs")
        .arg(QString::number(lag, 'f', 3));
}

void QRLagMeterModeView::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void QRLagMeterModeView::setCheckLagTime(bool check)
{
    // The reset and the timer stop come before the test for a change, so a call that repeats the
    // present setting also empties the bar and drops a pending time-out.
    setValue(m_minValue);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    m_fallBack.stop();
    // Without this return, a repeated call with checking on would register both probe observers a
    // second time.
    if (check == m_checking)
        return;
    m_checking = check;
    if (!check) {
        // The two observers are removed by name because the one for the preference must stay; it
        // is what turns the meter on again.
        center->removeObserver(this, IRCConnection::ServerLagDidSend);
        center->removeObserver(this, IRCConnection::ServerLagDidReceive);
        setToolTip(plainToolTip());
        return;
    }
    center->addObserver(this, IRCConnection::ServerLagDidSend, nullptr, [this](const Notification& n) {
        serverLagDidSend(qobject_cast<QRContext*>(n.object.data()));
    });
    center->addObserver(this, IRCConnection::ServerLagDidReceive, nullptr, [this](const Notification& n) {
        // The cast gives null when the object is gone or is no connection, and isCurrent then
        // turns the call away.
        auto* connection = qobject_cast<IRCConnection*>(n.object.data());
        serverLagDidReceive(connection, connection ? double(connection->computedLag()) : 0.0);
    });
}

bool QRLagMeterModeView::isCurrent(QRContext* connection) const
{
    // The null test keeps a missing connection from matching a callback that answers null.
    return connection && m_currentConnection && m_currentConnection() == connection;
}

void QRLagMeterModeView::serverLagDidSend(QRContext* connection)
{
    if (!m_checking || !isCurrent(connection))
        return;
    if (!connection->isConnected()) {
        setValue(0);
        return;
    }
    // Starting a running timer begins its wait anew, so the time-out counts from the latest probe:
    // a maximum of 10 gives 10000 ms.
    m_fallBack.start(int(m_maxValue * 1000));
}

void QRLagMeterModeView::serverLagDidReceive(QRContext* connection, double lag)
{
    if (!m_checking || !isCurrent(connection))
        return;
    if (!connection->isConnected()) {
        setValue(0);
        return;
    }
    m_fallBack.stop();
    if (lag != m_value) {
        setValue(lag);
        setToolTip(lagToolTip(lag));
    }
}

void QRLagMeterModeView::showConnection(QRContext* connection)
{
    m_fallBack.stop();
    auto* irc = qobject_cast<IRCConnection*>(connection);
    // Checking turned off, no connection or a closed one all give 0, which empties the bar and
    // leaves the plain tool tip.
    const double lag = m_checking && irc && irc->isConnected() ? double(irc->computedLag()) : 0.0;
    setValue(lag);
    setToolTip(lag > 0 ? lagToolTip(lag) : plainToolTip());
}

int QRLagMeterModeView::meterWidth() const
{
    const double range = m_maxValue - m_minValue;
    // In a view 200 wide with the range 0 to 10, a lag of 2.5 gives 50 less 1, so 49 pixels, and
    // 10 or more gives 199. A lag of 0 gives 0, where the outer max stops the -1. An empty range
    // counts as full and avoids a division by zero.
    const double fraction = m_value < m_maxValue && range > 0 ? std::max(0.0, m_value / range) : 1.0;
    return std::max(0, int(width() * fraction) - 1);
}

void QRLagMeterModeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int fill = meterWidth();
    if (fill > 0) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, meterColor());
        gradient.setColorAt(1, meterColor().darker(135));
        painter.fillRect(QRect(1, 0, fill, height()), gradient);
        // The top row in the meter's own colour, so that its length reads off a screenshot.
        painter.fillRect(QRect(1, 0, fill, 1), meterColor());
    }
    // The discs are drawn last, as the bar would otherwise cover them.
    drawDiscs(&painter);
}
