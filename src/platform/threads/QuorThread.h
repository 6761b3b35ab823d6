#pragma once
// Which thread is the main thread, and work handed from one thread to another through Qt's event
// loop. The first thread recorded stays the main thread.

#include <functional>
#include <type_traits>
#include <utility>

class QObject;
class QThread;

namespace QuorThread {
// Records the calling thread as the main thread. The first call wins; a later call from another
// thread is logged and ignored, so inMainThread() never changes its answer during a run.
void setMainThread();
// The recorded main thread (the application's thread when a QCoreApplication exists and nothing
// was recorded yet; otherwise the calling thread is recorded first).
QThread* mainThread();
bool inMainThread();

// Qt's event queue hands work between threads under locks that ThreadSanitizer cannot see, so
// to it everything a poster built looks unsynchronised with the thread that reads it. A poster
// releases after it built what it posts and the receiving thread acquires before it reads it:
// one atomic operation each, which makes the hand-over visible.
void releaseHandOver();
void acquireHandOver();

// A callable to run on another thread (QMetaObject::invokeMethod, QTimer::singleShot with a
// context object there). It releases the hand-over once it sits in Qt's slot object, after its
// own captures, and acquires it before it runs; after the work it releases again, so a poster
// that waited (Qt::BlockingQueuedConnection) and then calls acquireHandOver() sees its results.
template <class F>
class HandedOver {
public:
    explicit HandedOver(F work) : m_work(std::move(work)) {}
    void operator()()
    {
        acquireHandOver();
        m_work();
        releaseHandOver();
    }

private:
    // The last member: it is moved after the work, so its release follows every write of a move;
    // destroyed first, so whichever thread frees Qt's slot object (the poster may, when the work
    // ran before it let go of its reference) has acquired before the memory is freed.
    struct Token {
        Token() = default;
        Token(Token&&) noexcept { releaseHandOver(); }
        Token(const Token&) { releaseHandOver(); }
        Token& operator=(const Token&) = delete;
        ~Token() { acquireHandOver(); }
    };
    F m_work;
    Token m_token;
};

template <class F>
HandedOver<std::decay_t<F>> handedOver(F&& work)
{
    return HandedOver<std::decay_t<F>>(std::forward<F>(work));
}

// Runs work on context's thread and waits until it has run (at once on that thread itself); what
// it wrote is seen by the caller. Unlike Qt::BlockingQueuedConnection, whose thread still reads the
// waiting caller's stack after the work (its return slot), so that the caller's next use of that
// stack looks to ThreadSanitizer like a race, the wait is the standard library's, which it follows.
void runAndWait(QObject* context, const std::function<void()>& work);
}
