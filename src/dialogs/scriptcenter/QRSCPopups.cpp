/*
 * Edits the popup menus as a tree of Nodes owned by m_root, with m_nodes mapping each outline row
 * to its Node. loadData reads the manager's records into Nodes, the editing methods change the
 * Nodes, commit merges them back into the manager's list, and rebuild makes the rows anew. A
 * structural change therefore runs in a fixed order: pending edits are committed or dropped, the
 * tree is changed, then commit, then rebuild. rebuild blocks the outline's signals, so its callers
 * bring the editing area up to date themselves.
 */
#include "QRSCPopups.h"

#include "QRPopupShortcut.h"
#include "QRPopupsManager.h"
#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QAction>
#include <algorithm>
#include <functional>
#include <utility>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

using Node = QRSCPopups::Node;
using PM = QRPopupsManager;

namespace {

std::unique_ptr<Node> itemNode(const QVariantMap& record);

// Keys the pane does not know stay in fields, so they survive the way back through record(). The
// children's parent pointers stay valid when the unique_ptr is handed on, because the Node itself
// does not move.
std::unique_ptr<Node> menuNode(const QVariantMap& record)
{
    auto node = std::make_unique<Node>();
    node->kind = Node::Menu;
    node->fields = record;
    node->fields.remove(PM::MenuItemsKey);
    for (const QVariant& item : record.value(PM::MenuItemsKey).toList()) {
        auto child = itemNode(item.toMap());
        child->parent = node.get();
        node->children.push_back(std::move(child));
    }
    return node;
}

// A submenu is two nested records: the item that opens it and the menu inside. menuNode reads the
// inner one, whose fields must move to submenuFields before the outer record takes their place. A
// separator is told by a number other than 0, so the stored text "1" counts and a missing key does
// not.
std::unique_ptr<Node> itemNode(const QVariantMap& record)
{
    if (record.contains(PM::ItemSubmenuKey)) {
        const QVariantMap submenu = record.value(PM::ItemSubmenuKey).toMap();
        auto node = menuNode(submenu);
        node->kind = Node::Submenu;
        node->submenuFields = node->fields;
        node->fields = record;
        node->fields.remove(PM::ItemSubmenuKey);
        return node;
    }
    auto node = std::make_unique<Node>();
    node->fields = record;
    node->kind = record.value(PM::ItemSeparatorKey).toInt() != 0 ? Node::Separator : Node::Item;
    return node;
}

// The reverse of menuNode and itemNode. A menu read without an items key comes back with an empty
// list, so the result can differ from the record it was read from; commit compares with shown, not
// stored, for that reason.
QVariantMap record(const Node& node)
{
    QVariantList items;
    for (const auto& child : node.children)
        items.append(record(*child));
    if (node.kind == Node::Menu) {
        QVariantMap menu = node.fields;
        menu.insert(PM::MenuItemsKey, items);
        return menu;
    }
    if (node.kind == Node::Submenu) {
        QVariantMap submenu = node.submenuFields;
        submenu.insert(PM::MenuItemsKey, items);
        QVariantMap item = node.fields;
        item.insert(PM::ItemSubmenuKey, submenu);
        return item;
    }
    return node.fields;
}

qsizetype indexIn(const Node* parent, const Node* child)
{
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == child)
            return qsizetype(i);
    return -1;
}

// A node counts as within itself, which also makes dropItems refuse a submenu dropped onto itself.
bool isWithin(const Node* node, const Node* ancestor)
{
    for (; node; node = node->parent)
        if (node == ancestor)
            return true;
    return false;
}

} // namespace

QRSCPopups::QRSCPopups(QRSCenterController* controller) : QRSCPane(controller)
{
    m_view->setObjectName(QStringLiteral("popupsPane"));
    m_popUp = new QComboBox(m_view);
    m_popUp->setObjectName(QStringLiteral("codeType"));
    m_popUp->addItems({tr("Code"), tr("Validation")});
    m_shortcut = new QLineEdit(m_view);
    m_shortcut->setObjectName(QStringLiteral("shortcut"));
    // A key equivalent is one character.
    m_shortcut->setMaxLength(1);
    m_shortcut->setMaximumWidth(60);
    m_shiftModifier = new QCheckBox(tr("Shift"), m_view);
    m_altModifier = new QCheckBox(tr("Alt"), m_view);
    m_ctrlModifier = new QCheckBox(tr("Meta"), m_view);
    m_shiftModifier->setObjectName(QStringLiteral("shiftModifier"));
    m_altModifier->setObjectName(QStringLiteral("altModifier"));
    m_ctrlModifier->setObjectName(QStringLiteral("ctrlModifier"));
    addFlagBox(m_shiftModifier);
    addFlagBox(m_altModifier);
    addFlagBox(m_ctrlModifier);
    addControl(m_shortcut);
    addControl(m_popUp);
    auto* keys = new QHBoxLayout;
    keys->addWidget(m_shortcut);
    keys->addWidget(m_shiftModifier);
    keys->addWidget(m_altModifier);
    keys->addWidget(m_ctrlModifier);
    keys->addStretch(1);
    auto* form = new QFormLayout;
    form->addRow(tr("Shortcut (Ctrl+):"), keys);
    form->addRow(tr("Script:"), m_popUp);
    auto* layout = new QVBoxLayout(m_view);
    layout->addLayout(form);
    layout->addWidget(m_codeView, 1);

    m_addPopup = m_menu->addAction(tr("Add Menu"), this, &QRSCPopups::addPopup);
    m_addItem = m_menu->addAction(tr("Add Item"), this, &QRSCPopups::addItem);
    m_addSeparator = m_menu->addAction(tr("Add Separator"), this, &QRSCPopups::addSeparator);
    m_addSubmenu = m_menu->addAction(tr("Add Submenu"), this, &QRSCPopups::addSubmenu);
    m_menu->addSeparator();
    m_remove = m_menu->addAction(tr("Remove"), this, &QRSCPopups::removeItem);
    m_addPopup->setObjectName(QStringLiteral("addPopup"));
    m_addItem->setObjectName(QStringLiteral("addItem"));
    m_addSeparator->setObjectName(QStringLiteral("addSeparator"));
    m_addSubmenu->setObjectName(QStringLiteral("addSubmenu"));
    m_remove->setObjectName(QStringLiteral("removeItem"));

    const auto edited = [this] {
        if (!m_loading)
            markEdited();
    };
    // textEdited and clicked come from the user's input and not from setText or setChecked, so
    // loading an entry does not mark it edited.
    connect(m_shortcut, &QLineEdit::textEdited, this, edited);
    connect(m_shiftModifier, &QCheckBox::clicked, this, edited);
    connect(m_altModifier, &QCheckBox::clicked, this, edited);
    connect(m_ctrlModifier, &QCheckBox::clicked, this, edited);
    // Connected after the box was filled, since addItems selects the first entry and would
    // otherwise call codeType during construction.
    connect(m_popUp, &QComboBox::currentIndexChanged, this, &QRSCPopups::codeType);
}

QTreeWidgetItem* QRSCPopups::rowOf(const Node* node) const
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        if (it.value() == node)
            return it.key();
    return nullptr;
}

// Merges the pane's menus into the manager's current list, which may have changed since loadData.
// Each menu carries two records: stored, what the list held, used to find its place, and shown,
// what the pane would have written then, used to tell whether it was edited here. Unedited menus
// are skipped, so changes made to them elsewhere survive. m_removedMenus is emptied at once so
// that a later commit does not remove the same menus again.
void QRSCPopups::commit()
{
    const QVariantList removed = std::exchange(m_removedMenus, {});
    std::vector<Node*> written;
    PM::updatePopupMenus([&](QVariantList& list) {
        // Each menu of the pane is found by the record it was read as, duplicates in order.
        QList<bool> claimed(list.size(), false);
        const auto claim = [&](const QVariant& stored) -> qsizetype {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!claimed[i] && list.at(i) == stored) {
                    claimed[i] = true;
                    return i;
                }
            }
            return -1;
        };
        // Places are claimed for all menus before anything is written, so the search by title
        // further down cannot take an entry that belongs to another menu. Of two equal records,
        // each claims its own entry.
        std::vector<qsizetype> places;
        for (const auto& menu : m_root.children)
            places.push_back(menu->stored.isValid() ? claim(menu->stored) : -1);
        QList<qsizetype> gone;
        // A removed menu whose record was changed elsewhere is not found here and stays in the
        // list.
        for (const QVariant& stored : removed)
            if (const qsizetype at = claim(stored); at >= 0)
                gone.append(at);
        QVariantList appended;
        for (size_t i = 0; i < m_root.children.size(); ++i) {
            Node* menu = m_root.children[i].get();
            const QVariantMap now = record(*menu);
            if (menu->stored.isValid() && now == menu->shown)
                continue; // unchanged here: whatever the list holds stays
            qsizetype at = places[i];
            if (at < 0 && menu->stored.isValid()) {
                // Changed here and elsewhere: the pane's version takes the place of the menu of its title.
                const QString title = menu->stored.toMap().value(PM::MenuTitleKey).toString();
                for (qsizetype j = 0; j < list.size() && at < 0; ++j)
                    if (!claimed[j] && list.at(j).toMap().value(PM::MenuTitleKey).toString() == title)
                        at = j;
                if (at >= 0)
                    claimed[at] = true;
            }
            if (at >= 0)
                list[at] = now;
            else
                appended.append(now);
            written.push_back(menu);
        }
        // Highest index first: with 1 and 3 to remove, taking 1 first would shift the other to 2.
        // Removing and appending wait until the replacements are done, as places holds indexes
        // into the list as it was.
        std::sort(gone.begin(), gone.end(), std::greater<>());
        for (qsizetype at : gone)
            list.removeAt(at);
        list.append(appended);
    }, true);
    // The written menus must be found by their new records at the next commit. Skipped ones keep
    // the records they had.
    for (Node* menu : written) {
        menu->shown = record(*menu);
        menu->stored = menu->shown;
    }
}

bool QRSCPopups::loadData()
{
    // The rows of an earlier showing are gone with the outline's last clearing.
    m_nodes.clear();
    m_root.children.clear();
    m_current = nullptr;
    // The nodes of the old selection are freed, so edits still pending for them are dropped here
    // rather than committed.
    m_saveItem = false;
    m_removedMenus.clear();
    for (const QVariant& menu : PM::popupMenus()) {
        auto node = menuNode(menu.toMap());
        node->parent = &m_root;
        node->stored = menu;
        node->shown = record(*node);
        m_root.children.push_back(std::move(node));
    }
    rebuild(nullptr);
    return true;
}

// Makes the rows anew from the nodes. Open rows are remembered by node, because nodes outlive the
// rows. m_nodes may still hold the address of a node just removed; it is compared here but not
// followed. With signals blocked no selectionChanged arrives, so m_current is set at the end and
// the caller fills or clears the editing area.
void QRSCPopups::rebuild(const Node* select)
{
    QRScriptCenterOutlineView* tree = outline();
    QSet<const Node*> expanded;
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        if (it.key()->isExpanded())
            expanded.insert(it.value());
    const QSignalBlocker block(tree);
    tree->clear();
    m_nodes.clear();
    std::function<void(const Node&, QTreeWidgetItem*)> add = [&](const Node& parent, QTreeWidgetItem* parentRow) {
        for (const auto& child : parent.children) {
            auto* row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(tree);
            m_nodes.insert(row, child.get());
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
            if (child->kind == Node::Menu) {
                row->setText(0, child->fields.value(PM::MenuTitleKey).toString());
                QFont bold = row->font(0);
                bold.setBold(true);
                row->setFont(0, bold);
                flags |= Qt::ItemIsDropEnabled;
            } else {
                row->setText(0, child->fields.value(PM::ItemTitleKey).toString());
                flags |= Qt::ItemIsDragEnabled;
                if (child->kind == Node::Submenu)
                    flags |= Qt::ItemIsDropEnabled;
            }
            row->setFlags(flags);
            if (child->holdsItems()) {
                // An empty submenu can be opened too, which matters because place() puts new
                // entries into a submenu only while it is open.
                row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                add(*child, row);
                row->setExpanded(expanded.contains(child.get()));
            }
        }
    };
    add(m_root, nullptr);
    // Without the drop flag on the root, nothing can be dropped at the top level, where only menus
    // belong.
    tree->invisibleRootItem()->setFlags(Qt::ItemIsEnabled);
    QTreeWidgetItem* row = select ? rowOf(select) : nullptr;
    tree->setCurrentItem(row);
    m_current = select ? const_cast<Node*>(select) : nullptr;
}

void QRSCPopups::resetUI()
{
    m_loading = true;
    // The shortcut line is not a flag box, so the base does not clear it.
    m_shortcut->clear();
    m_loading = false;
    QRSCPane::resetUI();
}

// Fills the editing area from an item, with the script m_shownCode selects. The area then equals
// the stored entry, so m_saveItem is lowered at the end; edits that should be kept must have been
// stored before the call.
void QRSCPopups::loadDataWithItem(const Node* node)
{
    if (!node) {
        showCode(QString());
        return;
    }
    m_loading = true;
    m_shortcut->setText(node->fields.value(PM::ItemShortcutKey).toString());
    const quint32 mask = quint32(node->fields.value(PM::ItemKeyModifierKey).toULongLong());
    m_shiftModifier->setChecked(mask & QRPopupShortcut::ShiftMask);
    m_ctrlModifier->setChecked(mask & QRPopupShortcut::ControlMask);
    m_altModifier->setChecked(mask & QRPopupShortcut::OptionMask);
    m_loading = false;
    showCode(node->fields.value(m_shownCode == 0 ? PM::ItemCodeKey : PM::ItemValidationKey).toString());
    m_saveItem = false;
}

// Writes the editing area into an item and commits it to the manager. The editor's text goes under
// the key m_shownCode names, so m_shownCode must still stand for the script on show. Other kinds
// of node have no code and are left alone.
void QRSCPopups::saveDataForItem(Node* node)
{
    if (!node || node->kind != Node::Item)
        return;
    node->fields.insert(PM::ItemShortcutKey, m_shortcut->text().left(1));
    node->fields.insert(PM::ItemKeyModifierKey,
                        qlonglong(QRPopupShortcut::storedMask(m_shiftModifier->isChecked(), m_altModifier->isChecked(),
                                                              m_ctrlModifier->isChecked())));
    node->fields.insert(m_shownCode == 0 ? PM::ItemCodeKey : PM::ItemValidationKey, m_codeView->string2());
    commit();
}

// The text passed in is not needed: saveDataForItem reads the editor itself.
void QRSCPopups::storeSelected(const QString&)
{
    saveDataForItem(m_current);
}

// The box already holds the new index when this runs, while m_shownCode still names the script in
// the editor. It must change after the store, or validation text would land under the code key.
// With no item selected the choice is just kept for the next one.
void QRSCPopups::codeType(int index)
{
    if (m_current && m_current->kind == Node::Item) {
        // The text shown goes under the key it was shown for, then the other script shows.
        const QString shownKey = m_shownCode == 0 ? PM::ItemCodeKey : PM::ItemValidationKey;
        if (m_saveItem && m_current->fields.value(shownKey).toString() != m_codeView->string2())
            saveDataForItem(m_current);
        m_shownCode = index;
        loadDataWithItem(m_current);
        return;
    }
    m_shownCode = index;
}

void QRSCPopups::selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // Comes before m_current moves, because storeSelected writes into m_current.
    commitSelected();
    m_current = nodeOf(current);
    if (m_current && m_current->kind == Node::Item) {
        enableUI(true);
        loadDataWithItem(m_current);
    } else {
        resetUI();
        enableUI(false);
    }
}

// Replaces the base's handling: the title is stored as typed, with no trimming and no test for
// empty or equal names.
void QRSCPopups::itemRenamed(QTreeWidgetItem* item)
{
    Node* node = nodeOf(item);
    if (!node)
        return;
    const QString title = item->text(0);
    if (node->kind == Node::Menu) {
        node->fields.insert(PM::MenuTitleKey, title);
    } else if (node->kind == Node::Submenu) {
        // A submenu's title stands both in its item record and in the menu record inside, and the
        // two are kept alike.
        node->fields.insert(PM::ItemTitleKey, title);
        node->submenuFields.insert(PM::MenuTitleKey, title);
    } else {
        node->fields.insert(PM::ItemTitleKey, title);
    }
    commit();
}

// Puts a new node beside or into the selected entry; with nothing selected the node is discarded.
// A menu or an open submenu takes it at its end. For an item, a separator or a closed submenu it
// goes in front: with items a, b and b selected, the index is 1 and the list becomes a, new, b.
void QRSCPopups::place(std::unique_ptr<Node> node, bool selectIt, bool rename)
{
    QTreeWidgetItem* selected = outline()->currentItem();
    Node* at = nodeOf(selected);
    if (!at)
        return;
    Node* raw = node.get();
    if ((at->kind == Node::Submenu && selected->isExpanded()) || at->kind == Node::Menu) {
        // Appended to the menu's or the open submenu's items.
        node->parent = at;
        at->children.push_back(std::move(node));
        // Opened before rebuild, which carries the open state over to the new row.
        selected->setExpanded(true);
    } else {
        // Inserted before the selected entry, in the list that holds it.
        Node* parent = at->parent;
        node->parent = parent;
        parent->children.insert(parent->children.begin() + indexIn(parent, at), std::move(node));
    }
    commit();
    rebuild(selectIt ? raw : at);
    // rebuild sent no selection signal, so the editing area is cleared here and filled again if a
    // new item was selected.
    resetUI();
    enableUI(false);
    if (selectIt) {
        QTreeWidgetItem* row = rowOf(raw);
        if (raw->kind == Node::Item) {
            enableUI(true);
            loadDataWithItem(raw);
        }
        if (rename)
            startRenaming(row);
    }
}

// The new menu has no stored record yet, so commit appends it to the list. It goes after the last
// menu whatever is selected. Renaming comes last because rowOf finds the row only after rebuild.
void QRSCPopups::addPopup()
{
    commitSelected();
    auto menu = std::make_unique<Node>();
    menu->kind = Node::Menu;
    menu->fields.insert(PM::MenuTitleKey, tr("<popup name>"));
    menu->parent = &m_root;
    Node* raw = menu.get();
    m_root.children.push_back(std::move(menu));
    commit();
    resetUI();
    enableUI(false);
    rebuild(raw);
    startRenaming(rowOf(raw));
}

void QRSCPopups::addItem()
{
    // Pending edits belong to the entry selected now and must be stored before place() changes
    // m_current.
    commitSelected();
    auto item = std::make_unique<Node>();
    item->fields = {{PM::ItemTitleKey, tr("<item name>")},
                    {PM::ItemShortcutKey, QString()},
                    {PM::ItemKeyModifierKey, 0},
                    {PM::ItemCodeKey, QString()},
                    {PM::ItemValidationKey, QString()}};
    place(std::move(item), true, true);
}

void QRSCPopups::addSeparator()
{
    commitSelected();
    auto separator = std::make_unique<Node>();
    separator->kind = Node::Separator;
    // Stored as text; itemNode reads it back with toInt as 1, a separator.
    separator->fields = {{PM::ItemSeparatorKey, QStringLiteral("1")}};
    place(std::move(separator), false, false);
}

void QRSCPopups::addSubmenu()
{
    commitSelected();
    auto submenu = std::make_unique<Node>();
    submenu->kind = Node::Submenu;
    submenu->fields = {{PM::ItemTitleKey, tr("<submenu name>")}};
    submenu->submenuFields = {{PM::MenuTitleKey, tr("<submenu name>")}};
    place(std::move(submenu), true, true);
}

// Removes the selected entry and selects a neighbour. With items a, b, c, removing b (index 1)
// selects c, and removing c (index 2, two left) selects the menu that held them. Removing the last
// menu at the top level leaves nothing selected.
void QRSCPopups::removeItem()
{
    QTreeWidgetItem* selected = outline()->currentItem();
    Node* node = nodeOf(selected);
    if (!node)
        return;
    // The pending edits belong to the entry being removed, so they are dropped.
    m_saveItem = false;
    Node* parent = node->parent;
    // Only a menu has to be remembered: the loss of an item shows as a change in the record of its
    // menu.
    if (node->kind == Node::Menu && node->stored.isValid())
        m_removedMenus.append(node->stored);
    const qsizetype at = indexIn(parent, node);
    parent->children.erase(parent->children.begin() + at);
    commit();
    // The entry now in that place is shown, when there is one.
    const Node* next = at < qsizetype(parent->children.size()) ? parent->children[size_t(at)].get()
                                                                 : (parent != &m_root ? parent : nullptr);
    // m_current may still point to the erased node until rebuild sets it, so nothing before this
    // may use it.
    rebuild(next);
    selectionChanged(outline()->currentItem(), nullptr);
}

bool QRSCPopups::canDrag(QTreeWidgetItem* item) const
{
    const Node* node = nodeOf(item);
    return node && node->kind != Node::Menu;
}

// Moves entries into a menu or submenu, also across menus; commit then writes each menu whose
// record changed. The refusals come before the first change, so a refused drop leaves the tree and
// the pending edits as they were.
bool QRSCPopups::dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parentRow, int index)
{
    Node* target = nodeOf(parentRow);
    if (!target || !target->holdsItems())
        return false;
    // Whole entries only: an entry whose parent is dragged too moves with its parent.
    QList<Node*> nodes;
    for (QTreeWidgetItem* row : dragged) {
        Node* node = nodeOf(row);
        if (node && node->kind != Node::Menu)
            nodes.append(node);
    }
    nodes.removeIf([&](Node* node) {
        for (Node* other : nodes)
            if (other != node && isWithin(node->parent, other))
                return true;
        return false;
    });
    if (nodes.isEmpty())
        return false;
    // A submenu never goes into itself or into one of its own submenus.
    for (Node* node : nodes)
        if (isWithin(target, node))
            return false;
    commitSelected();
    // rebuild makes the rows in the order of children, so a row index is also an index into
    // children. A negative index means the end.
    qsizetype at = index < 0 ? qsizetype(target->children.size()) : qMin<qsizetype>(index, target->children.size());
    // Taken out first, then put in together at the drop place, in the order dragged.
    std::vector<std::unique_ptr<Node>> moving;
    for (Node* node : nodes) {
        Node* from = node->parent;
        const qsizetype i = indexIn(from, node);
        // Taking out an entry in front of the drop place shifts that place. With a, b, c, d and a,
        // b dropped at 3, at falls to 2 and then 1; what is left is c, d, and the result is c, a,
        // b, d.
        if (from == target && i < at)
            --at;
        moving.push_back(std::move(from->children[size_t(i)]));
        from->children.erase(from->children.begin() + i);
    }
    for (auto& node : moving) {
        node->parent = target;
        target->children.insert(target->children.begin() + at++, std::move(node));
    }
    commit();
    PM::savePopupMenus();
    rebuild(nullptr);
    outline()->clearSelection();
    resetUI();
    enableUI(false);
    return true;
}

// Adding a menu needs no selection, so that action is not touched here.
void QRSCPopups::validateMenu()
{
    const bool selected = nodeOf(outline()->currentItem()) != nullptr;
    m_addItem->setEnabled(selected);
    m_addSeparator->setEnabled(selected);
    m_addSubmenu->setEnabled(selected);
    m_remove->setEnabled(selected);
}

// Opens and selects the first menu of that title; with no match the selection stays. Signals are
// not blocked, so the outline reports the new selection as usual.
void QRSCPopups::selectMenu(const QString& title)
{
    for (const auto& menu : m_root.children) {
        if (menu->fields.value(PM::MenuTitleKey).toString() == title) {
            QTreeWidgetItem* row = rowOf(menu.get());
            row->setExpanded(true);
            outline()->setCurrentItem(row);
            return;
        }
    }
}
