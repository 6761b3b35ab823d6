#pragma once
// The Script Center's popups pane: the user's popup menus as a tree (menus, their items,
// separators and submenus); a command item's key equivalent (one character and the shift, option
// and control boxes), and its code or validation script in the editor. Every change goes to the
// popup manager at once and marks the file for saving; a finished drag writes the file. A drag
// keeps the dragged entries in their order and is refused when it would put a submenu into
// itself or into one of its own submenus. Main thread only.
#include "QRSCPane.h"
#include <QHash>
#include <QVariantMap>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

class QRSCPopups : public QRSCPane {
    Q_OBJECT
public:
    // One entry of the tree: a menu, a command item, a separator or a submenu item (whose
    // children are its submenu's items).
    struct Node {
        enum Kind { Menu, Item, Separator, Submenu };
        Kind kind = Item;
        QVariantMap fields;        // the record without its children
        QVariantMap submenuFields; // a submenu item's submenu record without its items
        std::vector<std::unique_ptr<Node>> children;
        Node* parent = nullptr;
        // A menu: the record the popup manager holds for it as the pane last read or wrote it
        // (invalid for a menu not handed over yet), and that record as the pane builds it.
        QVariant stored;
        QVariantMap shown;
        bool holdsItems() const { return kind == Menu || kind == Submenu; }
    };

    explicit QRSCPopups(QRSCenterController* controller);

    bool loadData() override;
    void validateMenu() override;
    void selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* before) override;
    void itemRenamed(QTreeWidgetItem* item) override;
    bool dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index) override;
    bool canDrag(QTreeWidgetItem* item) const override;

    void addPopup();
    void addItem();
    void addSeparator();
    void addSubmenu();
    void removeItem();
    // Selects and expands the menu of that title.
    void selectMenu(const QString& title);

    Node* nodeOf(QTreeWidgetItem* item) const { return m_nodes.value(item); }
    QTreeWidgetItem* rowOf(const Node* node) const;
    QLineEdit* shortcutField() const { return m_shortcut; }
    QCheckBox* shiftBox() const { return m_shiftModifier; }
    QCheckBox* optionBox() const { return m_altModifier; }
    QCheckBox* controlBox() const { return m_ctrlModifier; }
    QComboBox* codeTypePopUp() const { return m_popUp; }

protected:
    bool hasSelectedEntry() const override { return m_current && m_current->kind == Node::Item; }
    void storeSelected(const QString& code) override;
    void resetUI() override;

private:
    void loadDataWithItem(const Node* node);
    void saveDataForItem(Node* node);
    void codeType(int index);
    // Hands the menus changed in the pane to the popup manager, each in place of the menu it was
    // read as, and marks the list for saving; menus changed elsewhere since stay as they are.
    void commit();
    void rebuild(const Node* select);
    void place(std::unique_ptr<Node> node, bool selectIt, bool rename);

    QComboBox* m_popUp;
    QLineEdit* m_shortcut;
    QCheckBox* m_shiftModifier;
    QCheckBox* m_altModifier;
    QCheckBox* m_ctrlModifier;
    QAction* m_addPopup;
    QAction* m_addItem;
    QAction* m_addSeparator;
    QAction* m_addSubmenu;
    QAction* m_remove;
    Node m_root; // its children are the menus
    QVariantList m_removedMenus; // the stored records of menus removed and not yet committed
    QHash<QTreeWidgetItem*, Node*> m_nodes;
    Node* m_current = nullptr;
    int m_shownCode = 0; // 0 ItemCode, 1 ItemValidation
};
