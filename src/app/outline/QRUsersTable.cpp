#include "QRUsersTable.h"

#include "QRUsersTableModel.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QSet>

QRUsersTable::QRUsersTable(QWidget* parent) : QTableView(parent), m_model(new QRUsersTableModel(this))
{
    setObjectName(QStringLiteral("QRUsersTable"));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Nicks dragged out go to the input line (or wherever takes them).
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QRUsersTableModel::StatusColumn, QHeaderView::Fixed);
    horizontalHeader()->resizeSection(QRUsersTableModel::StatusColumn, 22);
    horizontalHeader()->setSectionResizeMode(QRUsersTableModel::UsersColumn, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
}

QList<IRCUser> QRUsersTable::selectedUsers() const
{
    QList<IRCUser> users;
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        users.append(m_model->userAtRow(index.row()));
    return users;
}

QStringList QRUsersTable::nickOfSelectedUsers() const
{
    QStringList nicks;
    for (const IRCUser& user : selectedUsers())
        nicks.append(user.nick());
    return nicks;
}

int QRUsersTable::numberOfSelectedUsers() const
{
    return int(selectionModel()->selectedRows().size());
}

void QRUsersTable::reloadKeepingSelection()
{
    QSet<int> selected;
    for (const IRCUser& user : selectedUsers())
        selected.insert(user.uniqueID());
    m_model->reload();
    if (selected.isEmpty())
        return;
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (selected.contains(m_model->userAtRow(row).uniqueID()))
            selection.select(m_model->index(row, 0), m_model->index(row, QRUsersTableModel::ColumnCount - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
