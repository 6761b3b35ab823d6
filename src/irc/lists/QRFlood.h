#pragma once
// The flood counter of one sender for one kind of message: how many messages arrived in the
// current window, when the window started, and whether a flood was detected and warned about
// and has not ended. A connection keeps these in its flood table (QRFloodTable), on its own
// thread only.
//
// A sender is known by the case-folded nick; the table's hash of it only narrows the search.
// A record that belongs to a table files itself again there when its nick changes, so the
// counters of a sender who changes nick follow the new nick.

#include <QString>
#include <QtGlobal>
#include <cstddef>

class QRFloodTable;

class QRFlood {
public:
    QRFlood(const QString& nick, int type);
    QRFlood(const QRFlood&) = delete;
    QRFlood& operator=(const QRFlood&) = delete;

    QString nick() const { return m_nick; }
    void setNick(const QString& nick);
    int type() const { return m_type; }
    bool flood() const { return m_flood; }
    void setFlood(bool flood) { m_flood = flood; }
    void incrementCount() { ++m_count; }
    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }
    // Start of the current window, in the milliseconds of the table's clock; 0 in a new record.
    qint64 start() const { return m_start; }
    void setStart(qint64 start) { m_start = start; }
    // QuorExtension::myHash of the nick.
    quint32 hash() const { return m_hash; }
    // The nick with ASCII letters lower-cased: the sender's identity.
    const QString& foldedNick() const { return m_folded; }
    // When the sender was last counted (milliseconds); idle records are dropped by their table.
    qint64 lastSeen() const { return m_lastSeen; }
    // "Nick= <nick> Type= <type>"
    QString description() const;

    // ASCII case folding, as servers and QuorExtension::myHash fold nicks.
    static QString foldNick(const QString& nick);

private:
    friend class QRFloodTable;

    QString m_nick;
    QString m_folded;
    int m_type;
    bool m_flood = false;
    int m_count = 0;
    qint64 m_start = 0;
    quint32 m_hash;
    // The table's hash of m_folded (QRFloodTable::keyHash), set while the record is filed.
    std::size_t m_keyHash = 0;
    qint64 m_lastSeen = 0;
    // The table that owns the record (null while it belongs to none) and its neighbours in the
    // table's order of activity.
    QRFloodTable* m_table = nullptr;
    QRFlood* m_older = nullptr;
    QRFlood* m_newer = nullptr;
};
