#pragma once
// The rows of the users table: value snapshots of one channel's members, in the order the user
// chose (by status or by nick, either way). A whole reload copies the sorted members under the
// channel's lock; a change of some members (a mode, a join) re-reads only those members and moves
// or updates only their rows. The "Status" column shows the mark of the highest rank, the "Users"
// column the nick (grey while away, and while its private or public messages are ignored).
// Main thread only.

#include "IRCChannel.h"
#include "IRCUser.h"

#include <QAbstractTableModel>
#include <QPointer>


class QRUsersTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { StatusColumn = 0, UsersColumn = 1, ColumnCount = 2 };
    static constexpr int NickRole = Qt::UserRole + 1;
    // Dragged rows: their nicks, joined by ",", under this type and as plain text.
    static inline const QString UsersMimeType = QStringLiteral("application/x-quor-usertable");

    explicit QRUsersTableModel(QObject* parent = nullptr);
    ~QRUsersTableModel() override;

    // The channel shown (null, or a query: no rows); reloads.
    void setChannel(IRCChannel* channel);
    IRCChannel* channel() const { return m_channel; }
    void setSortOrder(IRCUser::SortOrder order, bool ascending);
    // Sets the channel and the order without reloading (the caller reloads once).
    void configure(IRCChannel* channel, IRCUser::SortOrder order, bool ascending);
    IRCUser::SortOrder sortOrder() const { return m_order; }
    bool ascending() const { return m_ascending; }

    // Copies the members again, sorted.
    void reload();
    // Re-reads the named members: a member that left loses its row, a new one gets a row at its
    // place, a changed one is updated (and moved when its place changed).
    void updateUsers(const QStringList& nicks);

    const IRCUser& userAtRow(int row) const { return m_users.at(row); }
    int rowOfUser(int uniqueID) const;
    // The mark of the member's highest rank: "~", "&", "@", "%", "+" or "".
    static QString statusMark(const IRCUser& user);
    // Its colour: blue owner, purple admin, red operator, orange half-operator, green voice.
    static QColor markColor(const IRCUser& user);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows are dragged out as the list of their nicks in row order: a property list array of the
    // type the input line takes ("UserTablePboardType"), and joined by "," under UsersMimeType
    // (what the outline takes) and as plain text.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Clicking a header: "Status" sorts by status, "Users" by nick.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // The member's private or public messages are ignored on the channel's connection.
    bool isIgnored(const IRCUser& user) const;
    void updateUser(const QString& nick);
    int placeFor(const IRCUser& user) const;
    int placeExcluding(const IRCUser& user, int row) const;

    QPointer<IRCChannel> m_channel;
    QList<IRCUser> m_users;
    QList<int> m_ids; // the members' unique IDs, in row order
    IRCUser::SortOrder m_order = IRCUser::SortOrder::Nick;
    bool m_ascending = true;
};
