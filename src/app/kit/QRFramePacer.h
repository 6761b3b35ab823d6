#pragma once
// Paints a top-level window at most once a frame. Qt paints a window at the first pass of the
// event loop after any change to it, so while lines and users stream in, every batch the window
// takes repaints the users table and its count: hundreds of paints a second, each a full pass
// over the visible rows and a copy to the X server. A paint asked for sooner than a frame after
// the last one waits for the rest of that frame, and whatever changed meanwhile is painted then,
// together. Nothing is dropped: the window's dirty regions stay with Qt until that paint.
// Exposures (a window uncovered or resized) are painted at once as before. Main thread only;
// belongs to the window.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

class QWidget;

class QRFramePacer : public QObject {
    Q_OBJECT
public:
    // Sixty frames a second.
    static constexpr int FrameMilliseconds = 16;

    explicit QRFramePacer(QWidget* window, int frameMilliseconds = FrameMilliseconds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QWidget* m_window;
    int m_frameMilliseconds;
    QElapsedTimer m_lastPaint;
    QBasicTimer m_deferred;
};
