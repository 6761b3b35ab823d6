#pragma once
// The base of the Script Center's panes. A pane edits one collection (popup menus, aliases or
// event handlers): while it is shown it fills the window's outline with the collection's entries
// and puts its editing area into the work box. An entry's edits are committed to the model
// before the selection leaves it, before a new entry is added, when another pane is chosen and
// on OK; "dirty" tells whether the selected entry has edits not yet committed. The base holds
// what the panes share: the commit of the selected entry, the rename of a row (a name equal to
// the old one but for letter case changes nothing, a name the pane refuses beeps and edits the
// row again), the editing area's reset and enabling, the question before an entry becomes
// temporary, and the reload when the model changed elsewhere. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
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
    bool saveData();
    // Disables and clears the editing controls unless an entry is selected.
    void restoreUI();
    // Enables the menu's actions for the current selection.
    virtual void validateMenu() {}
    // The outline told the pane: the selection moved (before is the old row).
    virtual void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) = 0;
    // The outline told the pane: a row's name was edited.
    virtual void itemRenamed(QTreeWidgetItem* item);
    // Rows dragged within the outline, dropped among the children of parent (null: the top
    // level) at index (-1: onto parent itself). True when the drop was taken.
    virtual bool dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index);
    // Which rows may be dragged (none by default).
    virtual bool canDrag(QTreeWidgetItem* item) const;

    // Whether the shown entry has edits that are not stored: a flag or field changed, or code
    // that differs from the stored one (typing and undoing back to it leaves nothing to save).
    bool isDirty() const;
    QRSCEditorView* codeView() const { return m_codeView; }

protected:
    QRScriptCenterOutlineView* outline() const;
    // Puts item's name cell into editing at once (all text selected) so typing renames it.
    void startRenaming(QTreeWidgetItem* item);
    // Replaces the editor's text without counting it as an edit.
    void showCode(const QString& code);
    // An edit of the entry besides its code (a flag, a shortcut).
    void markEdited()
    {
        m_saveItem = true;
        m_otherEdit = true;
    }
    // A refused rename: beep and put the cell back into editing.
    void refuseRename(QTreeWidgetItem* item, const QString& previous);

    // The selected entry's pending edits go to its model object; nothing when none are pending.
    void commitSelected();
    // Whether an entry whose edits can be committed is selected.
    virtual bool hasSelectedEntry() const = 0;
    // Stores the editor's text (exactly as typed) and the editing area's other fields into the
    // selected entry.
    virtual void storeSelected(const QString& code) = 0;

    // Renaming a row: its name now (nullopt: the row is not renamed in place), whether the pane
    // takes the new name (false: refused with a beep), and storing it. The selected entry's
    // pending edits are committed before a rename of its row is stored.
    virtual std::optional<QString> nameOf(QTreeWidgetItem* item) const;
    virtual bool acceptsName(QTreeWidgetItem* item, const QString& name) const;
    virtual void storeName(QTreeWidgetItem* item, const QString& name);

    // The editing area: the editor and the controls beside it. resetUI empties the editor and
    // turns the flag boxes off; enableUI makes the editor editable or not and enables the boxes
    // and the controls or not.
    virtual void resetUI();
    void enableUI(bool enable);
    void addFlagBox(QCheckBox* box);
    void addControl(QWidget* control);
    // Asks before a lasting entry becomes temporary; true on "Yes".
    bool confirmTemporary(const QString& message);

    // Reloads the outline when the notification name comes and the model differs from what the
    // pane shows (changed, when given, tells); the pane's own changes do not count.
    void observeModel(const QString& name, std::function<bool()> changed = {});
    // Marks a change the pane makes itself while it lives.
    class OwnChange {
    public:
        explicit OwnChange(QRSCPane* pane) : m_pane(pane) { ++m_pane->m_ownChanges; }
        ~OwnChange() { --m_pane->m_ownChanges; }
        OwnChange(const OwnChange&) = delete;
        OwnChange& operator=(const OwnChange&) = delete;
    private:
        QRSCPane* m_pane;
    };

    QRSCenterController* m_controller;
    QPointer<QWidget> m_view;
    QMenu* m_menu = nullptr;
    QRSCEditorView* m_codeView = nullptr;
    bool m_saveItem = false;
    bool m_otherEdit = false;
    bool m_loading = false;

private:
    QList<QCheckBox*> m_flagBoxes;
    QList<QWidget*> m_controls;
    int m_ownChanges = 0;
};
