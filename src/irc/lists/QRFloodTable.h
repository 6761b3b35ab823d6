#pragma once
// A connection's flood records (QRFlood): one per sender and kind of message, found by the
// case-folded nick, with a hash of the folded nick as a quick first test. That hash is seeded
// with the process's random seed (QHashSeed::globalSeed), so no server can choose nicks that
// all land in one bucket. Used on the connection's thread only, so it takes no lock.
//
// Records that have been idle for IdleSeconds are dropped, and the table never holds more than
// MaxRecords: a stream of messages from ever new nicks cannot make it grow without bound. The
// work is bounded per call: each counted message looks at no more than ExpiryStep of the
// oldest records.

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

class QRFlood;

class QRFloodTable {
public:
    // Kinds of message and their names.
    enum Type : int { Msg = 0, Public = 1, Notice = 2, Wall = 3, Wallop = 4, Ctcp = 5 };
    static constexpr int TypeCount = 6;
    static constexpr qint64 IdleSeconds = 300;
    static constexpr std::size_t MaxRecords = 10000;
    static constexpr int ExpiryStep = 4;

    QRFloodTable();
    ~QRFloodTable();
    QRFloodTable(const QRFloodTable&) = delete;
    QRFloodTable& operator=(const QRFloodTable&) = delete;

    // "MSG", "PUBLIC", "NOTICE", "WALL", "WALLOP", "CTCP"; empty for any other type.
    static QString typeName(int type);

    // The current time in milliseconds of the steady clock the transport stamps received lines
    // with (QRCFSocket::receiveClockMs) unless a clock was set. Rates are measured with it, so
    // they hold to the millisecond.
    qint64 now() const;
    // Tests measure windows with a clock of their own; an empty function restores the system's.
    void setClock(std::function<qint64()> clock);
    bool hasClock() const { return bool(m_clock); }

    // The record of nick for type, or null.
    QRFlood* find(const QString& nick, int type) const;
    // That record, or a new one; either way counted as active at now (idle records are dropped
    // first, see above). Null for a type without a name.
    QRFlood* add(const QString& nick, int type, qint64 now);
    // Removes the record of nick for type; false when there is none.
    bool remove(const QString& nick, int type);
    // Removes the records of nick for every type; answers how many there were.
    int removeAll(const QString& nick);
    // Gives the records of nick for every type to newNick (as QRFlood::setNick does); answers how
    // many there were. The nick is folded and hashed once for all the types.
    int renameAll(const QString& nick, const QString& newNick);
    void clear();
    std::size_t size() const { return m_records.size(); }
    // For tests: the largest number of records that share one bucket of the table.
    std::size_t largestBucketSize() const;

private:
    friend class QRFlood;

    struct Key {
        // keyHash(folded), computed once per key made.
        std::size_t hash;
        int type;
        QString folded;
        bool operator==(const Key& other) const
        {
            return hash == other.hash && type == other.type && folded == other.folded;
        }
    };
    // The nick's hash alone: a sender's records of every kind share one bucket, so the calls that
    // look at all of them (renameAll, removeAll) walk one chain.
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            return key.hash;
        }
    };
    using Records = std::unordered_map<Key, std::unique_ptr<QRFlood>, KeyHash>;

    // The seeded hash of a folded nick.
    static std::size_t keyHash(const QString& folded);
    static Key keyFor(const QString& nick, int type);
    static Key keyOf(const QRFlood& record);
    // The records of key's nick, at their types (null where there is none).
    std::array<QRFlood*, TypeCount> recordsOf(const Key& key) const;
    // Called by a record whose nick changed: files it under the new nick, replacing a record
    // the new nick may already have for that type. oldKeyHash is the record's key hash under
    // the old nick.
    void refile(QRFlood* record, std::size_t oldKeyHash, const QString& oldFolded);
    void erase(Records::iterator it);
    void link(QRFlood* record);
    void unlink(QRFlood* record);
    void expire(qint64 now);

    Records m_records;
    // Least recently active first.
    QRFlood* m_oldest = nullptr;
    QRFlood* m_newest = nullptr;
    std::function<qint64()> m_clock;
};
