#pragma once
// A small spinning progress indicator drawn inside an outline row while a connection is being set
// up. It paints nothing while stopped; while running it advances one step per frame and asks for
// a repaint through frameAdvanced(). Main thread only.

#include <QObject>
#include <QSize>
#include <QTimer>

class QPainter;
class QRect;

class QRSpinningCell : public QObject {
    Q_OBJECT
public:
    static constexpr int Steps = 12;

    explicit QRSpinningCell(QSize size, QObject* parent = nullptr);

    QSize size() const { return m_size; }
    bool isAnimating() const { return m_timer.isActive(); }
    int step() const { return m_step; }
    void startAnimation();
    void stopAnimation();
    // Draws the indicator centred in frame at the current step; nothing while stopped.
    void draw(QPainter* painter, const QRect& frame) const;

Q_SIGNALS:
    void frameAdvanced();

private:
    QSize m_size;
    QTimer m_timer;
    int m_step = 0;
};
