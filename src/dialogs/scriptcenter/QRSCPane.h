#pragma once
// The base of the Script Center's panes. A pane edits one collection (popup menus, aliases or
// event handlers): while it is shown it fills the window's outline with the collection's entries
// and puts its editing area into the work box. An entry's edits are committed to the model
// before the selection leaves it, before a new entry is added, when another pane is chosen and
// on OK; "dirty" tells whether the selected entry has edits not yet committed. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMenu;
class QRSCEditorView;
class QRSCenterController;
class QRScriptCenterOutlineView;
class QTreeWidgetItem;

class QRSCPane : public QObject {
    Q_OBJECT
public:
    explicit QRSCPane(QRSCenterController* controller);
    ~QRSCPane() override;

    // The editing area put into the work box.
    QWidget* paneView() const { return m_view; }
    // The menu the pane puts on the outline (its add and remove actions).
    QMenu* contextualMenu() const { return m_menu; }
    // Refreshes the outline from the model; keeps the selected entry selected when it is still there.
    virtual bool loadData() = 0;
    // Commits the selected entry's pending edits.
    virtual bool saveData() = 0;
    // Disables and clears the editing controls.
    virtual void restoreUI() = 0;
    // Enables the menu's actions for the current selection.
    virtual void validateMenu() {}
    // The outline told the pane: the selection moved (before is the old row), a row's name was
    // edited, an edit of a row ended.
    virtual void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) = 0;
    virtual void itemRenamed(QTreeWidgetItem* item) = 0;
    // Rows dragged within the outline, dropped among the children of parent (null: the top
    // level) at index (-1: onto parent itself). True when the drop was taken.
    virtual bool dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index);
    // Which rows may be dragged (none by default).
    virtual bool canDrag(QTreeWidgetItem* item) const;

    bool isDirty() const { return m_saveItem; }
    QRSCEditorView* codeView() const { return m_codeView; }

protected:
    QRScriptCenterOutlineView* outline() const;
    // Puts item's name cell into editing at once (all text selected) so typing renames it.
    void startRenaming(QTreeWidgetItem* item);
    // Replaces the editor's text without counting it as an edit.
    void showCode(const QString& code);
    // A refused rename: beep and put the cell back into editing.
    void refuseRename(QTreeWidgetItem* item, const QString& previous);

    QRSCenterController* m_controller;
    QPointer<QWidget> m_view;
    QMenu* m_menu = nullptr;
    QRSCEditorView* m_codeView = nullptr;
    bool m_saveItem = false;
    bool m_loading = false;
};
