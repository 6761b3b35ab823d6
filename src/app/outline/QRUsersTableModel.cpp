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
#include <algorithm>
#include <optional>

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

int QRUsersTableModel::rowOfUser(int uniqueID) const
{
    const auto found = m_records.find(uniqueID);
    return found == m_records.end() ? -1 : rowOfRecord(found->second);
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

