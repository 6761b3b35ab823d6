#pragma once
// One list of the favourites drawer (rows under a header, with child rows where the list has
// them) that takes part in drags. Its owner says what a drag of its rows carries and whether a
// drop is taken; the list tells the owner when a drag of its own rows ended outside it (on the
// desktop, or anywhere outside the list's visible area), with the keys of the rows dragged, read
// when the drag started: the owner acts on those entries, never on row numbers that a reload
// during the drag may have given to other entries. Drops offered are copies. A row of a drawer
// list carries its row number, not a nick: no drawer list takes a drop of another's rows, nor of
// its own, except a list that reorders its rows: its drags are moves, and it takes only drops of
// its own rows. Main thread only.

#include <QTreeWidget>
#include <QVariantList>
#include <functional>

class QMimeData;

class QRDrawerTable : public QTreeWidget {
    Q_OBJECT
public:
    // The role under which each row keeps its entry's key (column 0).
    static constexpr int KeyRole = Qt::UserRole + 10;

    // What a drag of items carries; null: no drag starts.
    using DragWriter = std::function<QMimeData*(const QList<QTreeWidgetItem*>& items)>;
    // Whether data may be dropped on target (null: the part of the list below its rows); the drop
    // is made when perform is set, and answers whether it was taken.
    using DropTaker = std::function<bool(const QMimeData* data, QTreeWidgetItem* target, bool perform)>;

    explicit QRDrawerTable(QWidget* parent = nullptr);

    // Rows can be dragged once a writer is set.
    void setDragWriter(DragWriter writer);
    // Drops are taken once a taker is set.
    void setDropTaker(DropTaker taker);
    // The list reorders its rows by drags: its drags are offered as moves, and its taker is asked
    // only for drops of the list's own rows (any other drop is refused).
    void setReordersRows(bool reorders);
    bool reordersRows() const { return m_reorders; }
    // The keys of the rows of the list's own drag while it runs; empty otherwise.
    QVariantList draggedKeys() const { return m_draggedKeys; }
    // Whether the last drag of the list's rows ended outside it.
    bool draggedOut() const { return m_draggedOut; }
    // The list's visible area in global coordinates.
    QRect visibleGlobalRect() const;

Q_SIGNALS:
    // A drag of the rows whose keys are keys ended at globalPoint, outside the list.
    void itemsDraggedOut(const QVariantList& keys, const QPoint& globalPoint);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether the drop of event may be taken on target.
    bool takes(const QDropEvent* event, QTreeWidgetItem* target) const;
    Qt::DropAction dropAction() const { return m_reorders ? Qt::MoveAction : Qt::CopyAction; }

    DragWriter m_writer;
    DropTaker m_taker;
    bool m_draggedOut = false;
    bool m_reorders = false;
    QVariantList m_draggedKeys;
};
