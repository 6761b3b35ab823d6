#pragma once
// The outline on the Script Center's left: the entries of the pane shown, as a tree. Left and
// Right collapse and expand the selected row. Return or Tab ends the rename of a row without
// moving to another row or cell. Rows dragged within the outline are handed to the pane, which
// decides where they go (the tree never moves them itself). Main thread only.
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <functional>

class QRSCPane;

class QRScriptCenterOutlineView : public QTreeWidget {
    Q_OBJECT
public:
    explicit QRScriptCenterOutlineView(QWidget* parent = nullptr);

    void setPane(QRSCPane* pane) { m_pane = pane; }
    // Puts the row back into editing after the event loop turns (when the row still exists).
    void editLater(QTreeWidgetItem* item);
    // The rows dragged by the drag in progress (empty outside a drag).
    QList<QTreeWidgetItem*> draggedItems() const { return m_dragged; }

Q_SIGNALS:
    // A rename ended (Return, Tab or focus moved away).
    void editEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QRSCPane* m_pane = nullptr;
    QList<QTreeWidgetItem*> m_dragged;
};
