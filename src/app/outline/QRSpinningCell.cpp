#include "QRSpinningCell.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QtMath>

QRSpinningCell::QRSpinningCell(QSize size, QObject* parent) : QObject(parent), m_size(size)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % Steps;
        Q_EMIT frameAdvanced();
    });
}

void QRSpinningCell::startAnimation()
{
    if (!m_timer.isActive()) {
        m_timer.start();
        Q_EMIT frameAdvanced();
    }
}

void QRSpinningCell::stopAnimation()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        Q_EMIT frameAdvanced();
    }
}

void QRSpinningCell::draw(QPainter* painter, const QRect& frame) const
{
    if (!isAnimating())
        return;
    const QRectF box(frame.x() + (frame.width() - m_size.width()) / 2.0,
                     frame.y() + (frame.height() - m_size.height()) / 2.0, m_size.width(), m_size.height());
    const QPointF centre = box.center();
    const qreal outer = std::min(box.width(), box.height()) / 2.0;
    const qreal inner = outer * 0.45;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Twelve spokes; the one at the current step is darkest and the others fade behind it.
    for (int i = 0; i < Steps; ++i) {
        const int age = (m_step - i + Steps) % Steps;
        QColor color(0x40, 0x40, 0x40);
        color.setAlphaF(1.0 - 0.8 * age / (Steps - 1));
        painter->setPen(QPen(color, std::max<qreal>(1.5, outer / 4.5), Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / Steps - M_PI / 2;
        painter->drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                          centre + QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
    painter->restore();
}
