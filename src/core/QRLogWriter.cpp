/*
 * Runs queued jobs on one thread, ordered by due time in a multimap that schedule() fills and
 * run() empties, both under m_mutex. While a drain waits or the destructor has set m_stop, run()
 * ignores due times and takes the jobs at once, still in order. The thread ends only when m_stop
 * is set and the queue is empty.
 */
#include "QRLogWriter.h"

QRLogWriter& QRLogWriter::shared()
{
    static QRLogWriter writer;
    return writer;
}

// m_thread is declared last, so the mutex, conditions and queue exist before run() uses them.
QRLogWriter::QRLogWriter()
    : m_thread([this] { run(); })
{
}

QRLogWriter::~QRLogWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void QRLogWriter::schedule(std::function<void()> job, std::chrono::milliseconds delay)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Equal due times keep their order: a multimap inserts after its equals.
        m_jobs.emplace(Clock::now() + delay, std::move(job));
    }
    m_changed.notify_all();
}

void QRLogWriter::drain()
{
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_hurry;
    m_changed.notify_all();
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    --m_hurry;
}

void QRLogWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_jobs.empty()) {
            m_idle.notify_all();
            if (m_stop)
                return;
            m_changed.wait(lock);
            continue;
        }
        const auto first = m_jobs.begin();
        if (m_hurry == 0 && !m_stop && first->first > Clock::now()) {
            m_changed.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> job = std::move(first->second);
        m_jobs.erase(first);
        m_running = true;
        // Unlocked while the job runs, so a job may itself call schedule().
        lock.unlock();
        job();
        job = nullptr; // what it held goes outside the lock, too
        lock.lock();
        m_running = false;
    }
}
