#pragma once
// Named notifications with an object filter, a user-info dictionary and an optional typed payload,
// delivered synchronously on the posting thread, or handed to the main thread (waiting or not).

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

class QCoreApplication;

// What a value held by a notification's payload through a std::shared_ptr lets go of when the
// last copy goes (the blocks it points to), asked of the processor ahead: nothing, unless the
// value's type has an overload of its own (found by argument-dependent lookup).
template <class T>
void prefetchHeld(const T&)
{
}

// The typed value a notification carries (a display line's std::shared_ptr<const QRMessage>), or
// nothing. A value of up to two pointers that moves without throwing is held inside, with no
// allocation of its own; a larger one is held on the heap. Read it back as its own type.
class NotificationPayload {
public:
    NotificationPayload() = default;
    template <class T, class V = std::decay_t<T>,
              class = std::enable_if_t<!std::is_same_v<V, NotificationPayload>>>
    NotificationPayload(T&& value) : m_ops(&opsFor<V>)
    {
        if constexpr (heldInside<V>)
            new (m_storage) V(std::forward<T>(value));
        else
            *reinterpret_cast<V**>(m_storage) = new V(std::forward<T>(value));
    }
    NotificationPayload(const NotificationPayload& other) : m_ops(other.m_ops)
    {
        if (m_ops)
            m_ops->copy(m_storage, other.m_storage);
    }
    NotificationPayload(NotificationPayload&& other) noexcept : m_ops(other.m_ops)
    {
        if (m_ops)
            m_ops->move(m_storage, other.m_storage);
        other.m_ops = nullptr;
    }
    NotificationPayload& operator=(const NotificationPayload& other)
    {
        if (this != &other) {
            NotificationPayload copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    NotificationPayload& operator=(NotificationPayload&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_ops = other.m_ops;
            if (m_ops)
                m_ops->move(m_storage, other.m_storage);
            other.m_ops = nullptr;
        }
        return *this;
    }
    ~NotificationPayload() { reset(); }

    // Asks the processor, without waiting, for what reset() will read when it lets go of a value
    // held through a std::shared_ptr: stage 0 the pointed-to block, stage 1 (once that block has
    // come: it is read) what the value points to (prefetchHeld). Other values ask nothing.
    void prefetch(int stage) const
    {
        if (m_ops)
            m_ops->prefetch(m_storage, stage);
    }

    bool has_value() const { return m_ops != nullptr; }
    void reset()
    {
        if (m_ops)
            m_ops->destroy(m_storage);
        m_ops = nullptr;
    }
    // The value when it is a T, else null.
    template <class T>
    const T* get() const
    {
        // The same type may have two tables when it crosses a shared library: its name decides.
        if (!m_ops || (m_ops != &opsFor<T> && *m_ops->type != typeid(T)))
            return nullptr;
        if constexpr (heldInside<T>)
            return std::launder(reinterpret_cast<const T*>(m_storage));
        else
            return *reinterpret_cast<T* const*>(m_storage);
    }

private:
    static constexpr std::size_t Capacity = 2 * sizeof(void*);
    template <class T>
    static constexpr bool heldInside = sizeof(T) <= Capacity && alignof(T) <= alignof(void*)
        && std::is_nothrow_move_constructible_v<T>;
    struct Ops {
        const std::type_info* type;
        void (*copy)(void* to, const void* from);
        void (*move)(void* to, void* from) noexcept; // leaves from destroyed
        void (*destroy)(void* storage) noexcept;
        void (*prefetch)(const void* storage, int stage) noexcept;
    };
    template <class T>
    struct SharedPointee {
        using type = void;
    };
    template <class U>
    struct SharedPointee<std::shared_ptr<U>> {
        using type = U;
    };
    template <class T>
    static T* object(void* storage)
    {
        if constexpr (heldInside<T>)
            return std::launder(reinterpret_cast<T*>(storage));
        else
            return *reinterpret_cast<T**>(storage);
    }
    template <class T>
    static inline const Ops opsFor{
        &typeid(T),
        [](void* to, const void* from) {
            const T& value = *object<T>(const_cast<void*>(from));
            if constexpr (heldInside<T>)
                new (to) T(value);
            else
                *reinterpret_cast<T**>(to) = new T(value);
        },
        [](void* to, void* from) noexcept {
            if constexpr (heldInside<T>) {
                T* source = object<T>(from);
                new (to) T(std::move(*source));
                source->~T();
            } else {
                *reinterpret_cast<T**>(to) = *reinterpret_cast<T**>(from);
            }
        },
        [](void* storage) noexcept {
            if constexpr (heldInside<T>)
                object<T>(storage)->~T();
            else
                delete object<T>(storage);
        },
        [](const void* storage, int stage) noexcept {
            if constexpr (!std::is_void_v<typename SharedPointee<T>::type>) {
                const T& pointer = *object<T>(const_cast<void*>(storage));
                if (!pointer)
                    return;
                // A block made by allocate_shared holds its counts right before the value: they
                // and the value's first fifty bytes may lie across two cache lines.
                if (stage == 0) {
                    const char* value = reinterpret_cast<const char*>(pointer.get());
                    __builtin_prefetch(value - 2 * sizeof(void*), 1);
                    __builtin_prefetch(value + 48);
                } else {
                    prefetchHeld(*pointer);
                }
            }
        },
    };

    alignas(void*) unsigned char m_storage[Capacity];
    const Ops* m_ops = nullptr;
};

struct Notification {
    QString name;
    QPointer<QObject> object;   // the sender the observers may filter on; may be null
    QVariantMap userInfo;
    NotificationPayload payload; // typed payload, e.g. std::shared_ptr<const QRMessage>

    template <class T>
    const T* payloadAs() const { return payload.get<T>(); }
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;

    // The process-wide centre; it lives on the main thread.
    static NotificationCenter* defaultCenter();

    // A centre of its own delivers its "main-thread" posts on the thread it lives in (tests and
    // private channels between two threads). The application uses defaultCenter().
    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    // Registers handler for notifications called name (empty = every name) whose object is
    // objectFilter (null = any object). The registration is keyed by observer and should be
    // removed with removeObserver(observer) before the observer goes; an observer (or filter
    // object) that is destroyed without that is no longer called. A registration removed while a
    // notification is being dispatched is not called for it afterwards; removal does not wait for
    // a handler already running on another thread.
    void addObserver(const QObject* observer, const QString& name, const QObject* objectFilter,
                     Handler handler);
    void removeObserver(const QObject* observer);
    // Removes the registrations of observer for name (empty = every name) and objectFilter
    // (null = every filter).
    void removeObserver(const QObject* observer, const QString& name,
                        const QObject* objectFilter = nullptr);

    // Delivers to every matching observer on the calling thread, in registration order. The
    // handlers run outside the centre's lock: they may post, add or remove observers.
    // A notification without a name is not posted.
    void post(const Notification& notification);
    void post(const QString& name, QObject* object, const QVariantMap& userInfo = {},
              NotificationPayload payload = {});

    // Delivers on the main thread. Called on the main thread it delivers at once. From another
    // thread: wait == false returns at once, deliveries keep each poster's order; wait == true
    // returns after the main thread delivered it. A notification whose object was destroyed
    // before delivery is dropped (for the Notification form: destroyed after the call was made;
    // one already gone by then counts as no object). Once the application is shutting down, a
    // waiting post no longer blocks for good: it is dropped and logged when the main thread has
    // delivered nothing for shutdownWait() (at once when the centre's thread has finished).
    void postOnMainThread(const QString& name, QObject* object, const QVariantMap& userInfo = {},
                          bool wait = false, NotificationPayload payload = {});
    void postOnMainThread(Notification notification, bool wait);

    // While a BatchScope is open on a thread other than the main thread, the notifications that
    // thread posts to the main thread without waiting are collected and handed over together when
    // the outermost scope closes: one event, one wake-up of the main thread, delivered in the
    // order they were posted. A waiting post (or a post to another centre) first hands over what
    // was collected, so it still returns only after everything posted before it was delivered.
    // On the main thread a scope changes nothing: posts there are delivered at once.
    class BatchScope {
    public:
        BatchScope();
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;
    };
    // Collected notifications are handed over at this count even while the scope stays open. Each
    // display line waiting costs some 800 bytes (its decoded line, message and attributes) until
    // the poster frees its batch: 192 a batch keeps the hand-overs few (one wake-up of the main
    // thread for 192 lines, or IdleBatch; each turn of the main thread also lays out and measures
    // the changed users table once, whatever the number of lines) and what waits in memory near
    // half a megabyte.
    static constexpr std::size_t MaxBatch = 192;
    // While nothing handed over before waits for the main thread (it keeps up), a batch grows to
    // this count instead: half the wake-ups, each a switch between threads, and no more lines in
    // memory than the backlog's bound, as the next batch is handed over at MaxBatch again while
    // this one waits.
    static constexpr std::size_t IdleBatch = 2 * MaxBatch;
    // A thread that hands over a batch while more than this many batched notifications wait for
    // the main thread waits until half of them were delivered (at most BacklogWait each time, so
    // a main thread held up elsewhere slows the poster instead of stopping it). A connection that
    // reads faster than the windows show its lines leaves the rest in the socket, where the
    // server's flow control holds it, instead of queueing every line in memory. Two batches: the
    // poster fills the next while the main thread shows the one left, and no more display lines
    // than that wait in memory.
    static constexpr qint64 BacklogLimit = 2 * qint64(MaxBatch);
    static constexpr std::chrono::milliseconds BacklogWait{500};
    // Batched notifications handed over and not yet delivered (any thread).
    qint64 backlog() const;
    // More than BacklogLimit batched notifications wait for the main thread (any thread).
    bool isBacklogFull() const;

    // While a HoldOffScope is open on a thread, handing over a batch never waits for the
    // backlog: the thread watches isBacklogFull() itself and holds back its own input instead (a
    // reader that keeps answering what needs no window while the windows catch up). Scopes nest.
    class HoldOffScope {
    public:
        HoldOffScope();
        ~HoldOffScope();
        HoldOffScope(const HoldOffScope&) = delete;
        HoldOffScope& operator=(const HoldOffScope&) = delete;
    };
    // Calls call once on receiver's thread (queued) when the backlog has fallen to half
    // BacklogLimit: at once when it is there already. One call is kept per receiver (a later
    // request replaces the earlier one). The receiver cancels it with cancelBacklogDrained()
    // before it goes (any thread; receiver must outlive the request until then).
    void callWhenBacklogDrained(QObject* receiver, std::function<void()> call);
    void cancelBacklogDrained(QObject* receiver);

    // Shutting down begins by itself when the application emits aboutToQuit or is destroyed; the
    // application may announce it earlier, and tests may clear it again.
    void setShuttingDown(bool shuttingDown);
    bool isShuttingDown() const;
    void setShutdownWait(std::chrono::milliseconds wait);
    std::chrono::milliseconds shutdownWait() const;

protected:
    bool event(QEvent* event) override;

private:
    struct Registration;
    struct Waiter;
    class DeliveryEvent;
    class BatchEvent;
    struct PendingBatch;
    struct Backlog;
    struct Returns;
    struct BatchItem {
        // A notification posted with a plain object pointer into a batch already begun carries no
        // object of its own: guard tells which of its batch's guards watches the object (1 for the
        // first), 0 when the notification holds its object itself. A batch keeps one guard for a
        // run of notifications for one object, so the poster does not take and release a
        // reference to the object's guard record, which the main thread reads for every
        // notification it delivers, for each line.
        Notification notification;
        bool hadObject = false;
        quint32 guard = 0;
        // Only notifications that carry a payload (the display lines) count towards the backlog:
        // the small ones that announce a model change (a channel joined, a member added) never
        // make the poster wait, so a server that joins the client to thousands of channels gets
        // its PING answered at once whatever the main thread is doing. What they hold is bounded
        // by the models they announce.
        bool weighs() const { return notification.payload.has_value(); }
    };
    static PendingBatch& pendingBatch();
    static void handOverBatch(PendingBatch& batch);

    void hookApplication();
    void deliver(DeliveryEvent& event);
    void deliver(BatchEvent& event);
    void waitForDelivery(Waiter& waiter, const QString& name);
    static bool matches(const Registration& registration, const Notification& notification);
    using Registrations = std::vector<std::shared_ptr<Registration>>;
    // The registrations a notification goes to, in registration order.
    class Targets;
    // Fills targets with the registrations matching notification (taken under the lock); answers
    // the registration generation they were taken at.
    quint64 collectTargets(const Notification& notification, Targets& targets) const;
    static void call(const Targets& targets, const Notification& notification);
    // The registrations for one name (or for every name), each list in registration order: those
    // for any object, and those for one filter object, by that object.
    struct NameIndex {
        Registrations anyObject;
        QHash<const QObject*, Registrations> byFilter;
    };
    // Takes a registration out of its name's lists (the caller holds the lock).
    void unlink(const Registration& registration);

    mutable QMutex m_mutex;
    // A post reads only the lists of its name and of every name, for any object and for its own:
    // it never walks the registrations of other names or other senders.
    QHash<QString, NameIndex> m_byName; // the empty name: registrations for every name
    std::unordered_map<const QObject*, Registrations> m_byObserver;
    std::size_t m_count = 0;
    quint64 m_nextOrder = 0;    // registration order, told by a number each registration keeps
    std::size_t m_pruneAt = 64; // the count at which addObserver next prunes
    // Changes each time a registration is added or removed: a batch delivery looks up the
    // observers of a run of notifications of one name and object once, and again only when it
    // changed.
    std::atomic<quint64> m_generation{0};

    QMutex m_hookMutex;
    std::atomic<QCoreApplication*> m_hookedApp{nullptr};
    std::atomic<bool> m_shuttingDown{false};
    std::atomic<int> m_shutdownWaitMs{2000};
    // Deliveries made on the centre's thread; a waiting poster at shutdown watches it for progress.
    std::atomic<quint64> m_deliveries{0};
    // The delivery count at which a waiting poster last found the centre's thread idle; later
    // waiting posts give up at once until a delivery happens again.
    std::atomic<quint64> m_stalledAt{~quint64(0)};
    // Shared with the batch events, which may outlive the centre in the event queue.
    std::shared_ptr<Backlog> m_backlog;
};
