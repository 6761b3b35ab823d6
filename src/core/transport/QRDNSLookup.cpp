#include "QRDNSLookup.h"

#include "NetInfo.h"
#include "SysLog.h"

#include <QStringList>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <thread>

// What the lookup thread and the object share. The lookup thread may outlive the object: the
// object detaches itself (owner = null) under the lock, and the thread touches the object only
// while holding the lock and seeing it still attached. The lock is recursive so that the
// completion, which runs under it, may read the lookup's accessors.
struct QRDNSLookup::Shared {
    std::recursive_mutex mutex;
    QRDNSLookup* owner = nullptr;
    Completion completion;
    bool started = false;
    std::optional<QVariantMap> dictionary;
    int error = 0;
};

struct QRDNSLookup::Outcome {
    std::optional<QVariantMap> dictionary;
    int error = 0;
};

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

QString withoutTrailingDot(QString name)
{
    if (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

QVariantMap makeDictionary(const QString& hostName, const QStringList& addresses,
                           const QStringList& aliases)
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("HostName"), hostName);
    dictionary.insert(QStringLiteral("Address"), addresses.isEmpty() ? QString() : addresses.first());
    dictionary.insert(QStringLiteral("Addresses"), QVariant(addresses.mid(1)));
    dictionary.insert(QStringLiteral("Aliases"), QVariant(aliases));
    return dictionary;
}

// The lookup threads. None is detached: a thread whose lookup has ended is joined when the next
// lookup starts, and those still running when the process ends are joined then (the pool is a
// static), so no lookup thread is still at work while the process tears down what it uses.
class LookupThreads {
public:
    static LookupThreads& shared()
    {
        static LookupThreads threads;
        return threads;
    }

    ~LookupThreads()
    {
        std::list<Running> all;
        {
            std::lock_guard lock(m_mutex);
            all.swap(m_running);
        }
        for (Running& running : all)
            running.thread.join();
    }

    // Runs work on a thread of its own; throws std::system_error when no thread can be had.
    void start(std::function<void()> work)
    {
        joinEnded();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(m_mutex);
        Running& slot = m_running.emplace_back();
        slot.done = done;
        try {
            slot.thread = std::thread([work = std::move(work), done] {
                work();
                done->store(true, std::memory_order_release);
            });
        } catch (...) {
            m_running.pop_back();
            throw;
        }
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Joins, outside the lock, the threads whose work has ended (they are ending or gone).
    void joinEnded()
    {
        std::list<Running> ended;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_running.begin(); it != m_running.end();) {
                const auto next = std::next(it);
                if (it->done->load(std::memory_order_acquire))
                    ended.splice(ended.end(), m_running, it);
                it = next;
            }
        }
        for (Running& running : ended)
            running.thread.join();
    }

    std::mutex m_mutex;
    std::list<Running> m_running;
};

} // namespace

QRDNSLookup::QRDNSLookup(const QString& hostname, int queryType, Completion completion,
                         QObject* context, QObject* parent)
    : QRObject(parent)
    , m_hostname(hostname)
    , m_queryType(queryType)
    , m_context(context)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->completion = std::move(completion);
}

QRDNSLookup::~QRDNSLookup()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
}

void QRDNSLookup::resolve()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->started)
            return;
        m_shared->started = true;
    }
    try {
        LookupThreads::shared().start([shared = m_shared, hostname = m_hostname] { run(shared, hostname); });
    } catch (const std::system_error& failure) {
        // No thread to be had: report it as a failed lookup on this thread, as promised.
        SysLog::log(QStringLiteral("Name lookup of %1: no thread: %2")
                        .arg(m_hostname, QString::fromLocal8Bit(failure.what())));
        std::lock_guard lock(m_shared->mutex);
        m_shared->error = OtherError;
        if (m_shared->completion)
            m_shared->completion(this);
        if (m_shared->owner)
            Q_EMIT didResolve(this);
    }
}

int QRDNSLookup::error() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->error;
}

QVariantMap QRDNSLookup::lookupDictionary() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->dictionary.value_or(QVariantMap());
}

bool QRDNSLookup::hasResult() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->dictionary.has_value();
}

int QRDNSLookup::errorForResolverError(int resolverError)
{
    switch (resolverError) {
    case EAI_NONAME:
        return HostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return NoAddress;
    case EAI_FAIL:
        return Unrecoverable;
    case EAI_AGAIN:
        return TryAgain;
    default:
        return OtherError;
    }
}

QRDNSLookup::Outcome QRDNSLookup::lookUp(const QString& hostname)
{
    Outcome outcome;
    const QByteArray name = hostname.toUtf8();
    if (name.isEmpty() || name.contains('\0')) {
        outcome.error = HostNotFound;
        return outcome;
    }

    if (const auto address = NetInfo::parseIPv4(name.toStdString())) {
        // A dotted address: ask for its host name.
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_addr = *address;
        char host[NI_MAXHOST] = {};
        const int status = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress),
                                       sizeof socketAddress, host, sizeof host, nullptr, 0,
                                       NI_NAMEREQD);
        if (status != 0) {
            outcome.error = errorForResolverError(status);
            return outcome;
        }
        const QString text = QString::fromStdString(NetInfo::formatIPv4(*address));
        outcome.dictionary = makeDictionary(QString::fromUtf8(host), {text}, {});
        return outcome;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* raw = nullptr;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &raw);
    if (status != 0) {
        outcome.error = errorForResolverError(status);
        return outcome;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    QString canonical;
    QStringList addresses;
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (canonical.isEmpty() && entry->ai_canonname)
            canonical = QString::fromUtf8(entry->ai_canonname);
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        sockaddr_in socketAddress{};
        std::memcpy(&socketAddress, entry->ai_addr, sizeof socketAddress);
        const QString text = QString::fromStdString(NetInfo::formatIPv4(socketAddress.sin_addr));
        if (!addresses.contains(text))
            addresses.append(text);
    }
    if (addresses.isEmpty()) {
        outcome.error = NoAddress;
        return outcome;
    }
    // The resolver names the host it found; the name asked for is an alias of it when the two
    // differ (a CNAME, or a further name on a hosts-file line).
    QStringList aliases;
    if (!canonical.isEmpty()
        && withoutTrailingDot(canonical).compare(withoutTrailingDot(hostname), Qt::CaseInsensitive))
        aliases.append(hostname);
    outcome.dictionary = makeDictionary(canonical, addresses, aliases);
    return outcome;
}

void QRDNSLookup::run(std::shared_ptr<Shared> shared, QString hostname)
{
    Outcome outcome = lookUp(hostname);
    std::lock_guard lock(shared->mutex);
    if (!shared->owner)
        return;
    if (outcome.dictionary)
        shared->dictionary = std::move(outcome.dictionary);
    else
        shared->error = outcome.error;
    if (shared->completion)
        shared->completion(shared->owner);
    // The completion may have let go of the lookup after all.
    if (QRDNSLookup* lookup = shared->owner)
        Q_EMIT lookup->didResolve(lookup);
}
