#include "QRFramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

QRFramePacer::QRFramePacer(QWidget* window, int frameMilliseconds, int streamingFrameMilliseconds,
                           int quietMilliseconds)
    : QObject(window), m_window(window), m_frameMilliseconds(frameMilliseconds),
      m_streamingFrameMilliseconds(std::max(frameMilliseconds, streamingFrameMilliseconds)),
      m_quietMilliseconds(quietMilliseconds)
{
    m_window->installEventFilter(this);
}

void QRFramePacer::linesArrived()
{
    m_linesArrived.start();
    if (!m_quiet.isActive())
        m_quiet.start(std::min(QuietCheckMilliseconds, m_quietMilliseconds), Qt::PreciseTimer, this);
}

int QRFramePacer::currentFrameMilliseconds() const
{
    const bool streaming = m_linesArrived.isValid() && m_linesArrived.elapsed() < StreamingMilliseconds;
    return streaming ? m_streamingFrameMilliseconds : m_frameMilliseconds;
}

bool QRFramePacer::eventFilter(QObject* watched, QEvent* event)
{
    // Qt asks for a window's paint with an update request to the window, and asks again only
    // once that request has been handled: the one held back stands for every change after it.
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        if (m_lastPaint.isValid()) {
            const qint64 since = m_lastPaint.elapsed();
            const int frame = currentFrameMilliseconds();
            if (since < frame) {
                if (!m_deferred.isActive())
                    m_deferred.start(int(frame - since), Qt::PreciseTimer, this);
                return true;
            }
        }
        m_deferred.stop();
        m_lastPaint.start();
    }
    return QObject::eventFilter(watched, event);
}

void QRFramePacer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_quiet.timerId()) {
        if (m_linesArrived.isValid() && m_linesArrived.elapsed() < m_quietMilliseconds)
            return;
        m_quiet.stop();
        m_linesArrived.invalidate();
        Q_EMIT linesStopped();
        // What the slots drew, and whatever waited for the frame, is painted now.
        if (m_deferred.isActive())
            paintHeldBack();
        return;
    }
    if (event->timerId() != m_deferred.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    paintHeldBack();
}

void QRFramePacer::paintHeldBack()
{
    m_deferred.stop();
    // The frame is over: the request passes whatever the clock's rounding says.
    m_lastPaint.invalidate();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
}
