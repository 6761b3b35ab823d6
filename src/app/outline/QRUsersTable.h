#pragma once
// The users list beside a channel's messages: a table of the widget kit over QRUsersTableModel
// with a narrow "Status" column of rank marks and the "Users" column of nicks. Rows are all one
// height, so tens of thousands of members lay out at once. The selection is kept across reloads
// (matched by the members' unique IDs). Resting the mouse on a member shows the user tip beside
// the pointer (checked three times a second while the mouse is over the list); a right click
// asks for the users-list popup; dragged rows carry their nicks. Main thread only.

#include "QRTableView.h"

#include <QTimer>
#include <memory>

class IRCUser;
class QAction;
class QRToolTipView;
class QRUsersTableModel;

class QRUsersTable : public QRTableView {
    Q_OBJECT
public:
    static constexpr int TipIntervalMs = 333;
    // The tip's top left corner from the pointer.
    static constexpr QPoint TipOffset{12, 16};

    explicit QRUsersTable(QWidget* parent = nullptr);
    ~QRUsersTable() override;

    QRUsersTableModel* usersModel() const { return m_model; }
    // Snapshots and nicks of the selected rows, in row order.
    QList<IRCUser> selectedUsers() const;
    QStringList nickOfSelectedUsers() const;
    int numberOfSelectedUsers() const;
    // The list's own item of its contextual menu: "Copy", which puts the selected nicks on the
    // clipboard (joined by ", "), enabled while a row is selected.
    QList<QAction*> standardMenuActions();
    // Reloads the model and selects again the members that were selected.
    void reloadKeepingSelection();
    // The width the "Users" column needs to show its title and every nick of the list (with
    // nicks given: those nicks) whole, counted up to limit.
    int usersColumnWidthNeeded(int limit, const QStringList& nicks = {}) const;

    QRToolTipView* toolTipView() const { return m_tooltipWin.get(); }
    // The row whose user the tip shows, -1 when none.
    int tipRow() const { return m_rowIndex; }
    bool tipTimerActive() const { return m_timer.isActive(); }
    // Stops the timer and hides the tip.
    void resetToolTip();
    // One tick of the hover timer: the tip follows the row under the pointer.
    void updateToolTip();

private:
    QAction* m_copyAction = nullptr;

Q_SIGNALS:
    // A right click on the list (after the tip went).
    void usersListPopupRequested(const QPoint& globalPos);

protected:
    bool viewportEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void moveTipToPointer();

    QRUsersTableModel* m_model;
    std::unique_ptr<QRToolTipView> m_tooltipWin;
    QTimer m_timer;
    int m_rowIndex = -1;
};
