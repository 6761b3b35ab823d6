#pragma once
// One name lookup on a thread of its own: a host name to its IPv4 addresses, or a dotted IPv4
// address back to its host name. The caller's thread never waits for the resolver; the process
// waits, as it ends, for the lookups still running (their threads are joined, never left behind).

#include "QRObject.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QRDNSLookup : public QRObject {
    Q_OBJECT
public:
    // Error codes of a failed lookup.
    enum Error : int {
        HostNotFound = 0,
        NoAddress = 1,
        Unrecoverable = 2,
        TryAgain = 3,
        OtherError = 4,
    };

    // Called once on the lookup thread when the lookup ends, with the lookup itself. It must not
    // destroy the lookup (use deleteLater()) nor wait for the main thread, which may be ending and
    // waiting for this thread; a receiver on another thread uses didResolve().
    using Completion = std::function<void(QRDNSLookup*)>;

    // queryType is kept for the caller; the kind of lookup follows from the text. context is
    // handed back untouched by context().
    QRDNSLookup(const QString& hostname, int queryType, Completion completion,
                QObject* context = nullptr, QObject* parent = nullptr);
    // Destroying a lookup whose thread still runs is safe: the thread drops its result and calls
    // nobody. It waits only for a completion call that is running at that moment.
    ~QRDNSLookup() override;

    // Starts the lookup thread and returns at once; a lookup resolves once.
    void resolve();

    QString hostName() const { return m_hostname; }
    int queryType() const { return m_queryType; }
    QObject* context() const { return m_context; }
    // The code of a failed lookup; 0 after a successful one (tell them apart by the dictionary).
    int error() const;
    // {"HostName", "Address", "Addresses", "Aliases"} of a successful lookup, else empty; see
    // hasResult().
    QVariantMap lookupDictionary() const;
    bool hasResult() const;

    // Maps a getaddrinfo()/getnameinfo() error to the lookup's error codes.
    static int errorForResolverError(int resolverError);

Q_SIGNALS:
    // Emitted on the lookup thread right after the completion call: receivers that live on
    // another thread get it queued there, as with any signal crossing threads.
    void didResolve(QRDNSLookup* lookup);

private:
    struct Shared;
    struct Outcome;
    static Outcome lookUp(const QString& hostname);
    static void run(std::shared_ptr<Shared> shared, QString hostname);

    const QString m_hostname;
    const int m_queryType;
    const QPointer<QObject> m_context;
    std::shared_ptr<Shared> m_shared;
};
