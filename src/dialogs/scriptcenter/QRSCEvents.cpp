/*
 * Shows the event handlers as a tree of group, event type and handler, and edits the selected
 * handler. loadData rebuilds the tree from the manager's two maps, notes in m_handlers which
 * handler each row stands for, and restores what was open and selected. The roles stored on the
 * rows tell the other methods what kind of row they have and which event it belongs to. A handler
 * is not changed in place: storing and renaming edit a copy, pass it to replaceEvent, and put the
 * returned handler into m_selected and m_handlers.
 */
#include "QRSCEvents.h"

#include "QREventManager.h"
#include "QREventTable.h"
#include "QRSCEditorView.h"
#include "QRSCenterController.h"
#include "QRScriptCenterOutlineView.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {
// Group rows carry a kind and the numeric flag but no type; event and handler rows carry all
// three, so a handler row knows its event without asking its parent.
constexpr int KindRole = Qt::UserRole;
constexpr int TypeRole = Qt::UserRole + 1;
constexpr int NumericRole = Qt::UserRole + 2;

QREventManager* manager()
{
    return QREventManager::sharedEventManager();
}
} // namespace

QRSCEvents::QRSCEvents(QRSCenterController* controller) : QRSCPane(controller)
{
    m_view->setObjectName(QStringLiteral("eventsPane"));
    m_disableEvent = new QCheckBox(tr("Disabled"), m_view);
    m_disableEvent->setObjectName(QStringLiteral("disableEvent"));
    m_tempEvent = new QCheckBox(tr("Temporary event"), m_view);
    m_tempEvent->setObjectName(QStringLiteral("temporaryEvent"));
    addFlagBox(m_disableEvent);
    addFlagBox(m_tempEvent);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(m_disableEvent);
    boxes->addWidget(m_tempEvent);
    boxes->addStretch(1);
    auto* layout = new QVBoxLayout(m_view);
    layout->addWidget(m_codeView, 1);
    layout->addLayout(boxes);
    m_add = m_menu->addAction(tr("Add Event"), this, &QRSCEvents::addEvent);
    m_add->setObjectName(QStringLiteral("addEvent"));
    m_remove = m_menu->addAction(tr("Remove Event"), this, &QRSCEvents::removeEvent);
    m_remove->setObjectName(QStringLiteral("removeEvent"));
    connect(m_tempEvent, &QCheckBox::clicked, this, &QRSCEvents::temporaryEvent);
    // Disabling needs no question, unlike making a handler temporary.
    connect(m_disableEvent, &QCheckBox::clicked, this, [this] { markEdited(); });
    // A group without events opened by its triangle would lose the triangle (an open row without
    // children shows none): it stays closed, its triangle with it, until it has an event.
    connect(outline(), &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (item && item->data(0, KindRole).toInt() == GroupRow && item->childCount() == 0)
            item->setExpanded(false);
    });
    observeModel(QREventManager::EventsDidChange);
}

QRSCEvents::~QRSCEvents() = default;

// Relies on loadData creating the literal group first and the numeric one second. Gives null
// before the first load.
QTreeWidgetItem* QRSCEvents::groupRow(bool numeric) const
{
    return outline()->topLevelItem(numeric ? 1 : 0);
}

// The type must be spelled as the manager's map key, so a numeric one goes through rawEventKey
// first. Null when the group or the event has no row.
QTreeWidgetItem* QRSCEvents::eventRow(bool numeric, const QString& type) const
{
    QTreeWidgetItem* group = groupRow(numeric);
    for (int i = 0; group && i < group->childCount(); ++i)
        if (group->child(i)->data(0, TypeRole).toString() == type)
            return group->child(i);
    return nullptr;
}

// Group rows, event rows and a null item are not in the map and give a null handler, which callers
// use as the test for a handler row.
QREventPtr QRSCEvents::handlerOf(QTreeWidgetItem* item) const
{
    return m_handlers.value(item);
}

// Finds the row by the handler itself, not its name, since handlers of different events may share
// a name.
QTreeWidgetItem* QRSCEvents::rowOfHandler(const QREventPtr& handler) const
{
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it)
        if (it.value() == handler)
            return it.key();
    return nullptr;
}

bool QRSCEvents::loadData()
{
    QRScriptCenterOutlineView* tree = outline();
    // What stays selected and expanded across the reload.
    QSet<QString> expanded;
    // Open rows are remembered as text, because the items themselves are about to be deleted. A
    // group is its index, "0" or "1"; an event is that digit followed by its type, so 332 in the
    // numeric group becomes "1332".
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        if (group->isExpanded())
            expanded.insert(QString::number(g));
        for (int e = 0; e < group->childCount(); ++e)
            if (group->child(e)->isExpanded())
                expanded.insert(QString::number(g) + group->child(e)->data(0, TypeRole).toString());
    }
    // Has to be asked before the tree is cleared, or each reload would look like the first and
    // open the groups again.
    const bool firstLoad = tree->topLevelItemCount() == 0;
    QTreeWidgetItem* current = tree->currentItem();
    QString keepType;
    bool keepNumeric = false;
    int keepKind = 0;
    if (current) {
        keepKind = current->data(0, KindRole).toInt();
        keepType = current->data(0, TypeRole).toString();
        keepNumeric = current->data(0, NumericRole).toBool();
    }
    const QREventPtr keepHandler = m_selected;

    // Lasts to the end of the method: restoring the current row announces nothing, which is why
    // showRow is called directly below, and the itemExpanded handler does not run either.
    const QSignalBlocker block(tree);
    tree->clear();
    m_handlers.clear();
    QTreeWidgetItem* select = nullptr;
    // The array index doubles as the group's position in the outline, 0 for literal and 1 for
    // numeric.
    const QMap<QString, QREventList> lists[2] = {manager()->events(), manager()->rawEvents()};
    for (int g = 0; g < 2; ++g) {
        auto* group = new QTreeWidgetItem(tree, {g == 0 ? tr("Literal") : tr("Numeric")});
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        group->setData(0, KindRole, GroupRow);
        group->setData(0, NumericRole, g == 1);
        group->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (keepKind == GroupRow && keepNumeric == (g == 1))
            select = group;
        // QMap keeps the types in plain string order.
        for (auto it = lists[g].begin(); it != lists[g].end(); ++it) {
            auto* event = new QTreeWidgetItem(group, {it.key()});
            event->setData(0, KindRole, EventRow);
            event->setData(0, TypeRole, it.key());
            event->setData(0, NumericRole, g == 1);
            event->setToolTip(0, QREventManager::tipForEventType(it.key()));
            event->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (keepKind == EventRow && keepNumeric == (g == 1) && keepType == it.key())
                select = event;
            for (const QREventPtr& handler : it.value()) {
                auto* row = new QTreeWidgetItem(event, {handler->name()});
                row->setData(0, KindRole, HandlerRow);
                row->setData(0, TypeRole, it.key());
                row->setData(0, NumericRole, g == 1);
                row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
                m_handlers.insert(row, handler);
                if (handler == keepHandler)
                    select = row;
            }
            event->setExpanded(expanded.contains(QString::number(g) + it.key()));
        }
        // An open group without events would show no triangle at all: it opens once it has one.
        group->setExpanded((firstLoad && group->childCount() > 0) || expanded.contains(QString::number(g)));
    }
    // A handler replaced by another thread: the same name of the same event.
    if (!select && keepKind == HandlerRow && keepHandler) {
        if (QTreeWidgetItem* event = eventRow(keepNumeric, keepType))
            for (int i = 0; i < event->childCount() && !select; ++i)
                if (event->child(i)->text(0) == keepHandler->name())
                    select = event->child(i);
    }
    tree->setCurrentItem(select);
    // Edits survive only if the very same handler is selected again. Then showRow is skipped, as
    // it would overwrite the editor and clear m_saveItem. A handler found merely by name is shown
    // afresh.
    const bool edited = m_saveItem && select && m_handlers.value(select) == keepHandler;
    if (!edited)
        showRow(select);
    return true;
}

// Accepts null, which empties and disables the editor just as a group or event row does. An event
// row also lends its tip to the whole outline.
void QRSCEvents::showRow(QTreeWidgetItem* item)
{
    m_selected = handlerOf(item);
    m_saveItem = false;
    if (!m_selected) {
        resetUI();
        enableUI(false);
        const int kind = item ? item->data(0, KindRole).toInt() : 0;
        if (kind == EventRow)
            outline()->setToolTip(item->toolTip(0));
        else
            outline()->setToolTip(QString());
        return;
    }
    showCode(m_selected->code());
    // The box states the opposite of the handler's flag: ticked means disabled. storeSelected
    // turns it round again.
    m_disableEvent->setChecked(!m_selected->isEnabled());
    m_tempEvent->setChecked(m_selected->isTemporary());
    enableUI(true);
}

// Needs a selected handler, as m_selected is dereferenced unchecked. If the manager returns null,
// the row and the selection keep the handler they had.
void QRSCEvents::storeSelected(const QString& code)
{
    QREvent updated = *m_selected;
    if (code != updated.code())
        updated.setCode(code);
    updated.setIsTemporary(m_tempEvent->isChecked());
    updated.setEnabled(!m_disableEvent->isChecked());
    const QREventPtr now = manager()->replaceEvent(m_selected, updated);
    if (now) {
        // The row is looked up by the old handler, so this must happen before m_selected moves on
        // to the new one. Inserting under the same row overwrites its entry.
        if (QTreeWidgetItem* row = rowOfHandler(m_selected))
            m_handlers.insert(row, now);
        m_selected = now;
    }
}

void QRSCEvents::selectionChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // Must precede showRow, which points m_selected at the new row and clears m_saveItem, losing
    // any edits not yet stored.
    commitSelected();
    showRow(current);
}

std::optional<QString> QRSCEvents::nameOf(QTreeWidgetItem* item) const
{
    const QREventPtr handler = handlerOf(item);
    return handler ? std::optional<QString>(handler->name()) : std::nullopt;
}

// Names need to be unique only within one event; the same name may be used under another.
bool QRSCEvents::acceptsName(QTreeWidgetItem* item, const QString& name) const
{
    // Another handler of the same event with exactly that name.
    const QString type = item->data(0, TypeRole).toString();
    return item->data(0, NumericRole).toBool() ? !manager()->rawEventWithName(name, type)
                                               : !manager()->eventWithName(name, type);
}

void QRSCEvents::storeName(QTreeWidgetItem* item, const QString& name)
{
    const QREventPtr handler = m_handlers.value(item);
    if (!handler)
        return;
    QREvent renamed = *handler;
    renamed.setName(name);
    if (const QREventPtr now = manager()->replaceEvent(handler, renamed)) {
        // Without this the next store would offer the manager a handler that has just been
        // replaced.
        if (m_selected == handler)
            m_selected = now;
        m_handlers.insert(item, now);
    }
}

// Returns false, with the tree untouched, when the manager makes no handler. Otherwise the new
// handler ends up selected, visible and with its name open for editing.
bool QRSCEvents::addHandler(bool numeric, const QString& type)
{
    commitSelected();
    const QString base = tr("<event name>");
    const QString code = tr("#Enter the event code here");
    QREventPtr made;
    {
        const OwnChange change(this);
        made = numeric
            ? manager()->addRawEventWithName(manager()->newRawEventNameIfExists(base, type), code, true, false, type)
            : manager()->addEventWithName(manager()->newEventNameIfExists(base, type), code, true, false, type);
    }
    if (!made)
        return false;
    // Set before the reload on purpose: loadData keeps the row of m_selected current, and that is
    // now the new handler.
    m_selected = made;
    m_saveItem = false;
    loadData();
    const QString key = numeric ? QREventManager::rawEventKey(type) : type;
    // The reload reopens only what was open before, so both levels above the new row are opened
    // here. The group has a child by now, so the handler that closes empty groups leaves it open.
    groupRow(numeric)->setExpanded(true);
    if (QTreeWidgetItem* event = eventRow(numeric, key))
        event->setExpanded(true);
    QTreeWidgetItem* row = rowOfHandler(made);
    showRow(row);
    startRenaming(row);
    return true;
}

bool QRSCEvents::addLiteralEvent(const QString& type)
{
    // An unknown type stops here, before anything is committed or created.
    return QREventManager::isSystemEventType(type) && addHandler(false, type);
}

bool QRSCEvents::addNumericEvent(const QString& text)
{
    // Digits only, 0 to 999; kept as the server's three digits.
    if (text.isEmpty() || text.size() > 3)
        return false;
    // With at most three characters, all of them digits, the value cannot leave 0 to 999: "1000"
    // fails on length and "-1" on its sign. Comparing with '0' and '9' also turns away digits of
    // other scripts.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return addHandler(true, QREventManager::rawEventKey(text));
}

void QRSCEvents::addEvent()
{
    QTreeWidgetItem* item = outline()->currentItem();
    if (!item)
        return;
    const int kind = item->data(0, KindRole).toInt();
    const bool numeric = item->data(0, NumericRole).toBool();
    // On an event or handler row the new handler joins that same event without a question; only a
    // group row has to ask which event is meant.
    if (kind != GroupRow) {
        const QString type = item->data(0, TypeRole).toString();
        if (numeric)
            addNumericEvent(type);
        else
            addLiteralEvent(type);
        return;
    }
    bool ok = false;
    if (numeric) {
        const QString text = QInputDialog::getText(m_controller, tr("Numeric event"),
                                                   tr("Enter the numeric event value (0..999)"), QLineEdit::Normal,
                                                   QString(), &ok);
        // The order of the tests matters: a cancelled dialog adds nothing, and an entry left blank
        // is dropped without a warning.
        if (ok && !addNumericEvent(text.trimmed()) && !text.trimmed().isEmpty())
            QMessageBox::warning(m_controller, tr("Numeric event"),
                                 tr("\"%1\" is not a number from 0 to 999.").arg(text.trimmed()));
        return;
    }
    QStringList names;
    for (int i = 0; i < QREventTable::count(); ++i)
        names.append(QREventTable::nameAt(i));
    names.sort();
    // The list is not editable, so the answer is one of the table's names.
    const QString type = QInputDialog::getItem(m_controller, tr("New event handler"), tr("Event:"), names, 0, false, &ok);
    if (ok)
        addLiteralEvent(type);
}

void QRSCEvents::removeEvent()
{
    // This local pointer is handed to the manager after m_selected has been reset.
    const QREventPtr handler = handlerOf(outline()->currentItem());
    if (!handler)
        return;
    // Edits of the removed handler are discarded. With m_selected empty, the reload also skips its
    // search by name, so another handler is not selected in its place.
    m_saveItem = false;
    m_selected.reset();
    {
        const OwnChange change(this);
        manager()->removeEvent(handler, true);
    }
    loadData();
}

void QRSCEvents::temporaryEvent()
{
    if (!m_selected)
        return;
    // The box already shows the state after the click, so only a change from lasting to temporary
    // asks. After a refusal the box is back at the handler's own value, and the entry is still
    // marked as edited.
    if (m_tempEvent->isChecked() && !m_selected->isTemporary()
        && !confirmTemporary(tr("The current Event is not temporary!\nDo you want convert it in a temporary one?")))
        m_tempEvent->setChecked(false);
    markEdited();
}

void QRSCEvents::validateMenu()
{
    QTreeWidgetItem* item = outline()->currentItem();
    // Adding needs some current row, because that row decides the group or event; removing needs a
    // handler row.
    m_add->setEnabled(item != nullptr);
    m_remove->setEnabled(handlerOf(item) != nullptr);
}
