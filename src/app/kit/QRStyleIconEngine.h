#pragma once
// An icon of the style's standard set that draws each size from the style only when that size is
// asked for, and keeps only the sizes drawn: the style's own icon holds every size it has (up to
// 128 pixels, 64 KB a picture) from the moment it is made, though a toolbar or a line edit shows
// one small size. What is drawn is the same. Main thread only.

#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPixmap>
#include <QStyle>

class QRStyleIconEngine : public QIconEngine {
public:
    explicit QRStyleIconEngine(QStyle::StandardPixmap picture) : m_picture(picture) {}

    // The style's picture as an icon that loads its sizes on use.
    static QIcon icon(QStyle::StandardPixmap picture) { return QIcon(new QRStyleIconEngine(picture)); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override { return new QRStyleIconEngine(m_picture); }
    QString key() const override { return QStringLiteral("QRStyleIconEngine"); }
    bool isNull() override { return availableSizes(QIcon::Normal, QIcon::Off).isEmpty(); }

private:
    // The style makes its icon anew, reading every size from its files, at each call: the
    // answers are kept, so widgets that ask at every layout and paint do not pay for it again.
    QIcon styleIcon() const;
    static QString key(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale = 1.0);

    QStyle::StandardPixmap m_picture;
    QHash<QString, QPixmap> m_drawn;      // by size, scale, mode and state
    QHash<QString, QSize> m_actualSizes;  // by size, mode and state
    QHash<QString, QList<QSize>> m_sizes; // by mode and state
};
