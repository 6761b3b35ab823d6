#pragma once
// The main window's outline: a row for each connection and, under it, for each of its channels and
// queries, with their users counts and unread counts. Selecting a row shows its context; a row
// dragged out asks for a window of its own; nicks dropped on a row ask for their WHOIS or invite
// them. The outline moves between the window and a drawer of its own. Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <vector>

class IRCChannel;
class QRContext;
class QRContextChannelTableCell;
class QTreeWidgetItem;
struct QRMainWindowParts;

class QRMainOutline final : public QObject {
public:
    static constexpr int UsersColumn = 1;
    static constexpr int LeaveColumn = 2;

    explicit QRMainOutline(QRMainWindowParts& parts);

    // Connects the widgets made since.
    void connectWidgets();
    void reload();
    QTreeWidgetItem* itemForContext(QRContext* context) const;
    // The row of a channel or query of a connection that has a row; false when its connection has
    // none (the whole outline is reloaded then).
    bool addItem(IRCChannel* channel);
    // Selects the context's row when it has one (the selection then shows it).
    void selectContext(QRContext* context);
    // Selects, scrolls to and redraws the row of the context just shown, when it has one.
    void showCurrentRow(QRContext* context);
    // Page Up / Page Down in the input line: the row above or below is shown.
    void switchContextUp(bool up);
    // The current context's row in the outline, counted from the top; -1 when it has none.
    int currentRow() const;
    // After the current context went: shows the context of the outline row it had (row, counted
    // from the top, that of the row which took its place), else of the last row, else none.
    void showRemainingContext(int row);
    // The channel's users count is set once the event loop comes round: a burst of joins and parts
    // sets each count once, not once per member.
    void queueUserCount(IRCChannel* channel);
    // Moves the outline between the main window and the side drawer.
    void moveChannelTable();
    void showHideChannels();
    bool channelsListHidden() const;

private:
    QTreeWidgetItem* newItem(QTreeWidgetItem* parent, QRContext* context, const QString& text);
    QRContext* contextForItem(QTreeWidgetItem* item) const;
    void selectionDidChange();
    void willDisplayCell(QRContextChannelTableCell& cell, QTreeWidgetItem* item) const;
    void showUserCounts();
    void draggedOut(const QString& contextID, const QPoint& globalPoint);
    void usersDropped(const QStringList& nicks, QTreeWidgetItem* item);

    QRMainWindowParts& m_parts;
    bool m_reloading = false;
    // The outline's row of each context: a join, a count or a selection finds its row at once.
    QHash<const QObject*, QTreeWidgetItem*> m_items;
    std::vector<QPointer<IRCChannel>> m_countsToShow;
};
