/*
 * Turns the tokens of channel list replies into table rows. addEntry counts a reply in the totals
 * and, if it passes the filter, parks it in m_pending; flush moves the parked entries to m_rows,
 * the list that the views, the sort and listText read. begin has to come before the first entry of
 * a request, because the filter is applied on arrival and a later one does not reach entries
 * already taken. m_rows changes only inside a model reset, so a row number kept from before may
 * mean another entry afterwards.
 */
#include "QRChannelListModel.h"

#include "AtomicFile.h"
#include "IRCControlCodes.h"

#include <QFile>
#include <algorithm>

namespace {

// Swaps each separator for one blank and removes nothing, so the length stays the same; addEntry
// relies on that.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == u'\0')
            c = u' ';
    }
    return text;
}

} // namespace

QRChannelListModel::QRChannelListModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void QRChannelListModel::begin(const Filter& filter)
{
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_pending.clear();
    m_totalUsers = m_keptUsers = m_totalChannels = m_keptChannels = 0;
    endResetModel();
}

void QRChannelListModel::addEntry(const QStringList& tokens)
{
    Entry entry;
    if (tokens.size() == 6 || tokens.size() == 5) {
        entry.channel = tokens.at(3);
        entry.users = tokens.at(4);
        if (tokens.size() == 6) {
            const QString topic = oneLine(tokens.at(5));
            entry.topic = QuorExtension::stringWithoutControlCodes(topic);
            // Both strings have been through oneLine, so a shorter one means codes were taken out:
            // 12 characters with two one-character codes leave 10. Only then is a styled copy
            // built.
            if (entry.topic.size() != topic.size())
                entry.styledTopic = QuorExtension::attributedStringWithAttributes(topic, nullptr);
            entry.hasTopic = true;
        }
    }
    bool ok = false;
    // A negative number becomes 0, since the cast to quint64 below would turn it into a huge
    // total.
    entry.userCount = std::max(0, entry.users.trimmed().toInt(&ok));
    if (!ok)
        entry.userCount = 0;
    m_totalUsers += quint64(entry.userCount);
    ++m_totalChannels;
    // The totals above already include this entry. With minUsers 10 and a channel of 4 users, the
    // total grows by 4 and the kept sums stay.
    if ((m_filter.minUsers > 0 && entry.userCount < m_filter.minUsers) ||
        (m_filter.maxUsers > 0 && entry.userCount > m_filter.maxUsers))
        return;
    // A topic search can only reject a topic that came: an entry without one passes.
    if (!m_filter.contains.isEmpty()) {
        if (m_filter.inChannelName ? !entry.channel.contains(m_filter.contains)
                                   : entry.hasTopic && !entry.topic.contains(m_filter.contains))
            return;
    }
    m_keptUsers += quint64(entry.userCount);
    ++m_keptChannels;
    entry.channelKey = entry.channel.toCaseFolded();
    entry.topicKey = entry.topic.toCaseFolded();
    m_pending.append(std::move(entry));
}

void QRChannelListModel::flush()
{
    beginResetModel();
    m_rows.append(std::move(m_pending));
    // Puts the moved-from list back into a known empty state for the next addEntry.
    m_pending = {};
    sortRows();
    endResetModel();
}

void QRChannelListModel::clear()
{
    begin(m_filter);
}

void QRChannelListModel::sortBy(Column column, bool ascending)
{
    beginResetModel();
    m_sortColumn = column;
    m_ascending = ascending;
    sortRows();
    endResetModel();
}

// Runs inside the caller's model reset. Equal rows keep their order in both directions, because
// descending swaps the arguments instead of reversing the result: a(5), b(9), c(5) by users
// descending gives b, a, c.
void QRChannelListModel::sortRows()
{
    const auto less = [column = m_sortColumn](const Entry& a, const Entry& b) {
        switch (column) {
        case UsersColumn: return a.userCount < b.userCount;
        case TopicColumn: return a.topicKey < b.topicKey;
        default: return a.channelKey < b.channelKey;
        }
    };
    if (m_ascending)
        std::stable_sort(m_rows.begin(), m_rows.end(), less);
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Entry& a, const Entry& b) { return less(b, a); });
}

QString QRChannelListModel::statsLine() const
{
    return tr("Users %1 of %2 in %3 of %4 channels").arg(m_keptUsers).arg(m_totalUsers).arg(m_keptChannels).arg(m_totalChannels);
}

QString QRChannelListModel::listText() const
{
    QString text;
    for (const Entry& entry : m_rows) {
        // The topic was cleaned of separators in addEntry; channel and users are stored as they
        // came, so they are cleaned here.
        text += oneLine(entry.channel) + u'\t' + oneLine(entry.users) + u'\t' + entry.topic + u'\n';
    }
    return text;
}

bool QRChannelListModel::save(const QString& path, QString* error) const
{
    return AtomicFile::writeWhole(path, listText().toUtf8(), error);
}

int QRChannelListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QRChannelListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QRChannelListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Entry& entry = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ChannelColumn: return entry.channel;
        case UsersColumn: return entry.users;
        case TopicColumn: return entry.topic;
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == TopicColumn && !entry.topic.isEmpty())
        return entry.topic;
    if (role == Qt::TextAlignmentRole && index.column() == UsersColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant QRChannelListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ChannelColumn: return tr("Channel");
    case UsersColumn: return tr("Users");
    case TopicColumn: return tr("Topic");
    default: return {};
    }
}
