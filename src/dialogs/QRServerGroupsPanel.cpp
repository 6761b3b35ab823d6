/*
 * Shows the groups and their servers as a two-level outline and carries edits back to the list it
 * holds. Every row stores its group index and a server row its server index too, so adding or
 * removing a server calls reload, which makes all rows anew. A finished cell edit arrives in
 * itemDidChange, which checks it, stores it and saves. m_reloading is set while the code itself
 * writes rows, so that these changes are not taken for the user's. Choosing a server row emits its
 * texts and closes the panel.
 */
#include "QRServerGroupsPanel.h"
#include "QRConnectionFields.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The editor of a server's name or port. Tab (or Shift+Tab) stores what was typed and goes to the
// row's other cell; Return or Enter stores it and ends the edit there, without reaching the
// outline (whose Return chooses the row) or the panel.
class ServerCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The event filter is given only the editor, so the cell is remembered here; the member is
        // mutable because this method is const.
        m_editing = index;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

Q_SIGNALS:
    // The edit of index ended with Tab: the other cell of its row is to be edited.
    void tabbed(const QModelIndex& index);

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (!editor || event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Copied before the commit, which runs the change handlers at once. A persistent index
            // turns invalid if its row is removed by them, and then no further cell is opened.
            const QPersistentModelIndex index = m_editing;
            // The commit must come before the close, which discards the editor with the typed
            // text. NoHint keeps the view from choosing a next cell itself.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            if (index.isValid())
                Q_EMIT tabbed(index);
            // Swallows the key, so Tab does not also move the focus.
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        default:
            return QStyledItemDelegate::eventFilter(object, event);
        }
    }

private:
    mutable QPersistentModelIndex m_editing;
};

// Both values are kept in column 0, whichever cell is being edited.
constexpr int GroupRole = Qt::UserRole;
constexpr int ServerRole = Qt::UserRole + 1;

int groupOf(const QTreeWidgetItem* item)
{
    // Without a row the answer is -1, an index the list treats as out of range.
    return item ? item->data(0, GroupRole).toInt() : -1;
}

bool isServerRow(const QTreeWidgetItem* item)
{
    return item && item->parent();
}

QPushButton* makeButton(const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    // Buttons in a dialog are auto-default unless told otherwise, and Return could then press one.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QRServerGroupsPanel::QRServerGroupsPanel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QRServerGroupsPanel"));
    setWindowTitle(tr("Servers"));
    setWindowModality(Qt::WindowModal);
    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("groupsTable"));
    m_outline->setHeaderLabels({tr("Server"), tr("Port")});
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Edits start only through editItem, which leaves double-click and Return free to choose a
    // row.
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* cells = new ServerCellDelegate(m_outline);
    m_outline->setItemDelegate(cells);
    // Once the edit that ended is gone: the other cell of the same server.
    connect(cells, &ServerCellDelegate::tabbed, this, [this](const QModelIndex& index) {
        const QPersistentModelIndex cell(index);
        // The signal comes from inside the old editor's key handling; a queued call waits until
        // that is over. The rows may be rebuilt in between, which the persistent index shows by
        // turning invalid.
        QMetaObject::invokeMethod(this, [this, cell] {
            QTreeWidgetItem* item = cell.isValid() ? m_outline->itemFromIndex(cell) : nullptr;
            if (isServerRow(item))
                m_outline->editItem(item, cell.column() == 0 ? 1 : 0);
        }, Qt::QueuedConnection);
    });
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("groupsNotice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_addButton = makeButton(tr("Add"), QStringLiteral("addButton"), this);
    m_editButton = makeButton(tr("Edit"), QStringLiteral("editButton"), this);
    m_removeButton = makeButton(tr("Remove"), QStringLiteral("removeButton"), this);
    auto* done = makeButton(tr("Done"), QStringLiteral("doneButton"), this);
    auto* row = new QHBoxLayout;
    for (QPushButton* button : {m_addButton, m_editButton, m_removeButton})
        row->addWidget(button);
    row->addStretch();
    row->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_outline);
    layout->addWidget(m_notice);
    layout->addLayout(row);
    resize(420, 360);

    connect(m_addButton, &QPushButton::clicked, this, &QRServerGroupsPanel::addServerAction);
    connect(m_editButton, &QPushButton::clicked, this, &QRServerGroupsPanel::editServerAction);
    connect(m_removeButton, &QPushButton::clicked, this, &QRServerGroupsPanel::removeServerAction);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_outline, &QTreeWidget::itemSelectionChanged, this, &QRServerGroupsPanel::selectionDidChange);
    connect(m_outline, &QTreeWidget::itemChanged, this, &QRServerGroupsPanel::itemDidChange);
    // A double-click, or Return on a row.
    connect(m_outline, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { insertServer(item); });

    // Loaded after the widgets are made, since reload and showNotice write to them.
    QString damaged;
    m_groups = QRServerGroups::load(&damaged);
    reload();
    if (!damaged.isEmpty())
        showNotice(damaged);
    if (m_outline->topLevelItemCount() > 0)
        m_outline->setCurrentItem(m_outline->topLevelItem(0));
    m_outline->setFocus();
}

QString QRServerGroupsPanel::notice() const
{
    return m_notice->text();
}

void QRServerGroupsPanel::showNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

void QRServerGroupsPanel::reload()
{
    // Filling rows that are already in the outline emits itemChanged; without the flag each would
    // be handled as an edit and saved. clear() deletes the old items, so callers must look rows up
    // again afterwards.
    m_reloading = true;
    m_outline->clear();
    for (int g = 0; g < m_groups.groupCount(); ++g) {
        auto* group = new QTreeWidgetItem(m_outline, {m_groups.groupName(g)});
        group->setData(0, GroupRole, g);
        // Without the editable flag a group's name cannot be changed here.
        group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (int s = 0; s < m_groups.serverCount(g); ++s) {
            auto* server = new QTreeWidgetItem(group, {m_groups.serverName(g, s), m_groups.serverPort(g, s)});
            server->setData(0, GroupRole, g);
            server->setData(0, ServerRole, s);
            server->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
    }
    m_reloading = false;
    selectionDidChange();
}

QTreeWidgetItem* QRServerGroupsPanel::serverItem(int group, int server) const
{
    // Rows are made in list order, so positions in the outline equal list indexes; Qt answers null
    // for one out of range.
    QTreeWidgetItem* row = m_outline->topLevelItem(group);
    return row ? row->child(server) : nullptr;
}

void QRServerGroupsPanel::selectionDidChange()
{
    QTreeWidgetItem* item = m_outline->currentItem();
    // The current row can be deselected and still be current, and then no button applies.
    const bool selected = item && item->isSelected();
    const bool groupRow = selected && !isServerRow(item);
    m_addButton->setEnabled(groupRow);
    m_editButton->setEnabled(selected && !groupRow);
    m_removeButton->setEnabled(selected && !groupRow);
}

void QRServerGroupsPanel::addServerAction()
{
    QTreeWidgetItem* item = m_outline->currentItem();
    if (!item || isServerRow(item))
        return;
    const int group = groupOf(item);
    // This changes the list in memory only; the file follows with the next save.
    const int server = m_groups.addServer(group, tr("Server name"), QStringLiteral("6667"));
    reload();
    // The item read above was deleted by reload, so the group's row is fetched by index.
    m_outline->expandItem(m_outline->topLevelItem(group));
    QTreeWidgetItem* added = serverItem(group, server);
    m_outline->setCurrentItem(added);
    m_outline->editItem(added, 0);
}

void QRServerGroupsPanel::editServerAction()
{
    QTreeWidgetItem* item = m_outline->currentItem();
    if (isServerRow(item))
        m_outline->editItem(item, 0);
}

void QRServerGroupsPanel::removeServerAction()
{
    QTreeWidgetItem* item = m_outline->currentItem();
    if (!isServerRow(item))
        return;
    // Both indexes are read before reload deletes the item.
    const int group = groupOf(item);
    const int server = item->data(0, ServerRole).toInt();
    m_groups.removeServer(group, server);
    reload();
    QTreeWidgetItem* groupRow = m_outline->topLevelItem(group);
    m_outline->expandItem(groupRow);
    // Removing server 2 selects server 1; removing server 0 selects the group's row.
    m_outline->setCurrentItem(server > 0 ? serverItem(group, server - 1) : groupRow);
    save();
}

void QRServerGroupsPanel::itemDidChange(QTreeWidgetItem* item, int column)
{
    if (m_reloading || !isServerRow(item))
        return;
    const int group = groupOf(item);
    const int server = item->data(0, ServerRole).toInt();
    const QString name = item->text(0).trimmed();
    const QString port = item->text(1).trimmed();
    // The edited column picks the check: 70000 typed as a port brings up the range message, and
    // the row is set back.
    const QString error = column == 0 ? QRConnectionFields::serverError(name) : QRConnectionFields::portError(port);
    if (!error.isEmpty()) {
        // The row goes back to what the list holds; nothing that cannot work is stored.
        m_reloading = true;
        item->setText(0, m_groups.serverName(group, server));
        item->setText(1, m_groups.serverPort(group, server));
        m_reloading = false;
        showNotice(error);
        return;
    }
    m_groups.setServer(group, server, name, port);
    // Clears an earlier message before saving; the other way round it would wipe out a failure
    // that save reports.
    showNotice(QString());
    save();
}

void QRServerGroupsPanel::save()
{
    QString error;
    // The change stays in memory, and as the whole list is written each time, a later save
    // includes it.
    if (!m_groups.save(&error))
        showNotice(tr("The server list could not be saved: %1").arg(error));
}

void QRServerGroupsPanel::insertServer(QTreeWidgetItem* item)
{
    // Activating a group's row chooses nothing and leaves the panel open.
    if (!isServerRow(item))
        return;
    // Emitted before accept, so directly connected receivers have the server before the panel
    // finishes.
    Q_EMIT serverChosen(item->text(0), item->text(1));
    accept();
}

#include "QRServerGroupsPanel.moc"
