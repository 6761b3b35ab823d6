// The users table model's changes of some members: queued for the frame, applied row by row or by
// one merge, and the records and nick entries they touch.
#include "QRUsersTableModel.h"

#include "IRCChannel.h"

#include <QTimerEvent>
#include <algorithm>
#include <optional>
#include <unordered_set>

namespace {

// A set of records asked of each of twenty thousand rows: a bit per hashed address answers most
// rows (those not in it) without a look-up, the sorted addresses the rest.
class RecordSet {
public:
    explicit RecordSet(std::vector<const IRCUser*>&& records) : m_sorted(std::move(records))
    {
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
        for (const IRCUser* record : m_sorted) {
            const std::size_t bit = slot(record);
            m_bits[bit / 64] |= quint64(1) << (bit % 64);
        }
    }
    std::size_t size() const { return m_sorted.size(); }
    bool contains(const IRCUser* record) const
    {
        const std::size_t bit = slot(record);
        if (!(m_bits[bit / 64] & (quint64(1) << (bit % 64))))
            return false;
        return std::binary_search(m_sorted.begin(), m_sorted.end(), record);
    }
    template<typename F>
    void forEach(F f) const
    {
        for (const IRCUser* record : m_sorted)
            f(record);
    }

private:
    static constexpr std::size_t Bits = 1 << 16;
    static std::size_t slot(const IRCUser* record)
    {
        return std::size_t((quint64(quintptr(record)) * 0x9E3779B97F4A7C15ull) >> 48) % Bits;
    }
    std::vector<const IRCUser*> m_sorted;
    std::array<quint64, Bits / 64> m_bits{};
};

} // namespace

void QRUsersTableModel::updateUsers(const QStringList& nicks)
{
    applyPending();
    updateUsersNow(nicks);
}

QString QRUsersTableModel::updateUser(const QString& nick)
{
    applyPending();
    return updateUserNow(nick);
}

void QRUsersTableModel::updateUsersNow(const QStringList& nicks)
{
    QString vacated;
    for (const QString& nick : nicks) {
        // The nick a member of the same change was just renamed from: the member has moved its
        // row, and one who took the nick since is named by a change of its own, still to come.
        if (!vacated.isNull() && IRCNickKey::sameFoldedText(nick, vacated))
            continue;
        if (QString renamedFrom = updateUserNow(nick); !renamedFrom.isNull())
            vacated = std::move(renamedFrom);
    }
}

void QRUsersTableModel::queueUsers(const QStringList& nicks)
{
    if (!m_channel || nicks.isEmpty())
        return;
    const int frame = m_frame ? m_frame() : 0;
    const qint64 since = m_frameStarted.isValid() ? m_frameStarted.elapsed() : qint64(frame);
    if (m_pending.empty()) {
        // A frame has passed: a new one begins.
        if (since >= frame) {
            m_frameStarted.start();
            m_namesApplied = 0;
        }
        // The first few names of a frame are applied at once, row by row.
        if (m_namesApplied + nicks.size() <= MergeAbove) {
            m_namesApplied += nicks.size();
            updateUsersNow(nicks);
            return;
        }
    }
    m_pending.push_back(nicks);
    m_pendingNames += nicks.size();
    if (!m_applyTimer.isActive()) {
        const qint64 rest = m_frameStarted.isValid() ? frame - m_frameStarted.elapsed() : 0;
        m_applyTimer.start(int(std::max<qint64>(rest, 0)), Qt::PreciseTimer, this);
    }
}

void QRUsersTableModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_applyTimer.timerId()) {
        QAbstractTableModel::timerEvent(event);
        return;
    }
    applyPending();
}

void QRUsersTableModel::dropPending()
{
    m_applyTimer.stop();
    m_pending.clear();
    m_pendingNames = 0;
}

void QRUsersTableModel::applyPending()
{
    if (m_pending.empty())
        return;
    // Taken first: a reader the signals reach (the selection's listeners) finds nothing waiting.
    std::vector<QStringList> lists;
    lists.swap(m_pending);
    const qsizetype names = std::exchange(m_pendingNames, 0);
    m_applyTimer.stop();
    // The changes of the next frame wait for its end.
    m_frameStarted.start();
    m_namesApplied = MergeAbove;
    if (!m_channel)
        return;
    if (names <= MergeAbove) {
        for (const QStringList& nicks : lists)
            updateUsersNow(nicks);
        return;
    }
    applyMerged(lists);
}

void QRUsersTableModel::applyMerged(const std::vector<QStringList>& lists)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rows held by persistent indexes (the selection, the current row) and their records.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const IRCUser*> persistentRecords;
    persistentRecords.reserve(std::size_t(persistent.size()));
    for (const QModelIndex& index : persistent) {
        const bool held = index.isValid() && index.row() < int(m_rows.size());
        persistentRecords.push_back(held ? m_rows[std::size_t(index.row())].user : nullptr);
    }

    // Each name re-read in turn as updateUser does, on the records alone: the records changed or
    // made get their rows placed again below, the rows of the records that went are dropped.
    std::vector<const IRCUser*> touched;
    std::unordered_set<const IRCUser*> gone;
    const auto depart = [&](IRCUser* record) {
        touched.push_back(record);
        gone.insert(record);
    };
    for (const QStringList& nicks : lists) {
        QString vacated;
        for (const QString& nick : nicks) {
            if (nick.isEmpty())
                continue;
            if (!vacated.isNull() && IRCNickKey::sameFoldedText(nick, vacated))
                continue;
            // Read as its turn comes, as updateUser reads it: no frame's worth of members is held
            // at once.
            std::optional<IRCUser> user = m_channel->userSnapshotWithName(nick);
            IRCUser* stale = nullptr;
            IRCUser* record = recordShowing(nick, user, &stale);
            if (stale)
                depart(stale);
            if (!user)
                continue;
            const bool byID = !record;
            if (byID) {
                const auto [found, made] = m_records.try_emplace(user->uniqueID(), std::move(*user));
                if (made) {
                    remember(&found->second);
                    touched.push_back(&found->second);
                    continue;
                }
                record = &found->second;
                // A member that went and came back under its unique ID keeps its record.
                gone.erase(record);
            }
            QString renamedFrom = takeOldNick(record, *user);
            const bool renamed = !renamedFrom.isNull();
            if (renamed)
                vacated = std::move(renamedFrom);
            *record = std::move(*user);
            if (renamed || byID)
                remember(record);
            touched.push_back(record);
        }
    }

    // A member that went while a persistent index holds its row keeps the row through the layout
    // change, and loses it by a removal of its own afterwards: the selection and the current row
    // then change as they do when any row goes (and say so).
    std::vector<const IRCUser*> leaving;
    for (const IRCUser* record : persistentRecords) {
        if (record && gone.erase(record))
            leaving.push_back(record);
    }

    // The rows placed again, sorted, merged with the rows that stay (sorted already) into new
    // blocks in one pass. A placed row goes before the rows it ties with, as an inserted one does.
    const RecordSet changed(std::move(touched));
    std::vector<Row> placed;
    placed.reserve(changed.size());
    changed.forEach([&](const IRCUser* record) {
        if (!gone.count(record))
            placed.push_back(rowFor(record));
    });
    std::sort(placed.begin(), placed.end(), [this](const Row& a, const Row& b) { return less(a, b); });
    // Where the records held by persistent indexes are now.
    std::vector<const IRCUser*> held;
    for (const IRCUser* record : persistentRecords) {
        if (record)
            held.push_back(record);
    }
    const RecordSet heldSet(std::move(held));
    std::unordered_map<const IRCUser*, int> newRows;
    std::vector<std::vector<Row>> blocks;
    std::size_t count = 0;
    const auto emit = [&](const Row& row) {
        if (blocks.empty() || blocks.back().size() == Rows::BlockSize)
            blocks.emplace_back().reserve(Rows::BlockSize);
        blocks.back().push_back(row);
        if (heldSet.size() != 0 && heldSet.contains(row.user))
            newRows[row.user] = int(count);
        ++count;
    };
    const std::size_t before = m_rows.size();
    std::size_t next = 0;
    m_rows.takeEach([&](const Row& row) {
        if (changed.contains(row.user))
            return;
        for (; next < placed.size() && !less(row, placed[next]); ++next)
            emit(placed[next]);
        emit(row);
    });
    for (; next < placed.size(); ++next)
        emit(placed[next]);
    m_rows.adopt(std::move(blocks));
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        const IRCUser* record = persistentRecords[std::size_t(i)];
        const auto found = record ? newRows.find(record) : newRows.end();
        const int row = found != newRows.end() ? found->second : -1;
        moved.append(row >= 0 ? index(row, persistent[i].column()) : QModelIndex());
    }
    changePersistentIndexList(persistent, moved);
    for (const IRCUser* record : gone)
        m_records.erase(record->uniqueID());
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (m_rows.size() != before)
        countDidChange();
    for (const IRCUser* record : leaving)
        removeRecord(*record);
}

void QRUsersTableModel::remember(IRCUser* record)
{
    // The key shares the record's nick text.
    m_byNick.insert(IRCNickKey{record->nick()}, record);
}

void QRUsersTableModel::forget(const IRCUser& record)
{
    const auto key = m_byNick.constFind(IRCNickKey{record.nick()});
    if (key != m_byNick.cend() && *key == &record)
        m_byNick.erase(key);
    m_records.erase(record.uniqueID());
}

void QRUsersTableModel::countDidChange()
{
    if (m_countChangePending)
        return;
    m_countChangePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_countChangePending = false;
        Q_EMIT headerDataChanged(Qt::Horizontal, UsersColumn, UsersColumn);
    }, Qt::QueuedConnection);
}

void QRUsersTableModel::removeRecord(const IRCUser& record)
{
    const int row = rowOfRecord(record);
    if (row < 0) {
        m_records.erase(record.uniqueID());
        return;
    }
    beginRemoveRows({}, row, row);
    m_rows.erase(std::size_t(row));
    m_records.erase(record.uniqueID());
    endRemoveRows();
    countDidChange();
}

IRCUser* QRUsersTableModel::recordShowing(const QString& nick, const std::optional<IRCUser>& user, IRCUser** stale)
{
    const auto held = m_byNick.constFind(IRCNickKey{nick});
    if (held == m_byNick.cend())
        return nullptr;
    if (user && (*held)->uniqueID() == user->uniqueID())
        return *held;
    *stale = *held;
    m_byNick.erase(held);
    return nullptr;
}

QString QRUsersTableModel::takeOldNick(IRCUser* record, const IRCUser& user)
{
    // The same text is the same nick without hashing either.
    if (QuorExtension::sameText(record->nick(), user.nick()) || IRCNickKey{record->nick()} == IRCNickKey{user.nick()})
        return {};
    QString renamedFrom = record->nick();
    const auto key = m_byNick.constFind(IRCNickKey{renamedFrom});
    if (key != m_byNick.cend() && *key == record)
        m_byNick.erase(key);
    return renamedFrom;
}

QString QRUsersTableModel::updateUserNow(const QString& nick)
{
    if (!m_channel || nick.isEmpty())
        return {};
    std::optional<IRCUser> user = m_channel->userSnapshotWithName(nick);
    // The record of the row showing the nick: the member's own, or a stale row (a member that
    // left, or another member than the one that holds the nick now), which goes.
    IRCUser* stale = nullptr;
    IRCUser* record = recordShowing(nick, user, &stale);
    if (stale)
        removeRecord(*stale);
    if (!user)
        return {};
    // A record found by its unique ID (a renamed member's row still shows its old nick) gets its
    // nick's entry again; a member the table holds no record of (a join) gets one at once.
    const bool byID = !record;
    IRCUser* added = nullptr;
    if (byID) {
        // Moves the member into a new record only when there is none.
        const auto [found, made] = m_records.try_emplace(user->uniqueID(), std::move(*user));
        if (made)
            added = &found->second;
        else
            record = &found->second;
    }
    const int row = record ? rowOfRecord(*record) : -1;
    if (row < 0) {
        if (record) {
            forget(*record);
            const int id = user->uniqueID();
            added = &m_records.try_emplace(id, std::move(*user)).first->second;
        }
        const Row row = rowFor(added);
        const int place = placeFor(row);
        beginInsertRows({}, place, place);
        m_rows.insert(std::size_t(place), row);
        remember(added);
        endInsertRows();
        countDidChange();
        return {};
    }
    Row changed = rowFor(&*user);
    const int place = placeExcluding(changed, row);
    const QString renamedFrom = takeOldNick(record, *user);
    const bool renamed = !renamedFrom.isNull();
    // The key is worked out from the texts the record takes over.
    changed.user = record;
    if (place == row) {
        *record = std::move(*user);
        m_rows.set(std::size_t(row), changed);
        if (renamed || byID)
            remember(record);
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return renamedFrom;
    }
    // beginMoveRows counts the destination before the move; only the rows between are shifted.
    beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
    // The rows between shift by one (within the blocks they are in).
    m_rows.erase(std::size_t(row));
    *record = std::move(*user);
    m_rows.insert(std::size_t(place), changed);
    if (renamed || byID)
        remember(record);
    endMoveRows();
    return renamedFrom;
}
