/*
 * Keeps an outline of aliases, a code editor and a check box in step with the alias manager.
 * loadData copies the manager's list into m_dataSource and rebuilds the rows, so row n of the
 * outline stands for entry n of that copy. m_cAlias and m_cRow describe the selected alias; a
 * store hands both to the manager, which is told the expected old state along with the new one.
 * Adding, removing and moving drop that selection, change the manager inside an OwnChange scope,
 * and then reload.
 */
#include "QRSCAliases.h"

#include "QRAliasManager.h"
#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QVBoxLayout>

namespace {
// Order counts: the same aliases in another sequence are a different list. An alias without code
// also differs from one whose code is an empty string.
bool sameList(const QList<QRAlias>& a, const QList<QRAlias>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QRAlias& x, const QRAlias& y) {
        return x.name() == y.name() && x.code() == y.code() && x.isTemporary() == y.isTemporary();
    });
}
} // namespace

QRSCAliases::QRSCAliases(QRSCenterController* controller) : QRSCPane(controller)
{
    m_view->setObjectName(QStringLiteral("aliasesPane"));
    m_tempAlias = new QCheckBox(tr("Temporary alias"), m_view);
    m_tempAlias->setObjectName(QStringLiteral("temporaryAlias"));
    addFlagBox(m_tempAlias);
    auto* layout = new QVBoxLayout(m_view);
    layout->addWidget(m_codeView, 1);
    layout->addWidget(m_tempAlias);
    m_add = m_menu->addAction(tr("Add Alias"), this, &QRSCAliases::addAlias);
    m_add->setObjectName(QStringLiteral("addAlias"));
    m_remove = m_menu->addAction(tr("Remove Alias"), this, &QRSCAliases::removeAlias);
    m_remove->setObjectName(QStringLiteral("removeAlias"));
    connect(m_tempAlias, &QCheckBox::clicked, this, &QRSCAliases::temporaryAlias);
    // The test turns false once m_dataSource matches the manager again, which storeSelected and
    // storeName bring about themselves by copying the list after their change.
    observeModel(QRAliasManager::AliasesDidChange,
                 [this] { return !sameList(QRAliasManager::sharedAliasManager()->aliases(), m_dataSource); });
}

QRSCAliases::~QRSCAliases() = default;

int QRSCAliases::selectedRow() const
{
    QTreeWidgetItem* item = outline()->currentItem();
    return item ? outline()->indexOfTopLevelItem(item) : -1;
}

bool QRSCAliases::loadData()
{
    m_dataSource = QRAliasManager::sharedAliasManager()->aliases();
    QRScriptCenterOutlineView* tree = outline();
    // Keep the selected alias selected, found by its place and what it is.
    int keep = -1;
    // Both place and name must match, because names can repeat. With "foo" selected in row 2, an
    // alias inserted above pushes it to row 3, and the selection is dropped unless the new row 2
    // is called "foo" too.
    if (m_cAlias && m_cRow >= 0 && m_cRow < m_dataSource.size() && m_dataSource.at(m_cRow).name() == m_cAlias->name())
        keep = m_cRow;
    {
        // Clearing and refilling would otherwise announce current-item changes while the rows are
        // only partly rebuilt.
        const QSignalBlocker block(tree);
        tree->clear();
        for (const QRAlias& alias : m_dataSource) {
            auto* item = new QTreeWidgetItem(tree, {alias.name()});
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        }
        // The rows lack the drop flag and the root has it, which keeps the list flat: no alias is
        // offered as a parent for another.
        tree->invisibleRootItem()->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        if (keep >= 0)
            tree->setCurrentItem(tree->topLevelItem(keep));
    }
    if (keep >= 0) {
        // The code shown stays when it has edits; the model's otherwise.
        m_cAlias = m_dataSource.at(keep);
        if (!m_saveItem)
            showSelected();
    } else {
        // Pending edits go with the selection, since there is no longer a row they could be stored
        // to.
        m_cAlias.reset();
        m_cRow = -1;
        m_saveItem = false;
        resetUI();
        enableUI(false);
    }
    return true;
}

void QRSCAliases::showSelected()
{
    if (!m_cAlias) {
        resetUI();
        enableUI(false);
        return;
    }
    // What to type, shown while the code is empty: a hint, not code.
    m_codeView->setPlaceholderText(tr("#Enter the alias code here"));
    showCode(m_cAlias->code().value_or(QString()));
    m_tempAlias->setChecked(m_cAlias->isTemporary());
    enableUI(true);
    // The controls now show just what m_cAlias holds, so there is nothing to store.
    m_saveItem = false;
}

void QRSCAliases::resetUI()
{
    m_codeView->setPlaceholderText(QString());
    QRSCPane::resetUI();
}

// Needs a selected alias, as m_cAlias is dereferenced unchecked. An alias without code whose
// editor is still empty keeps having none, because both sides compare as an empty string. m_cAlias
// advances only when the manager accepts the replacement.
void QRSCAliases::storeSelected(const QString& code)
{
    QRAlias updated = *m_cAlias;
    if (code != updated.code().value_or(QString()))
        updated.setCode(code);
    updated.setTemporary(m_tempAlias->isChecked());
    if (QRAliasManager::sharedAliasManager()->replaceAliasAt(m_cRow, *m_cAlias, updated))
        m_cAlias = updated;
    m_dataSource = QRAliasManager::sharedAliasManager()->aliases();
}

void QRSCAliases::selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // Must come first: m_cAlias and m_cRow still describe the row being left, which is where its
    // edits belong.
    commitSelected();
    m_cAlias.reset();
    m_cRow = current ? outline()->indexOfTopLevelItem(current) : -1;
    if (m_cRow >= 0 && m_cRow < m_dataSource.size()) {
        // The alias as the manager has it now.
        const QList<QRAlias> now = QRAliasManager::sharedAliasManager()->aliases();
        // The copy serves as a fallback when the manager's list has meanwhile become too short for
        // this row.
        m_cAlias = m_cRow < now.size() ? now.at(m_cRow) : m_dataSource.at(m_cRow);
    } else {
        m_cRow = -1;
    }
    showSelected();
}

std::optional<QRAlias> QRSCAliases::aliasAt(int row) const
{
    if (row < 0 || row >= m_dataSource.size())
        return std::nullopt;
    return (m_cAlias && row == m_cRow) ? *m_cAlias : m_dataSource.at(row);
}

std::optional<QString> QRSCAliases::nameOf(QTreeWidgetItem* item) const
{
    const std::optional<QRAlias> alias = aliasAt(outline()->indexOfTopLevelItem(item));
    return alias ? std::optional<QString>(alias->name()) : std::nullopt;
}

bool QRSCAliases::acceptsName(QTreeWidgetItem*, const QString& name) const
{
    return QRAlias::isValidName(name) && !QRAliasManager::sharedAliasManager()->aliasWithName(name);
}

void QRSCAliases::storeName(QTreeWidgetItem* item, const QString& name)
{
    const int row = outline()->indexOfTopLevelItem(item);
    const std::optional<QRAlias> old = aliasAt(row);
    if (!old)
        return;
    QRAlias renamed = *old;
    renamed.setName(name);
    // The selected alias has to follow the rename, since its name is compared on the next reload
    // and its whole state is handed over as the expected one on the next store.
    if (QRAliasManager::sharedAliasManager()->replaceAliasAt(row, *old, renamed) && row == m_cRow)
        m_cAlias = renamed;
    m_dataSource = QRAliasManager::sharedAliasManager()->aliases();
}

void QRSCAliases::addAlias()
{
    commitSelected();
    // No code yet: the editor shows what to type as a hint, which typing replaces.
    QRAlias alias(tr("<alias_name>"), QString());
    {
        const OwnChange change(this);
        QRAliasManager::sharedAliasManager()->addAlias(alias);
    }
    // With no selection to keep, the reload leaves no current row, so making the last row current
    // below is a real change that gets announced.
    m_cAlias.reset();
    m_cRow = -1;
    loadData();
    QRScriptCenterOutlineView* tree = outline();
    QTreeWidgetItem* last = tree->topLevelItem(tree->topLevelItemCount() - 1);
    tree->setCurrentItem(last);
    m_tempAlias->setChecked(false);
    startRenaming(last);
}

void QRSCAliases::removeAlias()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_dataSource.size())
        return;
    // Read before m_cAlias is reset, because the selected row's latest state is there. The
    // dereference relies on the range check above, which is the same as aliasAt's own.
    const QRAlias expected = *aliasAt(row);
    // Edits to an alias about to be removed are discarded, not stored.
    m_saveItem = false;
    m_cAlias.reset();
    m_cRow = -1;
    {
        const OwnChange change(this);
        QRAliasManager::sharedAliasManager()->removeAliasAt(row, expected);
    }
    loadData();
}

void QRSCAliases::temporaryAlias()
{
    if (!m_cAlias)
        return;
    // The click has already toggled the box, so isChecked is the wanted state. Only going from
    // lasting to temporary asks; a refusal unticks the box and leaves the alias unedited.
    // setChecked does not emit clicked, so this slot is not entered again.
    if (m_tempAlias->isChecked() && !m_cAlias->isTemporary()
        && !confirmTemporary(tr("The current Alias is not temporary!\nDo you want convert it in a temporary one?"))) {
        m_tempAlias->setChecked(false);
        return;
    }
    markEdited();
}

void QRSCAliases::validateMenu()
{
    m_remove->setEnabled(selectedRow() >= 0);
}

bool QRSCAliases::canDrag(QTreeWidgetItem*) const
{
    return true;
}

bool QRSCAliases::dropItems(const QList<QTreeWidgetItem*>& dragged, QTreeWidgetItem* parent, int index)
{
    // Rows are noted as numbers up front because the reload deletes the dragged items.
    QList<qsizetype> rows;
    for (QTreeWidgetItem* item : dragged) {
        const int row = outline()->indexOfTopLevelItem(item);
        if (row >= 0)
            rows.append(row);
    }
    if (rows.isEmpty())
        return false;
    commitSelected();
    // Onto a row rather than between rows: to the end of the list.
    const qsizetype destination = (parent || index < 0) ? m_dataSource.size() : index;
    m_cAlias.reset();
    m_cRow = -1;
    bool moved = false;
    {
        const OwnChange change(this);
        moved = QRAliasManager::sharedAliasManager()->moveAliasesAt(rows, destination);
    }
    loadData();
    outline()->clearSelection();
    return moved;
}
