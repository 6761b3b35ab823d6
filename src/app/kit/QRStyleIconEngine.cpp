/*
 * Serves one of the application style's standard icons, asking the style only when an answer is
 * not yet cached. Pixmaps, actual sizes and available sizes have separate caches, filled on first
 * request under a text key. Painting and plain pixmap requests share the pixmap cache through
 * scaledPixmap.
 */
#include "QRStyleIconEngine.h"

#include <QApplication>
#include <QPainter>

QIcon QRStyleIconEngine::styleIcon() const
{
    QStyle* style = QApplication::style();
    // Without a style the icon is null.
    return style ? style->standardIcon(m_picture) : QIcon();
}

QString QRStyleIconEngine::key(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // A 16 by 16 request at scale 2, mode Normal and state Off gives "16x16@2/0/1".
    return QStringLiteral("%1x%2@%3/%4/%5").arg(size.width()).arg(size.height()).arg(scale).arg(int(mode)).arg(int(state));
}

QPixmap QRStyleIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    const QString k = key(size, mode, state, scale);
    auto found = m_drawn.constFind(k);
    if (found == m_drawn.cend())
        found = m_drawn.insert(k, styleIcon().pixmap(size, scale, mode, state));
    return *found;
}

QPixmap QRStyleIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

void QRStyleIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // A painter without a device counts as scale 1.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // Into rect, as the engine of the style's icon draws (QIcon::paint has aligned rect already).
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
}

QSize QRStyleIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const QString k = key(size, mode, state);
    auto found = m_actualSizes.constFind(k);
    if (found == m_actualSizes.cend())
        found = m_actualSizes.insert(k, styleIcon().actualSize(size, mode, state));
    return *found;
}

QList<QSize> QRStyleIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    // The list does not depend on a requested size, so an invalid QSize fills that part of the
    // key.
    const QString k = key(QSize(), mode, state);
    auto found = m_sizes.constFind(k);
    if (found == m_sizes.cend())
        found = m_sizes.insert(k, styleIcon().availableSizes(mode, state));
    return *found;
}
