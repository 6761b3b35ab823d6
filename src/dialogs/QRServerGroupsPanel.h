#pragma once
// The panel of the connection profile sheet that lists the server groups and lets the user pick,
// add, edit and remove servers. Every accepted edit writes the list to the user's file; a server
// name or port that cannot work is refused with a message and the row keeps its old value.
// Main thread only.

#include "QRServerGroups.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class QRServerGroupsPanel : public QDialog {
    Q_OBJECT
public:
    explicit QRServerGroupsPanel(QWidget* parent);

    const QRServerGroups& groups() const { return m_groups; }
    QTreeWidget* outline() const { return m_outline; }
    // The last message shown (a refused value, a list that could not be saved or was damaged).
    QString notice() const;

    void addServerAction();
    void editServerAction();
    void removeServerAction();
    // A double-click: a server row is chosen and the panel closes; a group row does nothing.
    void insertServer(QTreeWidgetItem* item);

Q_SIGNALS:
    void serverChosen(const QString& server, const QString& port);

private:
    void reload();
    void selectionDidChange();
    void itemDidChange(QTreeWidgetItem* item, int column);
    void save();
    void showNotice(const QString& text);
    QTreeWidgetItem* serverItem(int group, int server) const;

    QRServerGroups m_groups;
    QTreeWidget* m_outline;
    QLabel* m_notice;
    QPushButton* m_addButton;
    QPushButton* m_editButton;
    QPushButton* m_removeButton;
    bool m_reloading = false;
};
