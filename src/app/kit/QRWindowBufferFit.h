#pragma once
// Keeps a top-level window's backing store near the size the window shows. On X11 Qt paints a
// window into a shared-memory buffer that it keeps when the window becomes smaller, until the
// window needs at most half of it: a window made a third smaller keeps every page of the larger
// buffer it had painted. Once a shown window's area falls below three quarters of the area its
// buffer was made for, the buffer is given up, and the next paint (a resize repaints the whole
// window anyway) makes it again at the window's size. Main thread only; belongs to the window.

#include <QObject>

class QWidget;

class QRWindowBufferFit : public QObject {
    Q_OBJECT
public:
    explicit QRWindowBufferFit(QWidget* window);

    // The area (in device-independent pixels) the window's buffer was last made for, 0 before
    // the window shows.
    qint64 bufferArea() const { return m_bufferArea; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    qint64 m_bufferArea = 0;
};
