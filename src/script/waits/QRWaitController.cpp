/*
 * Holds script code back by sending marker words through the connection and matching each answer
 * with the oldest queued record. A plain wait leaves its queue when its answer comes and then
 * runs; a redirected one runs at its first answer but stays queued until the end marker is
 * answered. A blocking wait uses no queue: it raises a flag, sends its marker and polls until
 * resume() or connectionDidGo() lowers the flag, or time runs out. The mutex covers the queues
 * alone, while the flags are atomics.
 */
#include "QRWaitController.h"

#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRMessage.h"
#include "QRUserParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

namespace {

const QString WaitMarker = QStringLiteral("#WAIT#");
const QString RedirectMarker = QStringLiteral("#RED#");
const QString EndRedirectMarker = QStringLiteral("#ENDRED#");
const QString SuspendMarker = QStringLiteral("#SUSPEND#");

QString lostWhileWaiting()
{
    return QCoreApplication::translate("QRWaitController", "The connection was lost while a script waited for the server.");
}

// Without an application object the answer is false, and a waiting caller then sleeps instead of
// handling events.
bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

QRWaitController::QRWaitController(IRCConnection* connection, CodeRunner runner)
    : m_connection(connection), m_runner(std::move(runner))
{
}

bool QRWaitController::sendMarker(const QString& marker)
{
    // m_gone is tested before m_connection is touched: the pointer is a plain one and must not be
    // used after connectionDidGo().
    return !m_gone.load(std::memory_order_acquire) && m_connection->isConnected()
        && m_connection->sendCommand(marker);
}

bool QRWaitController::addWait(const QRWait& wait)
{
    auto record = std::make_shared<QRWait>(wait);
    QList<std::shared_ptr<QRWait>>& queue = record->isRedirect() ? m_redirs : m_waits;
    // Queued before the marker leaves, so its answer always finds it.
    {
        QMutexLocker lock(&m_mutex);
        queue.append(record);
    }
    if (sendMarker(record->isRedirect() ? RedirectMarker : WaitMarker))
        return true;
    QMutexLocker lock(&m_mutex);
    // Compares shared pointers, not contents, so exactly this record goes even if another wait
    // with the same code is queued. The lock was free during the send, so the record need not be
    // the last one any more.
    queue.removeOne(record);
    return false;
}

void QRWaitController::runWithInterpreter(IRCConnection* connection, const QString& code, const QStringList& params)
{
    QRUserParser* parser = QRUserParser::sharedUserParser();
    QRCommand frame(code, nullptr, connection);
    if (!params.isEmpty())
        frame.setParamsList(params);
    if (!parser->parseCommand(frame) && frame.hasError())
        parser->printError(frame);
}

void QRWaitController::checkPendingWait()
{
    std::shared_ptr<QRWait> first;
    {
        QMutexLocker lock(&m_mutex);
        // Happens when the queue was reset while the answer was still on its way.
        if (m_waits.isEmpty())
            return;
        first = m_waits.takeFirst();
    }
    // The wait has already left the queue, so with the link down its code is dropped, not retried.
    // The runner is called without the lock, so it may use this controller again.
    if (!m_gone.load(std::memory_order_acquire) && m_connection->isConnected())
        m_runner(m_connection, first->stuff(), first->paramsList());
}

void QRWaitController::checkPendingRedirect()
{
    std::shared_ptr<QRWait> first;
    {
        QMutexLocker lock(&m_mutex);
        if (m_redirs.isEmpty())
            return;
        // Copied, not taken: numberOfPendingRedirects() still counts it while its code runs, and
        // the shared pointer keeps it alive if the queues are cleared meanwhile.
        first = m_redirs.first();
    }
    if (m_gone.load(std::memory_order_acquire) || !m_connection->isConnected())
        return;
    m_connection->setRedirect(first->redirect());
    m_runner(m_connection, first->stuff(), {});
    // The record stays until this marker's answer: the replies to the code's lines come first.
    sendMarker(EndRedirectMarker);
}

void QRWaitController::processNextRedirect()
{
    QMutexLocker lock(&m_mutex);
    // A reset may have emptied the queue before this answer came, and removeFirst() requires an
    // element.
    if (!m_redirs.isEmpty())
        m_redirs.removeFirst();
}

void QRWaitController::resume()
{
    // The reason is stored before the flag is lowered. A waiter that sees m_isSuspend false
    // through its acquire load therefore also sees the matching m_releasedByLoss.
    m_releasedByLoss.store(m_gone.load(std::memory_order_acquire) || !m_connection->isConnected(),
                           std::memory_order_release);
    m_isSuspend.store(false, std::memory_order_release);
}

QRWaitController::OutputWait QRWaitController::waitUntilConnectionOutputFinished(int timeoutMs)
{
    if (m_gone.load(std::memory_order_acquire))
        return OutputWait::LinkLost;
    if (m_connection->onConnectionThread()) {
        tellUser(QCoreApplication::translate("QRWaitController",
                                             "A script cannot wait for the server on the connection's own thread: "
                                             "the server's answer could never be read."));
        return OutputWait::Refused;
    }
    if (!m_connection->isConnected())
        return OutputWait::NotSent;
    // Both flags are set before the marker leaves. Raised afterwards, m_isSuspend could overwrite
    // the release of a quick answer, and the caller would sit out the whole time limit. Clearing
    // m_releasedByLoss drops what an earlier release left there.
    m_releasedByLoss.store(false, std::memory_order_release);
    m_isSuspend.store(true, std::memory_order_release);
    if (!sendMarker(SuspendMarker)) {
        // The link went after the caller began to wait, before its marker could leave.
        m_isSuspend.store(false, std::memory_order_release);
        tellUser(lostWhileWaiting());
        return OutputWait::LinkLost;
    }
    const bool mainThread = onMainThread();
    QElapsedTimer clock;
    clock.start();
    // Off the main thread a release is noticed up to one round late; 30000 ms in rounds of 50 ms
    // makes at most about 600 rounds.
    while (m_isSuspend.load(std::memory_order_acquire) && clock.elapsed() < timeoutMs) {
        // The main thread keeps handling its events: it must never stop for a connection.
        if (mainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, SuspendRoundMs);
        else
            QThread::msleep(SuspendRoundMs);
    }
    // The exchange settles a race between the answer and the deadline: true means nobody released
    // the caller, so it timed out; false means a release came, even if only after the loop had
    // ended.
    if (m_isSuspend.exchange(false, std::memory_order_acq_rel)) {
        tellUser(QCoreApplication::translate("QRWaitController", "The server did not answer within %1 seconds; the "
                                                                 "script goes on without waiting.")
                     .arg(timeoutMs / 1000));
        return OutputWait::TimedOut;
    }
    // Tested before anything is said, as there is no connection left to show a line in.
    if (m_gone.load(std::memory_order_acquire))
        return OutputWait::LinkLost;
    if (m_releasedByLoss.load(std::memory_order_acquire)) {
        tellUser(lostWhileWaiting());
        return OutputWait::LinkLost;
    }
    return OutputWait::Finished;
}

bool QRWaitController::isWaiting() const { return numberOfPendingWaits() > 0; }

int QRWaitController::numberOfPendingWaits() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_waits.size());
}

int QRWaitController::numberOfPendingRedirects() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_redirs.size());
}

void QRWaitController::removeAndResetAllPendings()
{
    {
        QMutexLocker lock(&m_mutex);
        m_waits.clear();
        m_redirs.clear();
    }
    // Called after the lock is released; it needs only the atomics. With the link still up, a
    // blocked caller released here gets Finished, as resume() records no loss.
    resume();
}

void QRWaitController::connectionDidGo()
{
    // Set first, so that a caller woken by the last store finds m_gone true and returns LinkLost
    // without touching the connection.
    m_gone.store(true, std::memory_order_release);
    {
        QMutexLocker lock(&m_mutex);
        m_waits.clear();
        m_redirs.clear();
    }
    m_releasedByLoss.store(true, std::memory_order_release);
    m_isSuspend.store(false, std::memory_order_release);
}

void QRWaitController::tellUser(const QString& text)
{
    if (!m_gone.load(std::memory_order_acquire))
        m_connection->postMessage(text, QString(), QRMessage::Client, m_connection, false);
}
