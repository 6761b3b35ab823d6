#pragma once
// The thread that writes the log files: contexts queue their lines on their log (QRLog) and the
// blocks of lines are formatted and written here, so a busy channel's log never costs the thread
// that shows the lines a write. One thread for all logs; jobs run in the order they are due.
//
// Any thread. The writer lives until the process ends; at its end it runs what is still queued.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class QRLogWriter {
public:
    static QRLogWriter& shared();

    QRLogWriter();
    ~QRLogWriter();
    QRLogWriter(const QRLogWriter&) = delete;
    QRLogWriter& operator=(const QRLogWriter&) = delete;

    // Runs job on the writer's thread once delay has passed (zero: as soon as it is free), after
    // the jobs due before it.
    void schedule(std::function<void()> job, std::chrono::milliseconds delay = {});
    // Returns once every job scheduled before the call has run, delays cut short. On the writer's
    // own thread it returns at once.
    void drain();

private:
    using Clock = std::chrono::steady_clock;
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed; // a job came, a drain began, or the end
    std::condition_variable m_idle;    // nothing queued and nothing running
    std::multimap<Clock::time_point, std::function<void()>> m_jobs;
    int m_hurry = 0;       // drains under way: due times no longer count
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};
