#include "QRUsersTableModel.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "QRIgnoreManager.h"
#include "QuorTextView.h"

#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QSet>
#include <QTimerEvent>
#include <algorithm>
#include <optional>
#include <stdexcept>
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

QRUsersTableModel::QRUsersTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // An ignore added or removed on the channel's connection greys or ungreys its nicks.
    NotificationCenter::defaultCenter()->addObserver(
        this, QRIgnoreManager::IgnoresDidChange, nullptr, [this](const Notification& n) {
            if (m_channel && n.object.data() == static_cast<QObject*>(m_channel->connection()) && !m_rows.empty())
                Q_EMIT dataChanged(index(0, UsersColumn), index(int(m_rows.size()) - 1, UsersColumn), {Qt::ForegroundRole});
        });
}

QRUsersTableModel::~QRUsersTableModel()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

bool QRUsersTableModel::isIgnored(const IRCUser& user) const
{
    IRCConnection* connection = m_channel ? m_channel->connection() : nullptr;
    const QRIgnoreManager* ignores = connection ? connection->ignoreManager() : nullptr;
    if (!ignores || ignores->numberOfIgnores() == 0)
        return false;
    // An entry names a nick or a nick!user@host mask.
    const auto ignored = [ignores](const QString& text) {
        return ignores->isIgnoredNick(text, QRIgnore::Msgs) == 1 || ignores->isIgnoredNick(text, QRIgnore::Public) == 1;
    };
    return ignored(user.nick()) || (!user.userHost().isEmpty() && ignored(user.nickuserhost()));
}

void QRUsersTableModel::setChannel(IRCChannel* channel)
{
    m_channel = channel && !channel->isQuery() ? channel : nullptr;
    reload();
}

void QRUsersTableModel::configure(IRCChannel* channel, IRCUser::SortOrder order, bool ascending)
{
    // The caller reloads: the changes waiting are in what it reads.
    dropPending();
    m_channel = channel && !channel->isQuery() ? channel : nullptr;
    m_order = order;
    m_ascending = ascending;
}

void QRUsersTableModel::setSortOrder(IRCUser::SortOrder order, bool ascending)
{
    if (order == m_order && ascending == m_ascending)
        return;
    m_order = order;
    m_ascending = ascending;
    reload();
}

void QRUsersTableModel::reload()
{
    dropPending();
    beginResetModel();
    m_rows.clear();
    m_records.clear();
    m_byNick.clear();
    if (m_channel) {
        QList<IRCUser> sorted = m_channel->sortedUsers(m_order, m_ascending);
        m_records.reserve(std::size_t(sorted.size()));
        m_byNick.reserve(sorted.size());
        for (IRCUser& user : sorted) {
            const int id = user.uniqueID();
            IRCUser* held = &m_records.try_emplace(id, std::move(user)).first->second;
            m_rows.push_back(rowFor(held));
            remember(held);
        }
    }
    endResetModel();
}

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

int QRUsersTableModel::rowOfUser(int uniqueID) const
{
    const auto found = m_records.find(uniqueID);
    return found == m_records.end() ? -1 : rowOfRecord(found->second);
}

QRUsersTableModel::Row QRUsersTableModel::rowFor(const IRCUser* user) const
{
    Row row;
    row.user = user;
    if (m_order == IRCUser::SortOrder::Status)
        row.weight = user->statusWeight();
    const QString& text = m_order == IRCUser::SortOrder::UserHost ? user->userHost() : user->nick();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    constexpr qsizetype KeyUnits = 4 * KeyWords;
    const qsizetype length = std::min<qsizetype>(text.size(), KeyUnits);
    for (qsizetype i = 0; i < KeyUnits; ++i) {
        char32_t folded = 0;
        if (i < length) {
            if (units[i] == u'\0' || QChar::isSurrogate(units[i]))
                return row;
            const char16_t unit = units[i];
            // ASCII folds to lower case (the common nick); the rest through the full table.
            folded = unit < 0x80 ? char32_t(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit)
                                 : QChar::toCaseFolded(char32_t(unit));
            if (folded > 0xffff)
                return row;
        }
        quint64& word = row.key[std::size_t(i / 4)];
        word = (word << 16) | folded;
    }
    row.keyed = true;
    return row;
}

bool QRUsersTableModel::less(const Row& a, const Row& b) const
{
    const bool status = m_order == IRCUser::SortOrder::Status;
    if (status && a.weight != b.weight)
        return m_ascending ? a.weight < b.weight : a.weight > b.weight;
    if (!a.keyed || !b.keyed || a.key == b.key)
        return IRCUser::precedes(m_order, m_ascending, *a.user, *b.user);
    // Members of equal standing stay in nick order whichever way the status order runs.
    return status || m_ascending ? a.key < b.key : a.key > b.key;
}

template<typename Before>
std::size_t QRUsersTableModel::Rows::partitionPoint(std::size_t first, std::size_t last, Before before) const
{
    if (first >= last)
        return first;
    const auto [firstBlock, firstAt] = locate(first);
    const std::size_t lastBlock = locate(last - 1).first;
    // The row that ends block b within the range: the block's last row unless the range ends
    // inside the block.
    const auto endOf = [&](std::size_t b) -> const Row& {
        const std::size_t blockEnd = m_starts[b] + m_blocks[b].size();
        if (blockEnd <= last)
            return m_lasts[b];
        return m_blocks[b][last - 1 - m_starts[b]];
    };
    // The first block whose last row in the range is not before: the point lies in it.
    std::size_t low = firstBlock;
    std::size_t count = lastBlock - firstBlock + 1;
    while (count > 0) {
        const std::size_t step = count / 2;
        if (before(endOf(low + step))) {
            low += step + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    if (low > lastBlock)
        return last;
    const std::vector<Row>& rows = m_blocks[low];
    const std::size_t from = low == firstBlock ? firstAt : 0;
    const std::size_t to = std::min(m_starts[low] + rows.size(), last) - m_starts[low];
    const auto point = std::partition_point(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to), before);
    return m_starts[low] + std::size_t(point - rows.begin());
}

int QRUsersTableModel::lowerBound(int first, int last, const Row& row) const
{
    if (first >= last)
        return first;
    return int(m_rows.partitionPoint(std::size_t(first), std::size_t(last),
                                     [this, &row](const Row& held) { return less(held, row); }));
}

int QRUsersTableModel::rowOfRecord(const IRCUser& record) const
{
    const Row key = rowFor(&record);
    const int size = int(m_rows.size());
    int at = lowerBound(0, size, key);
    // Members the order cannot tell apart (nicks equal ignoring case beyond ASCII) sit side by side.
    for (; at < size && !less(key, m_rows[std::size_t(at)]); ++at) {
        if (m_rows[std::size_t(at)].user == &record)
            return at;
    }
    for (int row = 0; row < size; ++row) {
        if (m_rows[std::size_t(row)].user == &record)
            return row;
    }
    return -1;
}

// The row before which a new row goes among the others (binary search: the rows are sorted).
int QRUsersTableModel::placeFor(const Row& row) const
{
    return lowerBound(0, int(m_rows.size()), row);
}

// The row the changed member at row at goes to, counted as if its old row were out of the list:
// the rows before and after it are each sorted, so each side is searched on its own. A member
// whose neighbours still come before and after it (a mode change in nick order, a change of
// voice among members of one rank) stays without a search.
int QRUsersTableModel::placeExcluding(const Row& row, int at) const
{
    if (at > 0 && !less(m_rows[std::size_t(at - 1)], row))
        return lowerBound(0, at - 1, row);
    const int size = int(m_rows.size());
    if (at + 1 < size && less(m_rows[std::size_t(at + 1)], row))
        return lowerBound(at + 2, size, row) - 1;
    return at;
}

std::pair<std::size_t, std::size_t> QRUsersTableModel::Rows::locate(std::size_t i) const
{
    if (m_blocks.empty())
        return {0, 0};
    if (i >= m_size)
        return {m_blocks.size() - 1, m_blocks.back().size()};
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), i);
    const std::size_t block = std::size_t(after - m_starts.cbegin()) - 1;
    return {block, i - m_starts[block]};
}

const QRUsersTableModel::Row& QRUsersTableModel::Rows::operator[](std::size_t i) const
{
    const auto [block, at] = locate(i);
    return m_blocks[block][at];
}

void QRUsersTableModel::Rows::set(std::size_t i, const Row& row)
{
    const auto [block, at] = locate(i);
    m_blocks[block][at] = row;
    if (at + 1 == m_blocks[block].size())
        m_lasts[block] = row;
}

const QRUsersTableModel::Row& QRUsersTableModel::Rows::at(std::size_t i) const
{
    if (i >= m_size)
        throw std::out_of_range("users table row");
    return (*this)[i];
}

void QRUsersTableModel::Rows::adopt(std::vector<std::vector<Row>>&& blocks)
{
    clear();
    m_blocks = std::move(blocks);
    m_starts.reserve(m_blocks.size());
    m_lasts.reserve(m_blocks.size());
    for (const std::vector<Row>& block : m_blocks) {
        m_starts.push_back(m_size);
        m_lasts.push_back(block.back());
        m_size += block.size();
    }
}

void QRUsersTableModel::Rows::clear()
{
    m_blocks.clear();
    m_starts.clear();
    m_lasts.clear();
    m_size = 0;
}

void QRUsersTableModel::Rows::insert(std::size_t i, const Row& row)
{
    if (m_blocks.empty()) {
        m_blocks.emplace_back().reserve(BlockSize);
        m_starts.push_back(0);
        m_lasts.push_back(row);
    }
    const auto [block, at] = locate(i);
    std::vector<Row>& rows = m_blocks[block];
    rows.insert(rows.begin() + std::ptrdiff_t(at), row);
    m_lasts[block] = rows.back();
    ++m_size;
    for (std::size_t b = block + 1; b < m_starts.size(); ++b)
        ++m_starts[b];
    // A full block splits in two halves, each holding no more room than its rows: a table filled
    // in order (a reload) appends to its last block only, so the others would keep half of their
    // room empty for good.
    if (rows.size() >= 2 * BlockSize) {
        std::vector<Row> upper(rows.begin() + std::ptrdiff_t(BlockSize), rows.end());
        rows.resize(BlockSize);
        rows.shrink_to_fit();
        m_lasts.insert(m_lasts.begin() + std::ptrdiff_t(block) + 1, upper.back());
        m_lasts[block] = rows.back();
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(block) + 1, std::move(upper));
        m_starts.insert(m_starts.begin() + std::ptrdiff_t(block) + 1, m_starts[block] + BlockSize);
    }
}

void QRUsersTableModel::Rows::erase(std::size_t i)
{
    const auto [block, at] = locate(i);
    std::vector<Row>& rows = m_blocks[block];
    rows.erase(rows.begin() + std::ptrdiff_t(at));
    --m_size;
    for (std::size_t b = block + 1; b < m_starts.size(); ++b)
        --m_starts[b];
    if (rows.empty()) {
        m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(block));
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(block));
        m_lasts.erase(m_lasts.begin() + std::ptrdiff_t(block));
    } else {
        m_lasts[block] = rows.back();
    }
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

QString QRUsersTableModel::statusMark(const IRCUser& user)
{
    if (user.chanOwner())
        return QStringLiteral("~");
    if (user.chanAdmin())
        return QStringLiteral("&");
    if (user.chanOp())
        return QStringLiteral("@");
    if (user.halfOp())
        return QStringLiteral("%");
    if (user.voice())
        return QStringLiteral("+");
    return QString();
}

int QRUsersTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QRUsersTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QColor QRUsersTableModel::markColor(const IRCUser& user)
{
    if (user.chanOwner())
        return QColor(0x1f, 0x4f, 0xd8);
    if (user.chanAdmin())
        return QColor(0x8a, 0x2b, 0xc2);
    if (user.chanOp())
        return QColor(0xd0, 0x1c, 0x1c);
    if (user.halfOp())
        return QColor(0xd8, 0x7a, 0x00);
    return QColor(0x1c, 0x9a, 0x2e);
}

QVariant QRUsersTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const IRCUser& user = *m_rows[std::size_t(index.row())].user;
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == StatusColumn ? statusMark(user) : user.nick();
    case NickRole:
        return user.nick();
    case Qt::ForegroundRole:
        if (user.away() || (index.column() == UsersColumn && isIgnored(user)))
            return QColor(0x99, 0x99, 0x99);
        return index.column() == StatusColumn ? QVariant(markColor(user)) : QVariant();
    case Qt::FontRole:
        if (index.column() == StatusColumn) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == StatusColumn ? QVariant(Qt::AlignCenter) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags QRUsersTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList QRUsersTableModel::mimeTypes() const
{
    return {QuorTextView::UserTablePboardType, UsersMimeType, QStringLiteral("text/plain")};
}

QMimeData* QRUsersTableModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    QSet<int> seen;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < rowCount() && !seen.contains(index.row())) {
            seen.insert(index.row());
            rows.append(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    QStringList nicks;
    for (int row : std::as_const(rows)) {
        if (!m_rows[std::size_t(row)].user->nick().isEmpty())
            nicks.append(m_rows[std::size_t(row)].user->nick());
    }
    const std::optional<QByteArray> list = PropertyList::toXml(QVariant(nicks).toList());
    if (nicks.isEmpty() || !list)
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QuorTextView::UserTablePboardType, *list);
    const QString joined = nicks.join(QLatin1Char(','));
    data->setData(UsersMimeType, joined.toUtf8());
    data->setText(joined);
    return data;
}

QVariant QRUsersTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == StatusColumn)
        return QString();
    return m_channel ? tr("Users (%1)").arg(m_rows.size()) : tr("No users");
}

void QRUsersTableModel::sort(int column, Qt::SortOrder order)
{
    setSortOrder(column == StatusColumn ? IRCUser::SortOrder::Status : IRCUser::SortOrder::Nick,
                 order == Qt::AscendingOrder);
}

