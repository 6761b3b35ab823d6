#include "QRStyleIconEngine.h"

#include <QApplication>
#include <QPainter>

QIcon QRStyleIconEngine::styleIcon() const
{
    QStyle* style = QApplication::style();
    return style ? style->standardIcon(m_picture) : QIcon();
}

QPixmap QRStyleIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(scale)
                            .arg(int(mode))
                            .arg(int(state));
    auto found = m_drawn.constFind(key);
    if (found == m_drawn.cend())
        found = m_drawn.insert(key, styleIcon().pixmap(size, scale, mode, state));
    return *found;
}

QPixmap QRStyleIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

void QRStyleIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // Into rect, as the engine of the style's icon draws (QIcon::paint has aligned rect already).
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QSize QRStyleIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return styleIcon().actualSize(size, mode, state);
}

QList<QSize> QRStyleIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return styleIcon().availableSizes(mode, state);
}
