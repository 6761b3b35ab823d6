#pragma once
// The check that widget work runs on the main (GUI) thread: the services that scripts call from
// any thread run it in each path where they touch a window. A call from another thread is
// written to the system log with its place and counted, so the tests that drive those services
// from worker threads can prove that none got through. Any thread may call it.
#include <atomic>
#include <functional>

class QObject;

class QRMainThreadCheck {
public:
    QRMainThreadCheck() = delete;

    // True on the application's main thread; otherwise logs where and counts a violation.
    static bool onMainThread(const char* where);
    // Runs work on owner's thread and returns once it ran: at once when called there, else handed
    // over (QuorThread::handedOver) and waited for. Once the shutdown began the main thread may
    // no longer turn its event loop, so another thread does not wait for it then: false, and
    // work did not run.
    static bool runOnThreadOf(QObject* owner, const std::function<void()>& work);
    // The violations counted since the program started (or the last reset).
    static int violations() { return s_violations.load(std::memory_order_relaxed); }
    static void resetViolations() { s_violations.store(0, std::memory_order_relaxed); }

private:
    static inline std::atomic<int> s_violations{0};
};
