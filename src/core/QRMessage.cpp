#include "QRMessage.h"

#include "NotificationCenter.h"
#include "WallClock.h"

#include <new>

namespace {

// Records are made and freed at the rate of received lines, nearly always on one thread: a
// connection makes them, and the notification centre hands each batch back to it once delivered
// (NotificationCenter's returned batches), where they are freed. The blocks of freed records are
// kept on the freeing thread for the next records it makes, a pop and a push instead of a trip
// through the allocator each. A block freed on a thread whose cache is full, or which is ending,
// goes back to the heap; a block taken by another thread is simply that thread's.
struct RecordBlockCache {
    // Every block of the cache has this size: a record and its reference counts fit in it.
    static constexpr std::size_t BlockSize = 128;
    // A batch of records comes back at a time: one batch's worth is freed in step with the next
    // one's posts, so far fewer than a batch wait here at once.
    static constexpr int Kept = 64;
    void* blocks[Kept];
    int count;
    bool closerMade; // the closer below exists for this thread
    bool closed;     // the thread is ending: its cache was emptied and takes nothing more
};

// Trivially destructible, so it stays usable while the thread's other objects are destroyed (a
// record freed by one of them still finds it). What it holds is freed by the closer below, made
// with the first block the thread keeps.
[[gnu::tls_model("initial-exec")]] thread_local RecordBlockCache t_recordBlocks;

struct RecordBlockCacheCloser {
    // Made on its first use: the thread then frees the cache as it ends.
    void make() {}
    ~RecordBlockCacheCloser()
    {
        RecordBlockCache& cache = t_recordBlocks;
        cache.closed = true;
        while (cache.count > 0)
            ::operator delete(cache.blocks[--cache.count]);
    }
};
thread_local RecordBlockCacheCloser t_recordBlocksCloser;

void* takeRecordBlock()
{
    RecordBlockCache& cache = t_recordBlocks;
    return cache.count > 0 ? cache.blocks[--cache.count] : ::operator new(RecordBlockCache::BlockSize);
}

void giveRecordBlock(void* block)
{
    RecordBlockCache& cache = t_recordBlocks;
    if (cache.closed || cache.count == RecordBlockCache::Kept) {
        ::operator delete(block);
        return;
    }
    if (!cache.closerMade) {
        cache.closerMade = true;
        t_recordBlocksCloser.make();
    }
    cache.blocks[cache.count++] = block;
}

// The allocator of records made with allocate_shared: the record and its reference counts in one
// block of the cache.
template <class T>
struct RecordAllocator {
    using value_type = T;
    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(sizeof(T) <= RecordBlockCache::BlockSize && alignof(T) <= alignof(std::max_align_t));
        if (n != 1)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(takeRecordBlock());
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        if (n != 1) {
            ::operator delete(block);
            return;
        }
        giveRecordBlock(block);
    }
    template <class U>
    bool operator==(const RecordAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace

std::shared_ptr<const QRMessage> QRMessage::make(const QString& message, const QString& from,
                                                 Type type, const QVariantMap& userInfo, SenderStatus sender)
{
    return makeAt(WallClock::currentSeconds(), message, from, type, userInfo, sender);
}

std::shared_ptr<const QRMessage> QRMessage::makeAt(qint64 date, const QString& message,
                                                   QString from, Type type,
                                                   const QVariantMap& userInfo, SenderStatus sender)
{
    // One block: the record and its reference counts together.
    return std::allocate_shared<const QRMessage>(RecordAllocator<QRMessage>(), date, message, std::move(from), type,
                                                 userInfo, sender);
}

void QRMessage::postClientLine(const QString& text)
{
    if (std::shared_ptr<const QRMessage> message = make(text, QString(), Client, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false,
                                                              std::move(message));
}

QRMessage::QRMessage(qint64 date, const QString& message, QString from, Type type,
                     const QVariantMap& userInfo, SenderStatus sender)
    : m_type(type)
    , m_sender(sender)
    // A missing text is stored as the empty string, so readers never see a null one.
    , m_msg(message.isNull() ? QStringLiteral("") : message)
    , m_from(std::move(from))
    , m_date(date)
    , m_userInfo(userInfo)
{
}

QRMessage::Type QRMessage::displayType() const
{
    return m_type >= Info && m_type <= Topic ? Type(m_type) : Info;
}

bool QRMessage::isOwnMessage() const
{
    // Stored as "1"; a boolean true from a script or plug-in means the same.
    return m_userInfo.value(QROwnMessage).toBool();
}
