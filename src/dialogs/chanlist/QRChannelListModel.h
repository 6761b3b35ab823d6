#pragma once
// The rows of the channel list window: the LIST replies of one request, filtered by user count
// and by a text in the channel name or the topic, sorted by a column, with the totals of what
// came and what was kept. Entries are taken one by one and shown together (flush), so a list of
// tens of thousands of channels costs the window one sort a second. Main thread only.

#include "AttributedText.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class QRChannelListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ChannelColumn = 0, UsersColumn = 1, TopicColumn = 2, ColumnCount = 3 };

    struct Filter {
        int minUsers = 0; // 0: no bound
        int maxUsers = 0; // 0: no bound
        QString contains; // case-sensitive; empty passes
        bool inChannelName = true;
    };
    struct Entry {
        QString channel;
        QString users;     // as sent
        int userCount = 0;
        QString topic;     // plain text, without formatting codes
        AttributedText styledTopic; // the topic with its colours, bold and underline; empty
                                    // when it has none (the plain text is shown)
        bool hasTopic = false;
        QString channelKey; // sort keys, folded once
        QString topicKey;
    };

    explicit QRChannelListModel(QObject* parent = nullptr);

    // A new request: no rows, zero totals, this filter.
    void begin(const Filter& filter);
    // One LIST reply as its tokens (prefix, numeric, own nick, channel, users[, topic]). Waits
    // for flush to be shown.
    void addEntry(const QStringList& tokens);
    // Shows what came since the last flush, sorted.
    void flush();
    void clear();
    void sortBy(Column column, bool ascending);
    Column sortColumn() const { return m_sortColumn; }
    bool ascending() const { return m_ascending; }

    quint64 totalUsers() const { return m_totalUsers; }
    quint64 keptUsers() const { return m_keptUsers; }
    quint64 totalChannels() const { return m_totalChannels; }
    quint64 keptChannels() const { return m_keptChannels; }
    // "Users %1 of %2 in %3 of %4 channels".
    QString statsLine() const;

    const Entry& entryAt(int row) const { return m_rows.at(row); }
    // The shown rows as text, a line per row: channel, users and topic separated by tabs (a tab
    // or line break inside a topic becomes a blank).
    QString listText() const;
    // Writes listText as UTF-8 to path; false with a reason in error when it cannot.
    bool save(const QString& path, QString* error) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void sortRows();

    Filter m_filter;
    QList<Entry> m_rows;
    QList<Entry> m_pending;
    Column m_sortColumn = ChannelColumn;
    bool m_ascending = true;
    quint64 m_totalUsers = 0;
    quint64 m_keptUsers = 0;
    quint64 m_totalChannels = 0;
    quint64 m_keptChannels = 0;
};
