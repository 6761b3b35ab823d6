#pragma once
// The registry of script event handlers: the handlers of the named events (the fixed table of
// QREventTable) and of the numeric server replies ("raw" events, "000" to "999"), and the file
// "Events.plist" that keeps the lasting ones. One shared instance. Every operation may be called
// from any thread: the lists are guarded by a mutex and handed out as snapshots of immutable
// handlers; whether an event has handlers is answered from lock-free bits (the engine asks that
// for every event before it builds the parameters). A change that is announced ("EventsDidChange",
// delivered on the changing thread) saves the file there.
#include "QRObject.h"
#include "QREvent.h"
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <array>
#include <atomic>

using QREventList = QList<QREventPtr>;

class QREventManager : public QRObject {
    Q_OBJECT
public:
    static const QString EventsDidChange; // "EventsDidChange"
    static const QString FileName;        // "Events.plist"

    static QREventManager* sharedEventManager();
    explicit QREventManager(QObject* parent = nullptr);
    ~QREventManager() override;

    // --- The table ---------------------------------------------------------------------------
    static bool isSystemEventType(const QString& type);
    // A whole number from 0 to 999 (digits only, leading zeros allowed).
    static bool isSystemRawEventType(const QString& type);
    // The key of a numeric event: its three-digit form ("1" and "001" are "001"); empty when the
    // text is no numeric event.
    static QString rawEventKey(const QString& type);
    static QStringList parametersForEventType(const QString& type);
    static QMap<QString, QStringList> eventsDictionary();
    // The help text of an event type.
    static QString tipForEventType(const QString& type);

    // --- Handlers (named events; the raw twins take a numeric type) ---------------------------
    // Replaces a handler of that name, appends the new one; announces it unless temporary. Null
    // for a type the table does not know (raw: not 0-999).
    QREventPtr addEventWithName(const QString& name, const QString& code, bool enabled, bool temporary,
                                const QString& type);
    QREventPtr addRawEventWithName(const QString& name, const QString& code, bool enabled, bool temporary,
                                   const QString& type);
    // Removes the first handler of that exact name; false when the type or the name is unknown.
    bool removeEventWithName(const QString& name, const QString& type, bool notifyChanges);
    bool removeRawEventWithName(const QString& name, const QString& type, bool notifyChanges);
    // Removes this very handler (found among the named, then the raw events).
    bool removeEvent(const QREventPtr& event, bool notifyChanges);
    // Puts updated in the very place of handler (named or raw), as an editor commits a handler's
    // name, code and flags; announces. Null (nothing done) when handler is no longer listed.
    QREventPtr replaceEvent(const QREventPtr& handler, const QREvent& updated);
    void clearAllEvents();
    void clearAllRawEvents();
    // Snapshots: the handlers of a type in order (empty when none).
    QREventList eventsForEventType(const QString& type) const;
    QREventList rawEventsForEventType(const QString& type) const;
    bool hasEventsWithType(const QString& type) const;
    bool hasRawEventsWithType(const QString& type) const;
    QREventPtr eventWithName(const QString& name, const QString& type) const;
    QREventPtr rawEventWithName(const QString& name, const QString& type) const;
    QString eventTypeForEvent(const QREventPtr& event) const;
    QString rawEventTypeForEvent(const QREventPtr& event) const;
    // Sets the enabled state (no announcement, no save); false when there is no such handler.
    bool enableEventWithName(const QString& name, const QString& type, bool enable);
    bool enableRawEventWithName(const QString& name, const QString& type, bool enable);
    // name when free, else name with 1, 2, ... appended, the first that is free.
    QString newEventNameIfExists(const QString& name, const QString& type) const;
    QString newRawEventNameIfExists(const QString& name, const QString& type) const;
    QMap<QString, QREventList> events() const;
    QMap<QString, QREventList> rawEvents() const;
    int numberOfEvents() const;
    int numberOfRawEvents() const;

    // --- The fast check (lock-free) --------------------------------------------------------------
    bool isListenedTo(const QString& type) const;
    bool isRawListenedTo(const QString& numeric) const;

    // --- File -------------------------------------------------------------------------------------
    static QString filePath(); // Paths::appSupportDir()/Events.plist
    // Reads the file into the lists (once at start-up); rewrites a file of the old layout.
    bool loadEvents();
    // Writes every lasting handler; false when the file could not be written (reported).
    bool saveEvents();

private:
    struct Store {
        QMap<QString, QREventList> lists;
    };
    QREventPtr add(bool raw, const QString& name, const QString& code, bool enabled, bool temporary,
                   const QString& key);
    bool remove(bool raw, const QString& name, const QString& key, bool notifyChanges);
    bool enable(bool raw, const QString& name, const QString& key, bool enable);
    QString newName(bool raw, const QString& name, const QString& key) const;
    QREventPtr find(bool raw, const QString& name, const QString& key) const;
    void clear(bool raw);
    // Under m_mutex: brings the listening bit of key up to date.
    void updateBit(bool raw, const QString& key);
    void announce();
    int loadList(const QVariant& list, bool raw, bool old);

    mutable QMutex m_mutex;
    Store m_named;
    Store m_raw;
    std::array<std::atomic<quint64>, 2> m_namedBits{};
    // The name filter of the listened named events (QREventNameFilter): a clear bit answers
    // isListenedTo without looking the name up in the table.
    std::atomic<quint64> m_namedFilter{0};
    std::array<std::atomic<quint64>, 16> m_rawBits{};
    QMutex m_saveMutex;
    bool m_writeBlocked = false;
};
