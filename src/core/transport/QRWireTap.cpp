#include "QRWireTap.h"

#include <QMutex>
#include <QReadWriteLock>
#include <atomic>
#include <map>

namespace {

struct Registry {
    // Calls hold the lock for reading; removal takes it for writing, so it waits for calls in
    // progress and no call starts on a removed listener.
    QReadWriteLock lock;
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
    QWriteLocker lock(&r.lock);
    const int id = r.nextID++;
    r.listeners.emplace(id, std::move(listener));
    r.count.store(int(r.listeners.size()), std::memory_order_release);
    return id;
}

void QRWireTap::removeListener(int id)
{
    Registry& r = registry();
    QWriteLocker lock(&r.lock);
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
    QReadLocker lock(&r.lock);
    for (const auto& [id, listener] : r.listeners)
        listener(line);
}
