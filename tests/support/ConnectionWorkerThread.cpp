/*
 * Moves a worker to its own thread before attaching it and starting the thread, then ends that
 * thread by queueing finish() on it and waiting, once however often stop() is called.
 */
#include "ConnectionWorkerThread.h"

#include "IRCConnection.h"
#include "IRCConnectionWorker.h"

ConnectionWorkerThread::ConnectionWorkerThread(IRCConnection& connection)
    : m_connection(connection)
    , m_worker(new IRCConnectionWorker(&connection))
{
    m_worker->moveToThread(&m_thread);
    m_connection.attachWorker(m_worker);
    m_thread.start();
}

ConnectionWorkerThread::~ConnectionWorkerThread()
{
    stop();
}

void ConnectionWorkerThread::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    IRCConnectionWorker* worker = m_worker;
    m_connection.performOnConnectionThread([worker] { worker->finish(); });
    m_thread.wait();
}
