#include "NotificationCenter.h"

#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QThread>
#include <QVarLengthArray>
#include <algorithm>
#include <condition_variable>
#include <mutex>

struct NotificationCenter::Registration {
    Registration(const QObject* observer, const QString& name, const QObject* filter,
                 Handler handler)
        : observer(observer)
        , observerAlive(const_cast<QObject*>(observer))
        , name(name)
        , filter(filter)
        , filterAlive(const_cast<QObject*>(filter))
        , handler(std::move(handler))
    {
    }

    const QObject* observer;         // the key for removal; compared, never dereferenced
    QPointer<QObject> observerAlive; // tells whether the observer still exists
    QString name;
    const QObject* filter;
    QPointer<QObject> filterAlive;
    Handler handler;
    quint64 order = 0; // registration order
    std::atomic<bool> active{true};

    bool alive() const
    {
        return active.load(std::memory_order_acquire) && (!observer || !observerAlive.isNull());
    }
};

// What a waiting poster and the delivering thread share. It outlives whichever side gives up
// first, so neither touches freed memory.
struct NotificationCenter::Waiter {
    enum State { Pending, Delivering, Delivered, Dropped, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = Pending;

    // The delivering thread takes the notification unless the poster gave up on it.
    bool claim()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != Pending)
            return false;
        state = Delivering;
        return true;
    }

    void finish(State final)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state != Pending && state != Delivering)
                return;
            state = final;
        }
        changed.notify_all();
    }
};

namespace {

// Qt's event queue locks in code the thread sanitizer cannot see. Every poster releases this
// counter after building its event and the receiving thread acquires it before reading one, so
// the hand-over is visible to the sanitizer too (a global, since an event can outlive the centre
// it was posted to). On x86 the acquire costs nothing.
std::atomic<quint64> g_handOver{0};

void releaseHandOver()
{
    g_handOver.fetch_add(1, std::memory_order_release);
}

void acquireHandOver()
{
    (void)g_handOver.load(std::memory_order_acquire);
}

// Counts one delivery made on a centre's thread. Only that thread counts: a plain store does,
// without a locked add.
void countDelivery(std::atomic<quint64>& deliveries)
{
    deliveries.store(deliveries.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

} // namespace

// The one allocation of an asynchronous post: the notification travels inside the event.
class NotificationCenter::DeliveryEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    DeliveryEvent(Notification&& notification, std::shared_ptr<Waiter> waiter)
        : QEvent(eventType())
        , m_notification(std::move(notification))
        , m_hadObject(!m_notification.object.isNull())
        , m_waiter(std::move(waiter))
    {
    }

    ~DeliveryEvent() override
    {
        // Removed from the queue without delivery (the centre went away): release the poster.
        acquireHandOver();
        if (m_waiter)
            m_waiter->finish(Waiter::Dropped);
    }

    const Notification& notification() const { return m_notification; }
    // A notification that named an object which has been destroyed since must not be delivered.
    bool objectGone() const { return m_hadObject && m_notification.object.isNull(); }
    Waiter* waiter() const { return m_waiter.get(); }

private:
    Notification m_notification;
    bool m_hadObject;
    std::shared_ptr<Waiter> m_waiter;
};

// The batched notifications on their way to the centre's thread, and the posters waiting for
// them to drain.
struct NotificationCenter::Backlog {
    std::atomic<qint64> count{0};
    std::mutex mutex;
    std::condition_variable drained;
    // Calls waiting for the count to fall to half the limit, by receiver (under mutex: a
    // receiver cancels under it before it goes, so a call is never posted to a destroyed one).
    std::vector<std::pair<QObject*, std::function<void()>>> drainCalls;

    void add(qint64 n) { count.fetch_add(n, std::memory_order_relaxed); }
    void remove(qint64 n)
    {
        const qint64 before = count.fetch_sub(n, std::memory_order_acq_rel);
        // Posters wait for the count to fall to half the limit: wake them as it crosses it.
        if (before > BacklogLimit / 2 && before - n <= BacklogLimit / 2) {
            std::lock_guard<std::mutex> lock(mutex);
            drained.notify_all();
            for (auto& [receiver, call] : drainCalls)
                QMetaObject::invokeMethod(receiver, QuorThread::handedOver(std::move(call)), Qt::QueuedConnection);
            drainCalls.clear();
        }
    }
    void callWhenDrained(QObject* receiver, std::function<void()> call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(drainCalls, [receiver](const auto& entry) { return entry.first == receiver; });
        // Checked under the lock that remove() takes once it crossed half: no crossing is missed.
        if (count.load(std::memory_order_acquire) <= BacklogLimit / 2)
            QMetaObject::invokeMethod(receiver, QuorThread::handedOver(std::move(call)), Qt::QueuedConnection);
        else
            drainCalls.emplace_back(receiver, std::move(call));
    }
    void cancel(QObject* receiver)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(drainCalls, [receiver](const auto& entry) { return entry.first == receiver; });
    }
    void waitWhileFull(const std::atomic<bool>& shuttingDown)
    {
        if (count.load(std::memory_order_acquire) <= BacklogLimit)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        drained.wait_for(lock, BacklogWait, [&] {
            return count.load(std::memory_order_acquire) <= BacklogLimit / 2
                || shuttingDown.load(std::memory_order_acquire);
        });
    }
};

// Delivered batches on their way back to the thread that posted them. The memory of a batch (its
// items, their payloads, the texts they carry) was allocated on that thread: freeing it there, in
// one go when the thread starts its next batch, keeps the allocator's arenas from being handed
// across threads line by line (where each free from the main thread contended for the poster's
// arena lock), and the vector's block is reused for the next batch.
struct NotificationCenter::Returns {
    // More delivered batches than this waiting for their poster are freed where they were
    // delivered: a poster that went quiet does not keep what it posted.
    static constexpr std::size_t MaxWaiting = 8;
    std::mutex mutex;
    std::vector<std::vector<NotificationCenter::BatchItem>> batches;
    bool open = true; // false once the posting thread ended
};

// Notifications posted without waiting inside a BatchScope, travelling together in one event.
class NotificationCenter::BatchEvent : public QEvent {
public:
    using Item = BatchItem;

    static QEvent::Type eventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    BatchEvent(std::vector<Item>&& items, std::vector<QPointer<QObject>>&& guards, std::shared_ptr<Backlog> backlog,
               std::shared_ptr<Returns> returns)
        : QEvent(eventType())
        , m_items(std::move(items))
        , m_guards(std::move(guards))
        , m_backlog(std::move(backlog))
        , m_returns(std::move(returns))
        , m_counted(qint64(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.weighs(); })))
    {
        m_backlog->add(m_counted);
    }
    ~BatchEvent() override
    {
        acquireHandOver();
        // Removed from the queue without delivery (the centre went away).
        if (m_counted > 0)
            m_backlog->remove(m_counted);
        // Back to the poster, which frees it (or reuses it) with its next batch.
        if (m_returns) {
            std::lock_guard<std::mutex> lock(m_returns->mutex);
            if (m_returns->open && m_returns->batches.size() < Returns::MaxWaiting)
                m_returns->batches.push_back(std::move(m_items));
        }
    }

    std::vector<Item>& items() { return m_items; }
    // The guard of an item posted with a plain object pointer (item.guard > 0).
    QPointer<QObject>& guard(const Item& item) { return m_guards[item.guard - 1]; }
    // One more item was taken for delivery. The backlog's count is shared with the posters, which
    // read it for every line they receive: it is lowered TakenAhead items at a time, as the first
    // of them is taken, so that the count's cache line moves between the threads once for that
    // many lines instead of for each. A handler that runs a nested event loop leaves fewer than
    // TakenAhead of its batch's waiting items uncounted.
    void taken(const Item& item)
    {
        if (!item.weighs())
            return;
        if (m_takenAhead == 0) {
            m_takenAhead = std::min(TakenAhead, m_counted);
            m_counted -= m_takenAhead;
            m_backlog->remove(m_takenAhead);
        }
        --m_takenAhead;
    }

private:
    static constexpr qint64 TakenAhead = 64;
    std::vector<Item> m_items;
    std::vector<QPointer<QObject>> m_guards;
    std::shared_ptr<Backlog> m_backlog;
    std::shared_ptr<Returns> m_returns;
    qint64 m_counted;        // weighing items still counted in the backlog
    qint64 m_takenAhead = 0; // items no longer counted there that are still to be taken
};

namespace {

// Asks for the record of the item two places after at and for the texts of the one after it (by
// then the record has come): the items of a batch taken or freed one after another.
template <class Items>
void prefetchAhead(const Items& items, std::size_t at)
{
    if (at + 2 < items.size())
        items[at + 2].notification.payload.prefetch(0);
    if (at + 1 < items.size())
        items[at + 1].notification.payload.prefetch(1);
}

} // namespace

// What one thread collected inside its open BatchScopes, and for which centre.
struct NotificationCenter::PendingBatch {
    int depth = 0;
    int holdOffDepth = 0; // open HoldOffScopes: hand-overs never wait
    NotificationCenter* center = nullptr;
    std::vector<BatchEvent::Item> items;
    // The guards of the objects of the items added with a plain pointer, the last one for lastGuarded.
    std::vector<QPointer<QObject>> guards;
    QObject* lastGuarded = nullptr;
    std::shared_ptr<Returns> returns; // this thread's delivered batches, made at its first batch
    // A delivered batch whose items are freed a few at each post (freeSome), and how many of them
    // are freed already. Freed in step with the posts, a record and its text go back to the
    // allocator's per-thread cache right before the next line asks for blocks of their sizes,
    // instead of hundreds at once, most of them past that cache, into the shared bins.
    std::vector<BatchItem> draining;
    std::size_t drained = 0;
    std::vector<BatchItem> spare; // a freed block, reused for the next batch

    ~PendingBatch()
    {
        if (!returns)
            return;
        std::vector<std::vector<BatchItem>> waiting;
        {
            std::lock_guard<std::mutex> lock(returns->mutex);
            returns->open = false;
            waiting.swap(returns->batches);
        }
    }

    // Frees what the items of the draining batch hold, up to count items.
    void freeSome(std::size_t count)
    {
        const std::size_t end = std::min(draining.size(), drained + count);
        for (; drained < end; ++drained) {
            // Freed one a post, what the next items let go of is asked for a post or two ahead:
            // the records of a batch delivered a while ago, and the texts they share with
            // members of a large channel, are no longer in the cache.
            prefetchAhead(draining, drained);
            Notification& notification = draining[drained].notification;
            notification.payload.reset();
            notification.object.clear();
        }
    }

    // Finishes the draining batch: what its items still hold is freed, and its block kept for reuse.
    void finishDraining()
    {
        freeSome(draining.size());
        draining.clear();
        if (spare.capacity() < draining.capacity())
            spare.swap(draining);
        draining = {};
        drained = 0;
    }

    // Takes what came back delivered (the newest batch is freed in step with the posts, older ones
    // at once) and starts the next batch, in a returned block when there is one.
    void startBatch()
    {
        if (!returns)
            returns = std::make_shared<Returns>();
        std::vector<std::vector<BatchItem>> delivered;
        {
            std::lock_guard<std::mutex> lock(returns->mutex);
            delivered.swap(returns->batches);
        }
        for (std::vector<BatchItem>& block : delivered) {
            finishDraining();
            draining.swap(block);
        }
        if (items.capacity() < IdleBatch && spare.capacity() >= IdleBatch)
            items.swap(spare);
        if (items.capacity() < IdleBatch)
            items.reserve(IdleBatch);
    }

    // Handed over at MaxBatch items while earlier ones wait for the main thread, else at IdleBatch.
    bool isFull() const
    {
        const std::size_t size = items.size();
        return size >= MaxBatch && (size >= IdleBatch || center->backlog() > 0);
    }

    // Adds one notification and frees one delivered item: as many blocks go back to the cache as
    // the line took from it. What a batch still holds when the next one comes back is freed then.
    void add(Notification&& notification)
    {
        const bool hadObject = !notification.object.isNull();
        items.push_back({std::move(notification), hadObject, 0});
        freeSome(1);
    }

    // Adds a notification made in place, for object (may be null) without an object of its own:
    // the item names a guard of the batch, the last one again while the object is the same.
    void add(const QString& name, QObject* object, const QVariantMap& userInfo, NotificationPayload&& payload)
    {
        quint32 guard = 0;
        if (object) {
            // A guard that went null was for an object destroyed since: one at its address now is another.
            if (object != lastGuarded || guards.empty() || guards.back().data() != object) {
                guards.emplace_back(object);
                lastGuarded = object;
            }
            guard = quint32(guards.size());
        }
        BatchItem& item = items.emplace_back();
        item.notification.name = name;
        if (!userInfo.isEmpty())
            item.notification.userInfo = userInfo;
        item.notification.payload = std::move(payload);
        item.hadObject = object != nullptr;
        item.guard = guard;
        freeSome(1);
    }
};

NotificationCenter::PendingBatch& NotificationCenter::pendingBatch()
{
    // libquor is loaded with the program, never opened later: its thread's batch sits in the
    // thread's static block, reached without a call to find the library's thread data.
    [[gnu::tls_model("initial-exec")]] thread_local PendingBatch batch;
    return batch;
}

void NotificationCenter::handOverBatch(PendingBatch& batch)
{
    if (batch.items.empty())
        return;
    NotificationCenter* center = batch.center;
    auto* event = new BatchEvent(std::move(batch.items), std::move(batch.guards), center->m_backlog, batch.returns);
    batch.items = {};
    batch.guards = {};
    batch.lastGuarded = nullptr;
    batch.center = nullptr;
    releaseHandOver();
    QCoreApplication::postEvent(center, event);
    // Batches come from threads other than the centre's: a poster far ahead waits for it, unless
    // it holds back its input itself.
    if (batch.holdOffDepth == 0 && QThread::currentThread() != center->thread())
        center->m_backlog->waitWhileFull(center->m_shuttingDown);
}

qint64 NotificationCenter::backlog() const
{
    return m_backlog->count.load(std::memory_order_acquire);
}

bool NotificationCenter::isBacklogFull() const
{
    return backlog() > BacklogLimit;
}

NotificationCenter::HoldOffScope::HoldOffScope()
{
    ++pendingBatch().holdOffDepth;
}

NotificationCenter::HoldOffScope::~HoldOffScope()
{
    --pendingBatch().holdOffDepth;
}

void NotificationCenter::callWhenBacklogDrained(QObject* receiver, std::function<void()> call)
{
    if (receiver && call)
        m_backlog->callWhenDrained(receiver, std::move(call));
}

void NotificationCenter::cancelBacklogDrained(QObject* receiver)
{
    m_backlog->cancel(receiver);
}

NotificationCenter::BatchScope::BatchScope()
{
    ++pendingBatch().depth;
}

NotificationCenter::BatchScope::~BatchScope()
{
    PendingBatch& batch = pendingBatch();
    if (--batch.depth == 0)
        handOverBatch(batch);
}

NotificationCenter* NotificationCenter::defaultCenter()
{
    // Never destroyed: posts may still arrive from threads that outlive the application object.
    static NotificationCenter* const center = [] {
        auto* created = new NotificationCenter;
        QThread* main = QuorThread::mainThread();
        if (created->thread() != main)
            created->moveToThread(main);
        return created;
    }();
    return center;
}

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
    , m_backlog(std::make_shared<Backlog>())
{
    hookApplication();
}

NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::hookApplication()
{
    if (m_hookedApp.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_hookMutex);
    if (m_hookedApp.load(std::memory_order_relaxed))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto begin = [this] { m_shuttingDown.store(true, std::memory_order_release); };
    connect(app, &QCoreApplication::aboutToQuit, this, begin, Qt::DirectConnection);
    connect(app, &QObject::destroyed, this, begin, Qt::DirectConnection);
    m_hookedApp.store(app, std::memory_order_release);
}

void NotificationCenter::setShuttingDown(bool shuttingDown)
{
    m_shuttingDown.store(shuttingDown, std::memory_order_release);
    if (!shuttingDown)
        m_stalledAt.store(~quint64(0), std::memory_order_relaxed);
}

bool NotificationCenter::isShuttingDown() const
{
    return m_shuttingDown.load(std::memory_order_acquire);
}

void NotificationCenter::setShutdownWait(std::chrono::milliseconds wait)
{
    m_shutdownWaitMs.store(int(wait.count()), std::memory_order_relaxed);
}

std::chrono::milliseconds NotificationCenter::shutdownWait() const
{
    return std::chrono::milliseconds(m_shutdownWaitMs.load(std::memory_order_relaxed));
}

void NotificationCenter::addObserver(const QObject* observer, const QString& name,
                                     const QObject* objectFilter, Handler handler)
{
    if (!handler)
        return;
    auto registration =
        std::make_shared<Registration>(observer, name, objectFilter, std::move(handler));
    QMutexLocker lock(&m_mutex);
    // Registrations of observers that went away without removing themselves are pruned here,
    // each time their number has doubled since the last pruning: adding stays O(1) on average
    // even while thousands of channels register theirs at once.
    if (m_count >= m_pruneAt) {
        for (auto it = m_byObserver.begin(); it != m_byObserver.end();) {
            std::erase_if(it->second, [this](const std::shared_ptr<Registration>& r) {
                if (!r->observer || !r->observerAlive.isNull())
                    return false;
                unlink(*r);
                return true;
            });
            it = it->second.empty() ? m_byObserver.erase(it) : std::next(it);
        }
        m_pruneAt = std::max<std::size_t>(64, 2 * m_count);
    }
    registration->order = m_nextOrder++;
    m_generation.fetch_add(1, std::memory_order_release);
    NameIndex& index = m_byName[name];
    if (objectFilter)
        index.byFilter[objectFilter].push_back(registration);
    else
        index.anyObject.push_back(registration);
    m_byObserver[observer].push_back(std::move(registration));
    ++m_count;
}

void NotificationCenter::unlink(const Registration& registration)
{
    const auto named = m_byName.find(registration.name);
    if (named == m_byName.end())
        return;
    const auto remove = [&registration](Registrations& list) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const std::shared_ptr<Registration>& r) { return r.get() == &registration; });
        if (it != list.end())
            list.erase(it);
    };
    if (registration.filter) {
        const auto filtered = named->byFilter.find(registration.filter);
        if (filtered != named->byFilter.end()) {
            remove(*filtered);
            if (filtered->empty())
                named->byFilter.erase(filtered);
        }
    } else {
        remove(named->anyObject);
    }
    if (named->anyObject.empty() && named->byFilter.isEmpty())
        m_byName.erase(named);
    --m_count;
}

void NotificationCenter::removeObserver(const QObject* observer)
{
    if (!observer)
        return;
    QMutexLocker lock(&m_mutex);
    const auto found = m_byObserver.find(observer);
    if (found == m_byObserver.end())
        return;
    for (const std::shared_ptr<Registration>& r : found->second) {
        r->active.store(false, std::memory_order_release);
        unlink(*r);
    }
    m_byObserver.erase(found);
    m_generation.fetch_add(1, std::memory_order_release);
}

void NotificationCenter::removeObserver(const QObject* observer, const QString& name,
                                        const QObject* objectFilter)
{
    if (!observer)
        return;
    QMutexLocker lock(&m_mutex);
    const auto found = m_byObserver.find(observer);
    if (found == m_byObserver.end())
        return;
    std::erase_if(found->second, [&](const std::shared_ptr<Registration>& r) {
        if ((!name.isEmpty() && r->name != name) || (objectFilter && r->filter != objectFilter))
            return false;
        r->active.store(false, std::memory_order_release);
        unlink(*r);
        return true;
    });
    if (found->second.empty())
        m_byObserver.erase(found);
    m_generation.fetch_add(1, std::memory_order_release);
}

bool NotificationCenter::matches(const Registration& r, const Notification& n)
{
    if (!r.name.isEmpty() && r.name != n.name)
        return false;
    if (!r.filter)
        return true;
    // A destroyed filter object matches nothing, not even a new object at its old address.
    QObject* filter = r.filterAlive.data();
    return filter && filter == n.object.data();
}

// Sixteen matching observers fit without a heap allocation.
class NotificationCenter::Targets : public QVarLengthArray<std::shared_ptr<Registration>, 16> {
};

quint64 NotificationCenter::collectTargets(const Notification& notification, Targets& targets) const
{
    targets.clear();
    QMutexLocker lock(&m_mutex);
    // At most four lists hold the matching registrations: for this name and for every name,
    // each for any object and for this object.
    const QObject* object = notification.object.data();
    int lists = 0;
    const auto take = [&](const Registrations& list) {
        if (list.empty())
            return;
        ++lists;
        for (const std::shared_ptr<Registration>& r : list) {
            if (matches(*r, notification))
                targets.append(r);
        }
    };
    for (const QString& key : {notification.name, QString()}) {
        const auto named = m_byName.constFind(key);
        if (named == m_byName.cend())
            continue;
        take(named->anyObject);
        if (object) {
            const auto filtered = named->byFilter.constFind(object);
            if (filtered != named->byFilter.cend())
                take(*filtered);
        }
    }
    if (lists > 1)
        std::sort(targets.begin(), targets.end(),
                  [](const std::shared_ptr<Registration>& a, const std::shared_ptr<Registration>& b) {
                      return a->order < b->order;
                  });
    return m_generation.load(std::memory_order_acquire);
}

void NotificationCenter::call(const Targets& targets, const Notification& notification)
{
    for (const std::shared_ptr<Registration>& r : targets) {
        // An earlier handler may have removed this one (or destroyed its observer or filter).
        if (r->alive() && (!r->filter || !r->filterAlive.isNull()))
            r->handler(notification);
    }
}

void NotificationCenter::post(const Notification& notification)
{
    if (notification.name.isEmpty())
        return;
    // Handlers run outside the lock: they may post, add or remove observers.
    Targets targets;
    collectTargets(notification, targets);
    call(targets, notification);
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo,
                              NotificationPayload payload)
{
    post(Notification{name, object, userInfo, std::move(payload)});
}

void NotificationCenter::postOnMainThread(const QString& name, QObject* object,
                                          const QVariantMap& userInfo, bool wait,
                                          NotificationPayload payload)
{
    // The next notification of a batch this thread is filling for this centre: the batch guards
    // its object, once for a run of notifications for the same object.
    PendingBatch& batch = pendingBatch();
    if (!wait && batch.center == this && !batch.items.empty() && !name.isEmpty()) {
        batch.add(name, object, userInfo, std::move(payload));
        if (batch.isFull())
            handOverBatch(batch);
        return;
    }
    postOnMainThread(Notification{name, object, userInfo, std::move(payload)}, wait);
}

void NotificationCenter::postOnMainThread(Notification notification, bool wait)
{
    if (notification.name.isEmpty())
        return;
    PendingBatch& batch = pendingBatch();
    // A batch this thread is filling for this centre was begun off the centre's thread, with the
    // application hooked: the next line joins it without asking again.
    if (!wait && batch.center == this && !batch.items.empty()) {
        batch.add(std::move(notification));
        if (batch.isFull())
            handOverBatch(batch);
        return;
    }
    if (QThread::currentThread() == thread()) {
        post(notification);
        return;
    }
    hookApplication();
    // What this thread collected was posted before this notification: it goes first.
    if (!batch.items.empty() && (wait || batch.center != this))
        handOverBatch(batch);
    if (!wait && batch.depth > 0) {
        batch.center = this;
        // A batch takes its full size at once: growing it step by step moved every item several
        // times per batch, and each larger block made the allocator sweep its small free chunks.
        if (batch.items.empty())
            batch.startBatch();
        batch.add(std::move(notification));
        if (batch.isFull())
            handOverBatch(batch);
        return;
    }
    if (!wait) {
        auto* event = new DeliveryEvent(std::move(notification), nullptr);
        releaseHandOver();
        QCoreApplication::postEvent(this, event);
        return;
    }
    const QString name = notification.name;
    auto waiter = std::make_shared<Waiter>();
    auto* event = new DeliveryEvent(std::move(notification), waiter);
    releaseHandOver();
    QCoreApplication::postEvent(this, event);
    waitForDelivery(*waiter, name);
}

void NotificationCenter::waitForDelivery(Waiter& waiter, const QString& name)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::milliseconds(50);
    QThread* target = thread();
    quint64 seen = m_deliveries.load(std::memory_order_acquire);
    Clock::time_point lastProgress{};
    bool watching = false; // watching the centre's thread for progress since shutdown began

    std::unique_lock<std::mutex> lock(waiter.mutex);
    while (waiter.state == Waiter::Pending || waiter.state == Waiter::Delivering) {
        // Once the main thread has taken the notification, delivery is under way: wait it out.
        if (waiter.state == Waiter::Pending) {
            bool giveUp = target->isFinished();
            // Without an application object no thread can run an event loop.
            hookApplication();
            const bool noApp = !m_hookedApp.load(std::memory_order_acquire);
            if (!giveUp && (isShuttingDown() || noApp)) {
                const quint64 now = m_deliveries.load(std::memory_order_acquire);
                if (!watching || now != seen) {
                    watching = true;
                    seen = now;
                    lastProgress = Clock::now();
                }
                giveUp = m_stalledAt.load(std::memory_order_acquire) == now
                    || Clock::now() - lastProgress >= shutdownWait();
                if (giveUp)
                    m_stalledAt.store(now, std::memory_order_release);
            }
            if (giveUp) {
                waiter.state = Waiter::Abandoned;
                lock.unlock();
                SysLog::log(QStringLiteral("Dropped the notification \"%1\": the main thread no "
                                           "longer delivers notifications while shutting down")
                                .arg(name));
                return;
            }
        }
        waiter.changed.wait_for(lock, kSlice);
    }
}

bool NotificationCenter::event(QEvent* event)
{
    acquireHandOver();
    if (event->type() == BatchEvent::eventType()) {
        deliver(*static_cast<BatchEvent*>(event));
        return true;
    }
    if (event->type() != DeliveryEvent::eventType())
        return QObject::event(event);
    deliver(*static_cast<DeliveryEvent*>(event));
    return true;
}

void NotificationCenter::deliver(BatchEvent& event)
{
    // A batch is mostly a run of one notification for one object (the lines of one channel): its
    // observers are looked up once for the run, and again when the name or the object changes or
    // a registration was added or removed meanwhile (by a handler of this batch or on another
    // thread), so that each notification goes to the observers a post of its own would find.
    Targets targets;
    const QString* runName = nullptr;
    const QObject* runObject = nullptr;
    quint64 runGeneration = 0;
    std::vector<BatchEvent::Item>& items = event.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // What the next items' handlers read first (their records, and the texts those share
        // with the members of a large channel) is asked for an item or two ahead, as freeing
        // them does on the posting thread.
        prefetchAhead(items, i);
        BatchEvent::Item& item = items[i];
        countDelivery(m_deliveries);
        // Counted as each is taken (the backlog lowered a step ahead): a handler that runs a
        // nested event loop lets the rest wait.
        event.taken(item);
        Notification& notification = item.notification;
        // An item for a guarded object holds the batch's guard while it is delivered, so its
        // handlers see its object as usual; the guard goes back to the batch after.
        QPointer<QObject>* guard = item.guard ? &event.guard(item) : nullptr;
        const QObject* object = guard ? guard->data() : notification.object.data();
        // Each notification is dropped on its own when its object went away before delivery.
        if ((item.hadObject && !object) || notification.name.isEmpty())
            continue;
        if (guard)
            notification.object.swap(*guard);
        const auto giveBack = qScopeGuard([&] {
            if (guard)
                notification.object.swap(*guard);
        });
        if (!runName || object != runObject || runGeneration != m_generation.load(std::memory_order_acquire)
            || (runName->constData() != notification.name.constData() && *runName != notification.name)) {
            runGeneration = collectTargets(notification, targets);
            runName = &notification.name;
            runObject = object;
        }
        call(targets, notification);
    }
}

void NotificationCenter::deliver(DeliveryEvent& event)
{
    countDelivery(m_deliveries);
    Waiter* waiter = event.waiter();
    // A poster that gave up has already logged the notification as dropped.
    if (waiter && !waiter->claim())
        return;
    const bool gone = event.objectGone();
    if (!gone)
        post(event.notification());
    if (waiter)
        waiter->finish(gone ? Waiter::Dropped : Waiter::Delivered);
}
