/*
 * Fills the exposed part of a widget with one colour and keeps the widget's opacity hint in step
 * with it.
 */
#include "QRColorBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

QRColorBackgroundView::QRColorBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QRColorBackgroundView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    // An opaque widget must cover every pixel it is asked to paint, so a colour with alpha 128
    // turns the hint off.
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

QVariantMap QRColorBackgroundView::archive() const
{
    return {{QStringLiteral("Tag"), m_tag}};
}

void QRColorBackgroundView::restore(const QVariantMap& archived)
{
    m_tag = archived.value(QStringLiteral("Tag")).toInt();
}

void QRColorBackgroundView::paintEvent(QPaintEvent* event)
{
    if (!m_backgroundColor.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}
