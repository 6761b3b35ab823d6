#include "QRSCAliases.h"

#include "NotificationCenter.h"
#include "QRAliasManager.h"
#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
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
    auto* layout = new QVBoxLayout(m_view);
    layout->addWidget(m_codeView, 1);
    layout->addWidget(m_tempAlias);
    m_add = m_menu->addAction(tr("Add Alias"), this, &QRSCAliases::addAlias);
    m_add->setObjectName(QStringLiteral("addAlias"));
    m_remove = m_menu->addAction(tr("Remove Alias"), this, &QRSCAliases::removeAlias);
    m_remove->setObjectName(QStringLiteral("removeAlias"));
    connect(m_tempAlias, &QCheckBox::clicked, this, &QRSCAliases::temporaryAlias);
    NotificationCenter::defaultCenter()->addObserver(this, QRAliasManager::AliasesDidChange, nullptr,
                                                     [this](const Notification&) {
        // Changes made on other threads are taken on the main thread.
        QMetaObject::invokeMethod(this, [this] {
            if (m_controller->currentPane() == this && !m_reloading && !sameList(QRAliasManager::sharedAliasManager()->aliases(), m_dataSource))
                loadData();
        }, Qt::QueuedConnection);
    });
}

QRSCAliases::~QRSCAliases()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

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
    if (m_cAlias && m_cRow >= 0 && m_cRow < m_dataSource.size() && m_dataSource.at(m_cRow).name() == m_cAlias->name())
        keep = m_cRow;
    {
        const QSignalBlocker block(tree);
        tree->clear();
        for (const QRAlias& alias : m_dataSource) {
            auto* item = new QTreeWidgetItem(tree, {alias.name()});
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        }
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
        m_cAlias.reset();
        m_cRow = -1;
        m_saveItem = false;
        resetUI();
        enableUI(false);
    }
    return true;
}

bool QRSCAliases::saveData()
{
    saveCurrentItem();
    return true;
}

void QRSCAliases::restoreUI()
{
    if (!m_cAlias) {
        resetUI();
        enableUI(false);
    }
}

void QRSCAliases::resetUI()
{
    showCode(QString());
    m_tempAlias->setChecked(false);
}

void QRSCAliases::enableUI(bool enable)
{
    m_codeView->setReadOnly(!enable);
    m_tempAlias->setEnabled(enable);
}

void QRSCAliases::showSelected()
{
    if (!m_cAlias) {
        resetUI();
        enableUI(false);
        return;
    }
    showCode(m_cAlias->code().value_or(QString()));
    m_tempAlias->setChecked(m_cAlias->isTemporary());
    enableUI(true);
    m_saveItem = false;
}

void QRSCAliases::saveCurrentItem()
{
    if (!m_cAlias || !m_saveItem)
        return;
    m_saveItem = false;
    QRAlias updated = *m_cAlias;
    const QString code = m_codeView->string2();
    if (code != updated.code().value_or(QString()))
        updated.setCode(code);
    updated.setTemporary(m_tempAlias->isChecked());
    m_reloading = true;
    const bool done = QRAliasManager::sharedAliasManager()->replaceAliasAt(m_cRow, *m_cAlias, updated);
    m_reloading = false;
    if (done)
        m_cAlias = updated;
    m_dataSource = QRAliasManager::sharedAliasManager()->aliases();
}

void QRSCAliases::selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    saveCurrentItem();
    m_cAlias.reset();
    m_cRow = current ? outline()->indexOfTopLevelItem(current) : -1;
    if (m_cRow >= 0 && m_cRow < m_dataSource.size()) {
        // The alias as the manager has it now.
        const QList<QRAlias> now = QRAliasManager::sharedAliasManager()->aliases();
        m_cAlias = m_cRow < now.size() ? now.at(m_cRow) : m_dataSource.at(m_cRow);
    } else {
        m_cRow = -1;
    }
    showSelected();
}

void QRSCAliases::itemRenamed(QTreeWidgetItem* item)
{
    const int row = outline()->indexOfTopLevelItem(item);
    if (row < 0 || row >= m_dataSource.size())
        return;
    const QRAlias old = (m_cAlias && row == m_cRow) ? *m_cAlias : m_dataSource.at(row);
    const QString name = item->text(0).trimmed();
    if (name.compare(old.name(), Qt::CaseInsensitive) == 0) {
        const QSignalBlocker block(outline());
        item->setText(0, old.name());
        return;
    }
    if (!QRAlias::isValidName(name) || QRAliasManager::sharedAliasManager()->aliasWithName(name)) {
        refuseRename(item, old.name());
        return;
    }
    // The new name is committed with the code being edited.
    if (row == m_cRow && m_cAlias) {
        saveCurrentItem();
        QRAlias renamed = *m_cAlias;
        renamed.setName(name);
        m_reloading = true;
        if (QRAliasManager::sharedAliasManager()->replaceAliasAt(m_cRow, *m_cAlias, renamed))
            m_cAlias = renamed;
        m_reloading = false;
        m_dataSource = QRAliasManager::sharedAliasManager()->aliases();
    }
}

void QRSCAliases::addAlias()
{
    saveCurrentItem();
    QRAlias alias(tr("<alias_name>"), tr("#Enter the alias code here"));
    QRAliasManager* manager = QRAliasManager::sharedAliasManager();
    m_reloading = true;
    manager->addAlias(alias);
    m_reloading = false;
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
    const QRAlias expected = (m_cAlias && row == m_cRow) ? *m_cAlias : m_dataSource.at(row);
    m_saveItem = false;
    m_cAlias.reset();
    m_cRow = -1;
    m_reloading = true;
    QRAliasManager::sharedAliasManager()->removeAliasAt(row, expected);
    m_reloading = false;
    loadData();
}

void QRSCAliases::temporaryAlias()
{
    if (!m_cAlias)
        return;
    if (m_tempAlias->isChecked() && !m_cAlias->isTemporary()) {
        QMessageBox box(QMessageBox::Warning, tr("Warning!"),
                        tr("The current Alias is not temporary!\nDo you want convert it in a temporary one?"),
                        QMessageBox::Yes | QMessageBox::No, m_view);
        box.setDefaultButton(QMessageBox::Yes);
        box.setObjectName(QStringLiteral("temporaryAliasQuestion"));
        if (box.exec() != QMessageBox::Yes) {
            m_tempAlias->setChecked(false);
            return;
        }
    }
    m_saveItem = true;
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
    QList<qsizetype> rows;
    for (QTreeWidgetItem* item : dragged) {
        const int row = outline()->indexOfTopLevelItem(item);
        if (row >= 0)
            rows.append(row);
    }
    if (rows.isEmpty())
        return false;
    saveCurrentItem();
    // Onto a row rather than between rows: to the end of the list.
    const qsizetype destination = (parent || index < 0) ? m_dataSource.size() : index;
    m_cAlias.reset();
    m_cRow = -1;
    m_reloading = true;
    const bool moved = QRAliasManager::sharedAliasManager()->moveAliasesAt(rows, destination);
    m_reloading = false;
    loadData();
    outline()->clearSelection();
    return moved;
}
