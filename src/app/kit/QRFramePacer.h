#pragma once
// Paints a top-level window at most once a frame. Qt paints a window at the first pass of the
// event loop after any change to it, so while lines and users stream in, every batch the window
// takes repaints the users table and its count: hundreds of paints a second, each a full pass
// over the visible rows and a copy to the X server. A paint asked for sooner than a frame after
// the last one waits for the rest of that frame, and whatever changed meanwhile is painted then,
// together. Nothing is dropped: the window's dirty regions stay with Qt until that paint.
// Exposures (a window uncovered or resized) are painted at once as before.
//
// While lines stream in (the window calls linesArrived() as it takes them) a frame is longer,
// StreamingFrameMilliseconds, as the message view's own frame is then: the users table, the
// counts and the view are painted together at that pace instead of the table alone in between.
// Each paint waits on the X server (Qt's backing store makes a round trip before it draws again
// into the image the server may still be reading), and while it waits the connection cannot hand
// over more lines: the fewer paints a burst has, the less of it is spent waiting.
// When the lines stop (none for QuietMilliseconds), the pacer says so (linesStopped) and paints
// what it holds back at once: the last lines of a burst are shown when they came, not a long frame
// later. Main thread only; belongs to the window.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

class QWidget;

class QRFramePacer : public QObject {
    Q_OBJECT
public:
    // Sixty frames a second.
    static constexpr int FrameMilliseconds = 16;
    // Twenty-five frames a second while lines stream in.
    static constexpr int StreamingFrameMilliseconds = 40;
    // Lines count as streaming for this long after the last of them arrived.
    static constexpr int StreamingMilliseconds = 100;
    // Lines have stopped when none arrived for this long (looked at every QuietCheckMilliseconds).
    static constexpr int QuietMilliseconds = 15;
    static constexpr int QuietCheckMilliseconds = 5;

    // A streaming frame shorter than frameMilliseconds is frameMilliseconds.
    explicit QRFramePacer(QWidget* window, int frameMilliseconds = FrameMilliseconds,
                          int streamingFrameMilliseconds = StreamingFrameMilliseconds,
                          int quietMilliseconds = QuietMilliseconds);

    // Lines arrived: paints are paced by the streaming frame for StreamingMilliseconds, or until
    // the lines stop.
    void linesArrived();
    // The frame now (for tests).
    int currentFrameMilliseconds() const;

Q_SIGNALS:
    // No lines arrived for the quiet time after some did. The window draws what it still holds
    // back (a view's pending lines) in the slots; the paint held back for the frame comes right
    // after them.
    void linesStopped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Sends the update request held back for the frame.
    void paintHeldBack();

    QWidget* m_window;
    int m_frameMilliseconds;
    int m_streamingFrameMilliseconds;
    QElapsedTimer m_lastPaint;
    int m_quietMilliseconds;
    QElapsedTimer m_linesArrived;
    QBasicTimer m_deferred;
    QBasicTimer m_quiet; // looks for the lines' stop while they stream
};
