#pragma once
// The users list beside a channel's messages: a table over QRUsersTableModel with a narrow
// "Status" column of rank marks and the "Users" column of nicks. Rows are all one height, so
// tens of thousands of members lay out at once. The selection is kept across reloads (matched by
// the members' unique IDs). Main thread only.

#include <QTableView>

class IRCUser;
class QRUsersTableModel;

class QRUsersTable : public QTableView {
    Q_OBJECT
public:
    explicit QRUsersTable(QWidget* parent = nullptr);

    QRUsersTableModel* usersModel() const { return m_model; }
    // Snapshots and nicks of the selected rows, in row order.
    QList<IRCUser> selectedUsers() const;
    QStringList nickOfSelectedUsers() const;
    int numberOfSelectedUsers() const;
    // Reloads the model and selects again the members that were selected.
    void reloadKeepingSelection();

private:
    QRUsersTableModel* m_model;
};
