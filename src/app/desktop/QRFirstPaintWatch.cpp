/*
 * Makes one deferred call after a window's first paint: whenPainted starts a self-deleting watch
 * with several timers, eventFilter adds more on expose, and the first to reach fire uses up the
 * function.
 */
#include "QRFirstPaintWatch.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

void QRFirstPaintWatch::whenPainted(QWidget* window, std::function<void()> then)
{
    auto* watch = new QRFirstPaintWatch(window, std::move(then));
    // Without a native handle there is no expose to filter, so the call is simply posted.
    if (QWindow* handle = window->windowHandle()) {
        handle->installEventFilter(watch);
        if (handle->isExposed())
            QTimer::singleShot(0, watch, [watch] { watch->fire(); });
    } else {
        QTimer::singleShot(0, watch, [watch] { watch->fire(); });
    }
    QTimer::singleShot(FirstPaintWait, watch, [watch] { watch->fire(); });
}

QRFirstPaintWatch::QRFirstPaintWatch(QObject* parent, std::function<void()> then)
    : QObject(parent), m_then(std::move(then))
{
}

bool QRFirstPaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints while it handles this event; the call comes after that.
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
        QTimer::singleShot(0, this, [this] { fire(); });
    return QObject::eventFilter(watched, event);
}

void QRFirstPaintWatch::fire()
{
    if (!m_then)
        return;
    // Emptying m_then silences the remaining timers; then() runs last because it may destroy the
    // window, and this watch with it.
    const std::function<void()> then = std::exchange(m_then, {});
    deleteLater();
    then();
}
