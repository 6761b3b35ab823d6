#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const qint64 askedAt = waited.nsecsElapsed();
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // Asked again after a pause of twice what the asking cost, and of a twentieth of the time
        // waited so far, within 2 to 50 ms. A question to the program (its widgets through the
        // probe) keeps the program and this process busy while it is answered: asked back to back
        // it kept both at a core's work, and on a loaded machine slowed what was waited for.
        const qint64 cost = (waited.nsecsElapsed() - askedAt) / 1000000;
        const qint64 pause = std::clamp<qint64>(std::max(2 * cost, waited.elapsed() / 20), 2, 50);
        const QDeadlineTimer pauseEnd(std::min<qint64>(pause, std::max<qint64>(deadline.remainingTime(), 0)));
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        } while (!pauseEnd.hasExpired());
    }
}
