#pragma once
// The Script Center's aliases pane: one row per alias of the alias manager, in its order; the
// selected alias's code in the editor and its temporary flag in a check box. Renaming refuses a
// name another alias has (letter case ignored) with a beep. Code is stored exactly as typed, a
// change of letter case included. Adding makes "<alias_name>" without code, the editor showing
// what to type as a hint; removing and moving act on the rows chosen, even among aliases of one
// name. Keeps in step with the manager through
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
    void validateMenu() override;
    void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) override;
    bool dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index) override;
    bool canDrag(QTreeWidgetItem* item) const override;

    void addAlias();
    void removeAlias();
    // The temporary box was clicked (asks before making a lasting alias temporary).
    void temporaryAlias();

    QCheckBox* temporaryBox() const { return m_tempAlias; }
    QAction* addAction() const { return m_add; }
    QAction* removeAction() const { return m_remove; }

protected:
    bool hasSelectedEntry() const override { return m_cAlias.has_value(); }
    // Empties the editor without the hint of an alias's code.
    void resetUI() override;
    void storeSelected(const QString& code) override;
    std::optional<QString> nameOf(QTreeWidgetItem* item) const override;
    bool acceptsName(QTreeWidgetItem* item, const QString& name) const override;
    void storeName(QTreeWidgetItem* item, const QString& name) override;

private:
    void showSelected();
    // The alias of a row as the pane knows it (the selected one with its committed changes).
    std::optional<QRAlias> aliasAt(int row) const;
    int selectedRow() const;

    QCheckBox* m_tempAlias;
    QAction* m_add;
    QAction* m_remove;
    QList<QRAlias> m_dataSource;
    // The selected alias as the outline shows it, and its row.
    std::optional<QRAlias> m_cAlias;
    int m_cRow = -1;
};
