/*
 * Holds the records in two structures at once: a hash map that owns them and finds them by folded
 * nick and type, and a linked list through the records that orders them by last activity. add
 * moves a record to the newest end, while expiry and the size limit take from the oldest. Both
 * must hold the same records, so single removals go through erase, which unlinks before the map
 * destroys the record. A rename changes only the map, not the place in the list.
 */
#include "QRFloodTable.h"

#include "QRCFSocket.h"
#include "QRFlood.h"

#include <QHash>
#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// In the order of the Type values, which index it.
const std::array<QString, QRFloodTable::TypeCount> TypeNames{
    QStringLiteral("MSG"),  QStringLiteral("PUBLIC"), QStringLiteral("NOTICE"),
    QStringLiteral("WALL"), QStringLiteral("WALLOP"), QStringLiteral("CTCP"),
};

bool validType(int type)
{
    return type >= 0 && type < QRFloodTable::TypeCount;
}

} // namespace

QRFloodTable::QRFloodTable() = default;

QRFloodTable::~QRFloodTable()
{
    clear();
}

QString QRFloodTable::typeName(int type)
{
    return validType(type) ? TypeNames[std::size_t(type)] : QString();
}

qint64 QRFloodTable::now() const
{
    if (m_clock)
        return m_clock();
    // Never 0: a record's window start of 0 means it has none yet.
    return QRCFSocket::receiveClockMs();
}

void QRFloodTable::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

std::size_t QRFloodTable::keyHash(const QString& folded)
{
    return qHash(folded, QHashSeed::globalSeed());
}

QRFloodTable::Key QRFloodTable::keyFor(const QString& nick, int type)
{
    QString folded = QRFlood::foldNick(nick);
    const std::size_t hash = keyHash(folded);
    return Key{hash, type, std::move(folded)};
}

QRFloodTable::Key QRFloodTable::keyOf(const QRFlood& record)
{
    return Key{record.m_keyHash, record.m_type, record.m_folded};
}

QRFlood* QRFloodTable::find(const QString& nick, int type) const
{
    if (!validType(type))
        return nullptr;
    const auto it = m_records.find(keyFor(nick, type));
    return it == m_records.end() ? nullptr : it->second.get();
}

QRFlood* QRFloodTable::add(const QString& nick, int type, qint64 now)
{
    // recordsOf uses a stored type as an array index, so nothing outside 0 to 5 may enter the map.
    if (!validType(type))
        return nullptr;
    // Done before the search, since it may drop the very record that is looked for; the sender
    // then starts with a fresh one.
    expire(now);
    Key key = keyFor(nick, type);
    auto it = m_records.find(key);
    QRFlood* record = nullptr;
    if (it != m_records.end()) {
        record = it->second.get();
        // Taken out of its old place, so that link below can append it at the newest end.
        unlink(record);
    } else {
        // A nick cut from a received line shares that line's block: the record keeps a copy of
        // its own, not the whole line.
        auto created = std::make_unique<QRFlood>(nick.isNull() ? QString() : QString(nick.constData(), nick.size()), type);
        record = created.get();
        record->m_table = this;
        record->m_keyHash = key.hash;
        m_records.emplace(std::move(key), std::move(created));
    }
    record->m_lastSeen = now;
    link(record);
    // The oldest go first; an active sender is never the oldest for long.
    while (m_records.size() > MaxRecords)
        erase(m_records.find(keyOf(*m_oldest)));
    return record;
}

bool QRFloodTable::remove(const QString& nick, int type)
{
    if (!validType(type))
        return false;
    const auto it = m_records.find(keyFor(nick, type));
    if (it == m_records.end())
        return false;
    erase(it);
    return true;
}

// Ignores the type in key. The bucket can hold other nicks too, so hash and text are both
// compared. Callers change the map only after this walk is over, as erasing or refiling during it
// would upset the iterator.
std::array<QRFlood*, QRFloodTable::TypeCount> QRFloodTable::recordsOf(const Key& key) const
{
    std::array<QRFlood*, TypeCount> records{};
    const std::size_t bucket = m_records.bucket(key);
    for (auto it = m_records.begin(bucket); it != m_records.end(bucket); ++it) {
        const Key& other = it->first;
        if (other.hash == key.hash && other.folded == key.folded)
            records[std::size_t(other.type)] = it->second.get();
    }
    return records;
}

int QRFloodTable::removeAll(const QString& nick)
{
    // An empty map may have no buckets, and bucket() needs at least one.
    if (m_records.empty())
        return 0;
    // The nick is folded and hashed once for all the types, and its bucket walked once.
    const Key key = keyFor(nick, 0);
    int removed = 0;
    for (QRFlood* record : recordsOf(key)) {
        if (record) {
            erase(m_records.find(keyOf(*record)));
            ++removed;
        }
    }
    return removed;
}

int QRFloodTable::renameAll(const QString& nick, const QString& newNick)
{
    if (m_records.empty())
        return 0;
    // Found first, then renamed: renaming files a record anew in the table.
    int count = 0;
    for (QRFlood* record : recordsOf(keyFor(nick, 0))) {
        if (record) {
            // This may erase newNick's own record, but only the one of the same type, so the
            // pointers still to come stay valid.
            record->setNick(newNick);
            ++count;
        }
    }
    return count;
}

void QRFloodTable::clear()
{
    for (auto& [key, record] : m_records)
        record->m_table = nullptr;
    m_records.clear();
    // Reset by hand, since the records were destroyed without unlink.
    m_oldest = m_newest = nullptr;
}

void QRFloodTable::refile(QRFlood* record, std::size_t oldKeyHash, const QString& oldFolded)
{
    // Extracting keeps the record at its address, so its list neighbours and the caller's pointer
    // stay valid. It also takes the record out before the search below, so a change of case alone
    // cannot find and erase the record itself.
    auto node = m_records.extract(Key{oldKeyHash, record->m_type, oldFolded});
    if (node.empty())
        return;
    record->m_keyHash = keyHash(record->m_folded);
    Key key = keyOf(*record);
    // The new nick's own record of this kind (left from an earlier holder of the nick) gives way
    // to the counters that follow the sender.
    if (const auto existing = m_records.find(key); existing != m_records.end())
        erase(existing);
    node.key() = std::move(key);
    m_records.insert(std::move(node));
}

std::size_t QRFloodTable::largestBucketSize() const
{
    std::size_t largest = 0;
    for (std::size_t bucket = 0; bucket < m_records.bucket_count(); ++bucket)
        largest = std::max(largest, m_records.bucket_size(bucket));
    return largest;
}

void QRFloodTable::erase(Records::iterator it)
{
    QRFlood* record = it->second.get();
    unlink(record);
    record->m_table = nullptr;
    m_records.erase(it);
}

void QRFloodTable::link(QRFlood* record)
{
    record->m_older = m_newest;
    record->m_newer = nullptr;
    if (m_newest)
        m_newest->m_newer = record;
    else
        m_oldest = record;
    m_newest = record;
}

void QRFloodTable::unlink(QRFlood* record)
{
    if (record->m_older)
        record->m_older->m_newer = record->m_newer;
    else
        m_oldest = record->m_newer;
    if (record->m_newer)
        record->m_newer->m_older = record->m_older;
    else
        m_newest = record->m_older;
    record->m_older = record->m_newer = nullptr;
}

void QRFloodTable::expire(qint64 now)
{
    // The list is in order of activity, so the first record that is not idle ends the loop. The
    // limit is 300000 ms: a record last seen at 10000 goes at 310000 but stays at 309999. add
    // brings in at most one record for up to 4 dropped here, so a backlog shrinks.
    for (int i = 0; i < ExpiryStep && m_oldest && now - m_oldest->m_lastSeen >= IdleSeconds * 1000; ++i)
        erase(m_records.find(keyOf(*m_oldest)));
}
