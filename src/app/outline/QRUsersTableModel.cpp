#include "QRUsersTableModel.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "QRIgnoreManager.h"
#include "input/QuorTextView.h"

#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QSet>
#include <algorithm>

QRUsersTableModel::QRUsersTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // An ignore added or removed on the channel's connection greys or ungreys its nicks.
    NotificationCenter::defaultCenter()->addObserver(
        this, QRIgnoreManager::IgnoresDidChange, nullptr, [this](const Notification& n) {
            if (m_channel && n.object.data() == static_cast<QObject*>(m_channel->connection()) && !m_users.isEmpty())
                Q_EMIT dataChanged(index(0, UsersColumn), index(int(m_users.size()) - 1, UsersColumn), {Qt::ForegroundRole});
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
    beginResetModel();
    m_users = m_channel ? m_channel->sortedUsers(m_order, m_ascending) : QList<IRCUser>();
    m_ids.clear();
    m_ids.reserve(m_users.size());
    for (const IRCUser& user : std::as_const(m_users))
        m_ids.append(user.uniqueID());
    endResetModel();
}

void QRUsersTableModel::updateUsers(const QStringList& nicks)
{
    for (const QString& nick : nicks)
        updateUser(nick);
}

// The IDs are kept apart from the records, in row order: scanning them stays in a few cache lines
// per thousand members.
int QRUsersTableModel::rowOfUser(int uniqueID) const
{
    const auto it = std::find(m_ids.cbegin(), m_ids.cend(), uniqueID);
    return it == m_ids.cend() ? -1 : int(it - m_ids.cbegin());
}

// The row before which user goes among the others (binary search: the rows are sorted).
int QRUsersTableModel::placeFor(const IRCUser& user) const
{
    const auto it = std::lower_bound(m_users.cbegin(), m_users.cend(), user, [this](const IRCUser& a, const IRCUser& b) {
        return IRCUser::precedes(m_order, m_ascending, a, b);
    });
    return int(it - m_users.cbegin());
}

// The row the changed member at row goes to, counted as if its old record were out of the list:
// the rows before and after it are each sorted, so each side is searched on its own.
int QRUsersTableModel::placeExcluding(const IRCUser& user, int row) const
{
    const auto less = [this](const IRCUser& a, const IRCUser& b) { return IRCUser::precedes(m_order, m_ascending, a, b); };
    const auto begin = m_users.cbegin();
    const auto before = std::lower_bound(begin, begin + row, user, less);
    if (before != begin + row)
        return int(before - begin);
    return int(std::lower_bound(begin + row + 1, m_users.cend(), user, less) - begin) - 1;
}

void QRUsersTableModel::updateUser(const QString& nick)
{
    if (!m_channel)
        return;
    const std::optional<IRCUser> user = m_channel->userSnapshotWithName(nick);
    int row = user ? rowOfUser(user->uniqueID()) : -1;
    for (int i = 0; !user && i < m_users.size() && row < 0; ++i) {
        if (m_users.at(i).nick().compare(nick, Qt::CaseInsensitive) == 0)
            row = i;
    }
    if (!user) {
        if (row >= 0) {
            beginRemoveRows({}, row, row);
            m_users.removeAt(row);
            m_ids.removeAt(row);
            endRemoveRows();
            Q_EMIT headerDataChanged(Qt::Horizontal, UsersColumn, UsersColumn);
        }
        return;
    }
    if (row < 0) {
        const int place = placeFor(*user);
        beginInsertRows({}, place, place);
        m_users.insert(place, *user);
        m_ids.insert(place, user->uniqueID());
        endInsertRows();
        Q_EMIT headerDataChanged(Qt::Horizontal, UsersColumn, UsersColumn);
        return;
    }
    const int place = placeExcluding(*user, row);
    if (place == row) {
        m_users[row] = *user;
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return;
    }
    // beginMoveRows counts the destination before the move; only the rows between are shifted.
    beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
    m_users.move(row, place);
    m_ids.move(row, place);
    m_users[place] = *user;
    endMoveRows();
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
    return parent.isValid() ? 0 : int(m_users.size());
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
    if (!index.isValid() || index.row() >= m_users.size())
        return {};
    const IRCUser& user = m_users.at(index.row());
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
        if (index.isValid() && index.row() < m_users.size() && !seen.contains(index.row())) {
            seen.insert(index.row());
            rows.append(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    QStringList nicks;
    for (int row : std::as_const(rows)) {
        if (!m_users.at(row).nick().isEmpty())
            nicks.append(m_users.at(row).nick());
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
    return m_channel ? tr("Users (%1)").arg(m_users.size()) : tr("No users");
}

void QRUsersTableModel::sort(int column, Qt::SortOrder order)
{
    setSortOrder(column == StatusColumn ? IRCUser::SortOrder::Status : IRCUser::SortOrder::Nick,
                 order == Qt::AscendingOrder);
}

