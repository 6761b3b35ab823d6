#pragma once
// The thread of one DCC context (a file transfer or a chat) and the worker object that lives on
// it. The context owns one: it starts it once, hands it work from any thread, and the worker
// itself says when it is done (workerGone, then it quits its thread); work handed over after that
// is dropped. At shutdown the context waits for the thread, then lets the worker go.
//
// Threads. start, wait and release: the context's (main) thread. post, hasWorker and the queries:
// any thread. workerGone and endWorker: the worker's thread.
//
// Hand-overs. Work reaches the worker through Qt's event queue, and the end of the thread reaches
// the context through QThread::wait and a queued signal; ThreadSanitizer sees none of them, so each
// is marked (QuorThread): what the context built before handing work over is seen by the worker,
// and what the worker wrote before its thread ended is seen by the context that then lets it go.
#include "QuorThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// The thread: once its loop has ended, what was left to delete later goes on the thread itself,
// and everything the thread did is handed over to whoever waits for it.
class QRDCCLoopThread : public QThread {
protected:
    void run() override
    {
        exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QuorThread::releaseHandOver();
    }
};

template <typename Worker>
class QRDCCThread {
public:
    QRDCCThread() = default;
    QRDCCThread(const QRDCCThread&) = delete;
    QRDCCThread& operator=(const QRDCCThread&) = delete;

    // Starts the thread named name with worker, whose first work is first. finished runs on
    // owner's thread once the thread has ended (dropped when owner is gone by then).
    void start(QObject* owner, const QString& name, std::unique_ptr<Worker> worker, std::function<void(Worker&)> first,
               std::function<void()> finished)
    {
        m_thread = std::make_unique<QRDCCLoopThread>();
        m_thread->setObjectName(name);
        m_object = std::move(worker);
        m_object->moveToThread(m_thread.get());
        {
            QMutexLocker lock(&m_mutex);
            m_worker = m_object.get();
        }
        QObject::connect(m_thread.get(), &QThread::finished, owner, [this, finished = std::move(finished)] {
            QuorThread::acquireHandOver();
            m_finished.store(true);
            if (finished)
                finished();
        }, Qt::QueuedConnection);
        m_thread->start();
        Worker* running = m_object.get();
        QMetaObject::invokeMethod(running, QuorThread::handedOver([running, first = std::move(first)] { first(*running); }),
                                  Qt::QueuedConnection);
    }

    // Runs work on the worker's thread; dropped when the worker is gone, now or by the time the
    // work would run.
    void post(std::function<void(Worker&)> work)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_worker)
            return;
        QMetaObject::invokeMethod(m_worker, QuorThread::handedOver([this, work = std::move(work)] {
            Worker* current = nullptr;
            {
                QMutexLocker inner(&m_mutex);
                current = m_worker;
            }
            if (current)
                work(*current);
        }), Qt::QueuedConnection);
    }

    // Whether the worker still takes work.
    bool hasWorker() const
    {
        QMutexLocker lock(&m_mutex);
        return m_worker != nullptr;
    }
    // The worker is done: nothing more is handed to it.
    void workerGone()
    {
        QMutexLocker lock(&m_mutex);
        m_worker = nullptr;
    }
    // The worker is done (workerGone); once the current call has returned (the socket may be its
    // caller), socket is cut from worker and deleted, and the thread quits. The worker's thread.
    template <typename Socket>
    void endWorker(Worker* worker, Socket*& socket)
    {
        workerGone();
        QMetaObject::invokeMethod(worker, QuorThread::handedOver([worker, &socket] {
            if (socket) {
                socket->disconnect(worker);
                delete socket;
                socket = nullptr;
            }
            worker->thread()->quit();
        }), Qt::QueuedConnection);
    }

    // Whether start has been called.
    bool isStarted() const { return m_thread != nullptr; }
    bool isRunning() const { return m_thread && m_thread->isRunning(); }
    // Whether the thread has ended and finished has run.
    bool isFinished() const { return m_finished.load(); }
    // Waits until the thread has ended (nothing when it never started).
    void wait()
    {
        if (m_thread) {
            m_thread->wait();
            QuorThread::acquireHandOver();
        }
    }
    // Destroys the worker once the thread has ended (at once when it never started). A thread
    // whose loop has ended no longer counts as running (isRunning) while it still finishes, and
    // the worker is not deleted under it.
    void release()
    {
        wait();
        m_object.reset();
    }

private:
    mutable QMutex m_mutex; // m_worker
    Worker* m_worker = nullptr;
    std::atomic<bool> m_finished{false};
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Worker> m_object; // destroyed before the thread
};
