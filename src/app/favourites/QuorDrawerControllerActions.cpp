// The drawer's actions tab: the action rules in the manager's order (the order they are tried
// in), each with its "Active" check box and its description; add, edit and remove through the
// manager; a row dragged onto another exchanges the two rules. Every row carries its rule: the
// commands act on the rule picked, never on whatever rule a row number holds after a change.
#include "QuorDrawerController.h"

#include "QRActionManager.h"
#include "QRDrawerTable.h"
#include "QuorPreferences.h"

#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int KeyRole = QRDrawerTable::KeyRole;

const QString ActiveColumn = QStringLiteral("Active");

// The header image of the "Active" column: a ticked check box.
QIcon headerActActive()
{
    static const QIcon image = [] {
        QPixmap pixmap(14, 14);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x55, 0x55, 0x55), 1.0));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(1.5, 1.5, 11, 11), 2, 2);
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4, 7.5), QPointF(6.2, 9.8), QPointF(10.5, 4.2)}));
        return QIcon(pixmap);
    }();
    return image;
}

QRActionPtr ruleOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, KeyRole).value<QRActionPtr>() : nullptr;
}

} // namespace

QStringList QuorDrawerController::actionsColumns()
{
    return {ActiveColumn, QStringLiteral("Description")};
}

QRDrawerTable* QuorDrawerController::makeActionsTable()
{
    QRDrawerTable* table = makeTable(actionsColumns(), {QString(), tr("Description")});
    table->headerItem()->setIcon(0, headerActActive());
    table->headerItem()->setToolTip(0, tr("Active"));
    const int box = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table);
    table->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->header()->resizeSection(0, box + 12);
    // The rules keep the order they are tried in: the header shows the stored order only.
    table->header()->setSectionsClickable(false);
    table->setReordersRows(true);
    table->setDragWriter([this](const QList<QTreeWidgetItem*>& items) { return actionsDragData(items); });
    table->setDropTaker([this, table](const QMimeData* data, QTreeWidgetItem* target, bool perform) {
        return dropOnActions(data, target ? table->indexOfTopLevelItem(target) : -1, perform);
    });
    connect(table, &QTreeWidget::itemChanged, this, &QuorDrawerController::actionItemChanged);
    return table;
}

void QuorDrawerController::setActionManager(QRActionManager* manager)
{
    m_actionManager = manager;
    reloadActionsTable();
    reloadFavoritesTable();
}

QRActionManager* QuorDrawerController::actionManager() const
{
    return m_actionManager ? m_actionManager : QRActionManager::sharedActionManager();
}

// --- The list ---------------------------------------------------------------------------------

void QuorDrawerController::reloadActionsTable()
{
    m_actions = actionManager()->actions();
    fillActionsTable();
}

void QuorDrawerController::fillActionsTable()
{
    const QList<QTreeWidgetItem*> selected = m_actionsTable->selectedItems();
    const QRActionPtr selectedRule = selected.isEmpty() ? nullptr : ruleOf(selected.first());
    const int selectedRow = selected.isEmpty() ? -1 : m_actionsTable->indexOfTopLevelItem(selected.first());
    m_filling = true;
    m_actionsTable->clear();
    for (const QRActionPtr& action : std::as_const(m_actions)) {
        auto* item = new QTreeWidgetItem(m_actionsTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, action->isActive() ? Qt::Checked : Qt::Unchecked);
        item->setText(1, action->actionDescription());
        item->setToolTip(1, action->actionDescription());
        item->setData(0, KeyRole, QVariant::fromValue(action));
    }
    showSortIndicator(m_actionsTable, actionsColumns(), m_preferences->actionsTableSettings(), ActiveColumn);
    // The selection stays on its rule; a rule replaced by its changed copy (same identifier, same
    // place) keeps it too.
    qsizetype row = selectedRule ? m_actions.indexOf(selectedRule) : -1;
    if (row < 0 && selectedRule && selectedRow >= 0 && selectedRow < m_actions.size()
        && m_actions.at(selectedRow)->actionID() == selectedRule->actionID())
        row = selectedRow;
    if (row >= 0)
        m_actionsTable->setCurrentItem(m_actionsTable->topLevelItem(int(row)));
    m_filling = false;
    validateFavoritesButtons(selectedTab());
}

QRActionPtr QuorDrawerController::selectedAction() const
{
    const QList<QTreeWidgetItem*> selected = m_actionsTable->selectedItems();
    const QRActionPtr action = selected.isEmpty() ? nullptr : ruleOf(selected.first());
    if (!action || !actionManager()->actions().contains(action))
        return nullptr;
    return action;
}

// --- The "Active" check box --------------------------------------------------------------------

void QuorDrawerController::actionItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_filling || column != 0)
        return;
    const QRActionPtr action = ruleOf(item);
    const bool active = item->checkState(0) == Qt::Checked;
    if (!action || action->isActive() == active)
        return;
    // The change reloads the list, which deletes this item: not while the item is still changing.
    QMetaObject::invokeMethod(this, [this, action, active] { setActionActive(action, active); }, Qt::QueuedConnection);
}

void QuorDrawerController::setActionActive(const QRActionPtr& action, bool active)
{
    QRActionManager* manager = actionManager();
    // A rule replaced or removed meanwhile is not brought back: the list shows what is stored.
    if (manager->actions().contains(action))
        manager->setActionActive(action, active);
    if (m_actions.contains(action))
        reloadActionsTable();
}

// --- Commands -----------------------------------------------------------------------------------

void QuorDrawerController::addAction()
{
    actionManager()->newAction();
}

void QuorDrawerController::editAction()
{
    if (const QRActionPtr action = selectedAction())
        actionManager()->editAction(action);
}

void QuorDrawerController::removeAction()
{
    if (const QRActionPtr action = selectedAction())
        actionManager()->removeAction(action);
}

// --- Reordering by drags ------------------------------------------------------------------------

QMimeData* QuorDrawerController::actionsDragData(const QList<QTreeWidgetItem*>& items) const
{
    const int row = items.isEmpty() ? -1 : m_actionsTable->indexOfTopLevelItem(items.first());
    if (row < 0)
        return nullptr;
    auto* data = new QMimeData;
    data->setText(QString::number(row));
    return data;
}

bool QuorDrawerController::dropOnActions(const QMimeData* data, int targetRow, bool perform)
{
    bool isNumber = false;
    const int from = data && data->hasText() ? data->text().trimmed().toInt(&isNumber) : -1;
    if (!isNumber || from < 0 || from >= m_actions.size())
        return false;
    if (!perform)
        return true;
    QRActionPtr dragged = m_actions.at(from);
    // The rule the list's own drag started with is the one moved, wherever a reload put it.
    const QVariantList keys = m_actionsTable->draggedKeys();
    if (const QRActionPtr started = keys.isEmpty() ? nullptr : keys.first().value<QRActionPtr>())
        dragged = started;
    const qsizetype last = m_actions.size() - 1;
    const QRActionPtr target = m_actions.at(targetRow < 0 || targetRow > last ? last : targetRow);
    QRActionManager* manager = actionManager();
    const QList<QRActionPtr> listed = manager->actions();
    const qsizetype source = listed.indexOf(dragged);
    const qsizetype destination = listed.indexOf(target);
    if (source < 0 || destination < 0) {
        reloadActionsTable();
        return false;
    }
    if (source != destination)
        manager->moveActionAtIndex(source, destination);
    return true;
}
