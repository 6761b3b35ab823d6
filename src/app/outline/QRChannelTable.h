#pragma once
// The main window's outline of connections with their channels and queries. It never takes the
// keyboard focus; rows of connections being set up show a spinning indicator in the "Leave"
// column; the name cells show unread and highlight counters that the data source sets before
// each row is drawn. Items carry their context's string identifier under ContextIDRole. A channel
// or query row dragged out of the outline and dropped outside it is reported with its identifier
// (contextDraggedOut); nicks dragged from a users list and dropped on a row are reported with that
// row (usersDropped). Main thread only.

#include "QRGradient.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QTreeWidget>
#include <functional>
#include <vector>

class QAction;
class QRChannelTableColumn;
class QRChannelTableScroller;
class QRContextChannelTableCell;

class QRChannelTable : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int ContextIDRole = Qt::UserRole + 2;
    // Called before a name cell is drawn, to set its counters from the row's item.
    using WillDisplayCell = std::function<void(QRContextChannelTableCell& cell, QTreeWidgetItem* item)>;

    explicit QRChannelTable(QWidget* parent = nullptr);
    ~QRChannelTable() override;

    // The column that shows the spinning indicators (identifier "Leave") and the one that shows
    // names with counters.
    void setLeaveColumn(int column);
    int leaveColumn() const { return m_leaveColumnIndex; }
    void setNameColumn(int column) { m_nameColumn = column; }
    int nameColumn() const { return m_nameColumn; }
    QRChannelTableColumn* leaveTableColumn() const { return m_leaveColumn; }
    QRChannelTableScroller* scroller() const { return m_scroller; }

    void setWillDisplayCell(WillDisplayCell handler) { m_willDisplayCell = std::move(handler); }
    const WillDisplayCell& willDisplayCell() const { return m_willDisplayCell; }

    bool isCollapsed() const { return m_isCollapsed; }

    void addSpinningCellForItem(const QString& contextID);
    void removeSpinningCellForItem(const QString& contextID);
    void startSpinningAnimationForItem(const QString& contextID);
    void stopSpinningAnimationForItem(const QString& contextID);

    // Hides the header row or puts it back; the action's title follows ("Hide Table Columns"
    // while shown, "Show Table Columns" while hidden).
    void showHideTableColumns();
    QAction* showHideTableColumnsAction() const { return m_showHideAction; }

    QTreeWidgetItem* itemForIndex(const QModelIndex& index) const { return itemFromIndex(index); }
    // Draws the item's row again (its counters changed).
    void redisplayItem(QTreeWidgetItem* item);
    // Draws the item's row again when the counters the data source sets now differ from those
    // its name cell was last drawn with (a row never drawn is drawn): the row of the channel
    // being read, whose counters stay at 0, is not drawn again for each burst of its lines.
    void redisplayItemIfCountersChanged(QTreeWidgetItem* item);
    // The name cell of item was drawn with the counters of cell (the delegate tells).
    void countersDrawn(const QTreeWidgetItem* item, const QRContextChannelTableCell& cell);
    // Whether the last drag out of the outline ended outside it.
    bool draggedOut() const { return m_draggedOut; }

Q_SIGNALS:
    void contextDraggedOut(const QString& contextID, const QPoint& globalPoint);
    void usersDropped(const QStringList& nicks, QTreeWidgetItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The selected rows in the grey selection gradient of the application's lists.
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void reset() override;

private:
    struct Counters {
        quint32 messages = 0;
        quint32 highlights = 0;
        bool joined = false;
        bool operator==(const Counters&) const = default;
    };

    // Draws again the row of the connection whose indicator changed.
    void redisplaySpinningRow(const QString& contextID);
    void redisplayPendingRows();
    // The top-level row of a context's identifier, or null.
    QTreeWidgetItem* connectionItem(const QString& contextID);

    QRChannelTableColumn* m_leaveColumn;
    QRChannelTableScroller* m_scroller;
    QAction* m_showHideAction;
    WillDisplayCell m_willDisplayCell;
    int m_leaveColumnIndex = -1;
    int m_nameColumn = 0;
    bool m_isCollapsed = false;
    bool m_draggedOut = false;
    QRGradient m_desGradient;
    // Rows asked to be drawn again, drawn together once the events in hand are done: a burst of
    // lines into a channel asks for its row on every line. The last row asked is compared by
    // address alone; the rows are reached through their indexes, which a removed row clears.
    QSet<QPersistentModelIndex> m_pendingRedisplay;
    QTreeWidgetItem* m_lastRedisplayed = nullptr;
    // The top-level rows by their context's identifier, made again on the first look-up after
    // top-level rows came, went or changed identifier (before a row goes, so that no item here is
    // ever gone): an indicator's frame costs one look-up, however many rows there are.
    QHash<QString, QTreeWidgetItem*> m_connectionRows;
    bool m_connectionRowsStale = true;
    // The counters each row's name cell was last drawn with; forgotten when rows go (an item
    // made later at a freed address is drawn before it is compared).
    QHash<const QTreeWidgetItem*, Counters> m_drawnCounters;
};
