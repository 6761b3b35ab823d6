#pragma once
// The Script Center's aliases pane: one row per alias of the alias manager, in its order; the
// selected alias's code in the editor and its temporary flag in a check box. Renaming refuses a
// name another alias has (letter case ignored) with a beep. Code is stored exactly as typed, a
// change of letter case included. Adding makes "<alias_name>"; removing and moving act on the
// rows chosen, even among aliases of one name. Keeps in step with the manager through
// "AliasesDidChange". Main thread only.
#include "QRAlias.h"
#include "QRSCPane.h"
#include <optional>

class QCheckBox;
class QAction;

class QRSCAliases : public QRSCPane {
    Q_OBJECT
public:
    explicit QRSCAliases(QRSCenterController* controller);
    ~QRSCAliases() override;

    bool loadData() override;
    bool saveData() override;
    void restoreUI() override;
    void validateMenu() override;
    void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) override;
    void itemRenamed(QTreeWidgetItem* item) override;
    bool dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index) override;
    bool canDrag(QTreeWidgetItem* item) const override;

    void addAlias();
    void removeAlias();
    // The temporary box was clicked (asks before making a lasting alias temporary).
    void temporaryAlias();

    QCheckBox* temporaryBox() const { return m_tempAlias; }
    QAction* addAction() const { return m_add; }
    QAction* removeAction() const { return m_remove; }

private:
    void resetUI();
    void enableUI(bool enable);
    void saveCurrentItem();
    void showSelected();
    int selectedRow() const;

    QCheckBox* m_tempAlias;
    QAction* m_add;
    QAction* m_remove;
    QList<QRAlias> m_dataSource;
    // The selected alias as the outline shows it, and its row.
    std::optional<QRAlias> m_cAlias;
    int m_cRow = -1;
    bool m_reloading = false;
};
