#pragma once
// The rows of the users table: value snapshots of one channel's members, in the order the user
// chose (by status or by nick, either way). A whole reload copies the sorted members under the
// channel's lock; a change of some members (a mode, a join, a part, a nick change) re-reads only
// those members and inserts, removes, moves or updates only their rows, each found by binary
// search on its sort key, so one change costs the same in a channel of ten members and one of
// twenty thousand. The "Status" column shows the mark of the highest rank, the "Users" column the
// nick (grey while away, and while its private or public messages are ignored). Main thread only.
//
// While members stream in, their changes wait (queueUsers) and are applied once a frame of the
// window: many at once by one merge of the changed rows into the others and one layout change
// (the selection and the current row follow their members), a few row by row. Until then every
// reader sees the rows the last signals told of.

#include "IRCChannel.h"
#include "IRCUser.h"
#include "QRUsersTableRows.h"

#include <QAbstractTableModel>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>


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

    // Copies the members again, sorted; changes still waiting are dropped (the copy holds them).
    void reload();
    // Names members whose rows to re-read as updateUsers does. The first few names of a frame of
    // the window are re-read at once (a lone change shows as before); the others wait for the
    // frame's end and are applied together, and so does every change of the frame that follows.
    void queueUsers(const QStringList& nicks);
    // Applies the changes waiting now (what acts for the user reads the rows after this).
    void applyPending();
    bool hasPending() const { return !m_pending.empty(); }
    // The window's frame in milliseconds, asked when a change comes (none: no frame).
    void setFrameSource(std::function<int()> frameMilliseconds) { m_frame = std::move(frameMilliseconds); }
    // The names a frame applies at once; more names than this waiting are applied by one merge
    // of the rows, fewer row by row.
    static constexpr qsizetype MergeAbove = 16;
    // Re-reads the named members now (after the changes waiting): a member that left loses its
    // row, a new one gets a row at its place, a changed one is updated (and moved when its place
    // changed). A nick change names the
    // new nick before the old one, so that the member's row moves instead of going and coming;
    // the old nick, which the move has left, is not read again (a member that took it since is
    // named by a later change).
    void updateUsers(const QStringList& nicks);
    // Re-reads one member. Answers the nick its row showed before when the member's row was
    // renamed, else a null text.
    QString updateUser(const QString& nick);

    const IRCUser& userAtRow(int row) const { return *m_rows.at(std::size_t(row)).user; }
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

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void updateUsersNow(const QStringList& nicks);
    QString updateUserNow(const QString& nick);
    // The record of the row showing nick when it is user's (the member now holding the nick);
    // a stale one (a member that left, or another member than user) loses the nick's entry and is
    // given in stale, for the caller to let go of.
    IRCUser* recordShowing(const QString& nick, const std::optional<IRCUser>& user, IRCUser** stale);
    // When user (the record's member as the channel has it now) holds another nick than the
    // record: the record's old nick, whose entry goes; else a null text.
    QString takeOldNick(IRCUser* record, const IRCUser& user);
    // Applies the lists of names of one frame: re-reads each named member, then rebuilds the rows
    // by one merge and tells the view of one layout change.
    void applyMerged(const std::vector<QStringList>& lists);
    void dropPending();
    // The member's private or public messages are ignored on the channel's connection.
    bool isIgnored(const IRCUser& user) const;
    using Row = QRUsersTableRow;
    using Rows = QRUsersTableRows;
    static constexpr int KeyWords = Row::KeyWords;
    Row rowFor(const IRCUser* user) const;
    // The first of the rows [first, last) that row does not come after (binary search).
    int lowerBound(int first, int last, const Row& row) const;
    // Whether row a comes before row b in the order (inline: a merge of twenty thousand rows asks
    // it of each).
    bool less(const Row& a, const Row& b) const;
    // The row of a record the table holds (found by its sort key), -1 when it holds none.
    int rowOfRecord(const IRCUser& record) const;
    int placeFor(const Row& row) const;
    int placeExcluding(const Row& row, int at) const;
    // Removes the record and its row (when it has one); the caller has taken its nick's entry.
    void removeRecord(const IRCUser& record);
    // The "Users (n)" title changed: told once when the event loop comes round, however many
    // members came and went meanwhile.
    void countDidChange();
    void forget(const IRCUser& record);
    void remember(IRCUser* record);

    QPointer<IRCChannel> m_channel;
    // The rows point into m_records, whose nodes keep each record in place: inserting or
    // removing a row moves small rows, not records.
    Rows m_rows;
    std::unordered_map<int, IRCUser> m_records; // by unique ID
    // The record of the row holding a nick: a part or a mode change finds its record without a
    // second look-up by unique ID.
    QHash<IRCNickKey, IRCUser*> m_byNick;
    IRCUser::SortOrder m_order = IRCUser::SortOrder::Nick;
    bool m_ascending = true;
    bool m_countChangePending = false;
    // The lists of names waiting for the frame's end, as they came.
    std::vector<QStringList> m_pending;
    qsizetype m_pendingNames = 0;
    QBasicTimer m_applyTimer;
    // The frame begun last, and how many names were applied in it.
    QElapsedTimer m_frameStarted;
    qsizetype m_namesApplied = 0;
    std::function<int()> m_frame;
};

inline bool QRUsersTableModel::less(const Row& a, const Row& b) const
{
    const bool status = m_order == IRCUser::SortOrder::Status;
    if (status && a.weight != b.weight)
        return m_ascending ? a.weight < b.weight : a.weight > b.weight;
    if (!a.keyed || !b.keyed || a.key == b.key)
        return IRCUser::precedes(m_order, m_ascending, *a.user, *b.user);
    // Members of equal standing stay in nick order whichever way the status order runs.
    return status || m_ascending ? a.key < b.key : a.key > b.key;
}
