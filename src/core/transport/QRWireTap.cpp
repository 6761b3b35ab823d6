#include "QRWireTap.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace {

struct Registry {
    // Calls hold the lock for reading; removal takes it for writing, so it waits for calls in
    // progress and no call starts on a removed listener. The standard library's lock, which
    // ThreadSanitizer follows (it does not see inside Qt's read-write lock).
    std::shared_mutex lock;
    std::map<int, QRWireTap::Listener> listeners;
    int nextID = 1;
    std::atomic<int> count{0};
};

Registry& registry()
{
    static Registry* const shared = new Registry; // lives for the whole run
    return *shared;
}

} // namespace

int QRWireTap::addListener(Listener listener)
{
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    const int id = r.nextID++;
    r.listeners.emplace(id, std::move(listener));
    r.count.store(int(r.listeners.size()), std::memory_order_release);
    return id;
}

void QRWireTap::removeListener(int id)
{
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    r.listeners.erase(id);
    r.count.store(int(r.listeners.size()), std::memory_order_release);
}

bool QRWireTap::isListenedTo()
{
    return registry().count.load(std::memory_order_acquire) > 0;
}

void QRWireTap::report(const Line& line)
{
    Registry& r = registry();
    std::shared_lock lock(r.lock);
    for (const auto& [id, listener] : r.listeners)
        listener(line);
}
