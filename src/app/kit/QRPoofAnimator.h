#pragma once
// The little cloud that marks an item removed by dragging it out of its table: a short animation
// in a frameless window at a screen point, with the sound "poof.wav" from the resources when it is
// there (silent otherwise). Where the platform cannot place a window at a point (Wayland) only the
// sound plays. Main thread only.

#include <QPoint>
#include <QWidget>

class QVariantAnimation;

class QRPoofAnimator : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 48;
    static constexpr int DurationMs = 300;

    // Runs the animation at point (global coordinates); the window deletes itself at the end.
    // Answers it (null where no window is shown).
    static QRPoofAnimator* runPoofAtPoint(const QPoint& point);
    static QString soundFile();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit QRPoofAnimator(const QPoint& point);

    QVariantAnimation* m_animation;
    qreal m_progress = 0;
};
