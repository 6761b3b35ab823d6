#pragma once
// Running a piece of a test on a thread with a small stack, as a connection thread's may be. Called
// from the test's thread, which it blocks until the work is done.
#include <functional>
#include <pthread.h>

// Runs work on a thread of its own with a 1 MiB stack and joins it (pthread, so the sanitizers see
// the hand-over). ThreadSanitizer keeps its own thread state in that stack's TLS block, which
// leaves little of it to the work. False when the thread could not be started or joined.
inline bool runOnSmallStack(std::function<void()> work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, run, &work) == 0;
    pthread_attr_destroy(&attr);
    return started && pthread_join(thread, nullptr) == 0;
}
