#pragma once
// The main window's ways to open a channel or query in a separate window: a channel or query row
// dragged out of the outline, and the "Duplicate <name>" item of the outline's menu (a right click
// on the outline), also given to the menu bar through action(), which names the current context
// and is enabled only for a channel or query. Main thread only.

#include <QObject>
#include <QPointer>

class QAction;
class QRSWWindowController;
class QuorWindowController;

class QRDuplicateChannelAction : public QObject {
    Q_OBJECT
public:
    // windows is not owned and must outlive the action.
    explicit QRDuplicateChannelAction(QuorWindowController* windows, QObject* parent = nullptr);

    QAction* action() const { return m_action; }
    // The item's title and state for the current context.
    void validate();
    // Opens the current channel or query in a separate window (null when it is neither).
    QRSWWindowController* duplicateChannel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuorWindowController* m_windows;
    QAction* m_action;
};
