#pragma once
// The controller of the main window: the tree of connections, channels and queries, the message
// area of the current context, its users, the topic bar, the nick button and the input line. It
// keeps the current context, shows what the engine announces (its notifications), shows every
// display line through the display road, puts the engine's questions to the user as window-modal
// dialogs and hands typed lines to the interpreter. Main thread only.

#include "QRDisplaySink.h"
#include "QRMainWindow.h"
#include "QRChannelTable.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <vector>

class IRCChannel;
class IRCConnection;
class IRCQuery;
class QLabel;
class QRTopicField;
class QMenu;
class QMessageBox;
class QRUsersTable;
class QMainWindow;
class QPushButton;
class QSplitter;
class QDockWidget;
class QTreeWidgetItem;
class QRChannelBarController;
class QRContext;
class QRDisplayRoad;
class QREmoticons;
class QRChannelView;
class QRFramePacer;
class QRToolTipView;
class QTimer;
class QRScriptHost;
class QRToolbarController;
class QRChannelsBarKeeper;
class QuorStylesColorsView;
class QuorTextView;
class QuorConnectionController;
class QuorDrawerController;
struct Notification;

class QuorWindowController final : public QRMainWindow, public QRDisplaySink {
    Q_OBJECT
public:
    // scripts is not owned and must outlive the controller (it may be replaced later).
    QuorWindowController(QuorConnectionController* connections, QRScriptHost* scripts, QObject* parent = nullptr);
    ~QuorWindowController() override;

    QMainWindow* window() const override;
    void showWindow() override;
    void setScriptHost(QRScriptHost* scripts) { m_scripts = scripts; }
    QRScriptHost* scriptHost() const { return m_scripts; }
    QRDisplayRoad* displayRoad() const { return m_road.get(); }

    // The context shown; null never after construction (the default context stands in).
    QRContext* currentContext() const override;
    // Makes context the current one (null: the default context) and shows it.
    void toggleContext(QRContext* context) override;
    // Selects the context's row when it has one (the selection then shows it).
    void selectContext(QRContext* context) override;

    // Hands a typed line to the interpreter in the current context ("OnTextInput" first).
    void sendInputLine(const QString& line);
    // The input bar's Return: the line as control-coded text goes to sendInputLine and the bar is
    // emptied.
    void inputLineReturned(const AttributedText& line);
    // Page Up / Page Down in the input line: the outline row above or below is shown.
    void switchContextUp(bool up);
    // Shows a line of the client's own in context (null: the current one).
    void displayClientLine(const QString& text, QRContext* context = nullptr) override;

    void reloadOutline() override;
    // The connection of that string context id is no longer being established.
    void removeSpinningCellForItem(const QString& contextID);
    // Moves the outline between the main window and the side drawer.
    void moveChannelTable();
    // Hide Channels / Show Channels: the outline's drawer closes or opens; in the window the
    // outline collapses above the topic bar (which keeps the topic, the mode discs and the lag
    // meter) or comes back at its former height.
    void showHideChannels() override;
    bool channelsListHidden() const override;
    // The favourites drawer (a side panel on the right) and its controller.
    QuorDrawerController* drawerController() const override { return m_drawerController.get(); }
    QDockWidget* drawer() const { return m_drawer; }
    void toggleDrawer();
    void setDrawerOpen(bool open);
    void reloadUsersTable();
    void validateInterface();
    // Rebuilds the recent-connections menu from the file (profiles that no longer exist left out).
    void setRecentConnections();
    QMenu* recentConnectionsMenu() const override { return m_recentMenu; }
    void setTopicForChannel(QRContext* context);

    // The tray icon's count of private messages that came while the application was inactive.
    int privateMessageCount() const { return m_privMsgCounter; }
    void applicationBecomeActive();
    void applicationResignActive();
    // The window came back (shown again from the tray, restored, or given the keyboard): the
    // private messages counted while it was away are seen.
    void windowCameBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:

    // --- QRDisplaySink ----------------------------------------------------------------------
    QRContext* shownContext() const override;
    void appendToShownView(const AttributedText& line) override;
    void contextDidReceiveLine(QRContext* context) override;
    void privateMessageArrived(bool requestAttention) override;
    void requestAttention() override;
    // The nick column of a context grows to show its nicks whole, to at most a quarter of the
    // message view's width, until the user sets it by dragging its edge.
    void nickColumnTooNarrow(QRContext* context, int indent) override;

    // Widgets, for the window's tests.
    QRChannelTable* channelTable() const { return m_channelTable; }
    QDockWidget* channelDrawer() const { return m_chanDrawer; }
    QRUsersTable* usersTable() const override { return m_usersTable; }
    QRChannelView* channelView() const override { return m_channelView; }
    // A link clicked in the message view: a web address fires "OnURLLinkClicked" and, unless a
    // handler took it, opens through the desktop; in a channel or query a channel name joins it
    // and a nick opens the query with that user.
    void messageViewClickedOnLink(const QString& target, bool url);
    // Shows the query with nick on connection, made when there is none, and returns it. The
    // user's own nick gets no query: a window-modal warning over parent (the main window when
    // null) says so, and the result is null.
    IRCQuery* openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent = nullptr) override;
    // The warning of the last refused query while it is open, for tests (null: none).
    QMessageBox* queryWarning() const override;
    // Shows the user tip for nick of the current channel by the mouse (nothing for a nick the
    // channel does not hold).
    void showUserTip(const QString& nick);
    QRToolTipView* userTip() const { return m_userTip; }
    // A right click in the message view fires its popup event when a script handles it.
    void messageViewPopup(const QString& event, const QStringList& params);
    // The input bar and its editor.
    QuorStylesColorsView* stylesColorsView() const { return m_stylesColorsView; }
    QuorTextView* lineView() const override;
    QRTopicField* topicField() const override { return m_topic; }
    QRChannelBarController* channelBar() const { return m_channelBar; }
    QPushButton* nickButton() const override { return m_nickButton; }
    QRToolbarController* toolbarController() const { return m_toolbar.get(); }
    QRChannelsBarKeeper* channelsBarKeeper() const { return m_channelsBar.get(); }

Q_SIGNALS:
    // The private-message count of the tray badge changed.
    void privateMessageCountChanged(int count);
    // contextReceivedLine, interfaceNeedsValidation and contextToggled: QRMainWindow's.
    // A channel or query row was dragged out of the outline and dropped at globalPoint (a window
    // of its own is wanted there).
    void contextDraggedOut(QRContext* context, const QPoint& globalPoint);

private:
    void keepOnScreen();
    void buildWindow();
    void buildToolbarAndChannelsBar();
    void setDrawer();
    void buildChannelBar();
    void channelTableDraggedOut(const QString& contextID, const QPoint& globalPoint);
    void channelTableUsersDropped(const QStringList& nicks, QTreeWidgetItem* item);
    QWidget* buildInputBar();
    void installNotifies();
    void observe(const QString& name, void (QuorWindowController::*handler)(const Notification&));
    void setCurrentContext(QRContext* context);
    // Sets the unread-line and unread-highlight counts of a channel or query to 0.
    static void resetUnread(QRContext* context);
    QTreeWidgetItem* itemForContext(QRContext* context) const;
    // The row of a channel or query of a connection that has a row; false when its connection has
    // none (the whole outline is reloaded then).
    bool addOutlineItem(IRCChannel* channel);
    QTreeWidgetItem* newOutlineItem(QTreeWidgetItem* parent, QRContext* context, const QString& text);
    QRContext* contextForItem(QTreeWidgetItem* item) const;
    void outlineSelectionDidChange();
    void outlineWillDisplayCell(QRContextChannelTableCell& cell, QTreeWidgetItem* item) const;
    void usersTableHeaderClicked(int column);
    void usersTableSelectionDidChange();
    void usersTableContextMenu();
    // After the current context went: shows the context of the outline row it had (row, counted
    // from the top, that of the row which took its place), else of the last row, else none.
    void showRemainingContext(int row);
    // The current context's row in the outline, counted from the top; -1 when it has none.
    int currentOutlineRow() const;
    void preferencesDidChange();

    void userDidAdded(const Notification& n);
    // The users list as wide as its nicks (of nicks given, only those can widen it), within the
    // split's bounds, until the user moves its divider.
    void fitUsersList(const QStringList& nicks = {});
    // Fits the users list to the members changed since the event loop last came round: a burst
    // of joins, parts, nick and mode changes measures the header once a turn, not once a member.
    void fitChangedUsers();
    // The outline's users counts of the channels whose members changed, set once the event loop
    // comes round: a burst of joins and parts sets each count once, not once per member.
    void showUserCounts();
    // Tells of the lines the contexts received since the event loop last came round.
    void announceReceivedLines();
    void topicDidChange(const Notification& n);
    void channelDidJoin(const Notification& n);
    void channelDidRemove(const Notification& n);
    void connectionDidReceiveError(const Notification& n);
    void connectionDidClose(const Notification& n);
    void connectionWillEstablishing(const Notification& n);
    void connectionDidEstablished(const Notification& n);
    void connectionDidRegistered(const Notification& n);
    void connectionSocketError(const Notification& n);
    void yourNickDidChange(const Notification& n);
    void queryDidRename(const Notification& n);
    // A DCC chat listens or contacts its peer (its row appears and is shown) or its thread ended
    // (its row goes).
    void dccConnectionDidEstablished(const Notification& n);
    void dccConnectionDidClose(const Notification& n);

    QuorConnectionController* m_connections;
    QRScriptHost* m_scripts;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<QREmoticons> m_emoticons;
    std::unique_ptr<QRDisplayRoad> m_road;
    QPointer<QRContext> m_currentContext;
    // The shown context's buffer re-laid (its nick column changed): the view takes it again.
    QMetaObject::Connection m_shownBufferReplaced;
    QRChannelTable* m_channelTable = nullptr;
    QSplitter* m_mainSplit = nullptr;
    QDockWidget* m_chanDrawer = nullptr;
    std::unique_ptr<QuorDrawerController> m_drawerController;
    QDockWidget* m_drawer = nullptr;
    QRChannelView* m_channelView = nullptr;
    QRFramePacer* m_framePacer = nullptr; // the window's
    QRUsersTable* m_usersTable = nullptr;
    QRToolTipView* m_userTip = nullptr;
    QRChannelBarController* m_channelBar = nullptr;
    QRTopicField* m_topic = nullptr;
    QPushButton* m_nickButton = nullptr;
    QuorStylesColorsView* m_stylesColorsView = nullptr;
    QMenu* m_recentMenu = nullptr;
    QPointer<QMessageBox> m_queryWarning;
    int m_privMsgCounter = 0;
    bool m_reloading = false;
    // Joins delivered since the event loop last came round: the last one's context is shown once
    // they were all taken (m_joinedWaiting: one came after the first, which was shown at once).
    bool m_joinsArriving = false;
    bool m_joinedWaiting = false;
    QPointer<QRContext> m_joinedToShow;
    // Counts the views chosen (toggleContext): one chosen after the burst's first join (by the
    // user or a command) stays chosen.
    quint64 m_viewsChosen = 0;
    quint64 m_joinBurstChoice = 0;
    // The connections shown at their first attempt: a reconnection does not take the view again.
    QSet<QString> m_connectionsShown;
    // The outline's row of each context: a join, a count or a selection finds its row at once.
    QHash<const QObject*, QTreeWidgetItem*> m_outlineItems;
    std::vector<QPointer<IRCChannel>> m_countsToShow;
    // The nicks of the shown channel's members changed since the event loop last came round, to
    // fit the users list to; a reload (as another context is shown) fits it to every member and
    // drops them.
    QStringList m_nicksToFit;
    // The contexts that received lines since the event loop last came round, in that order.
    std::vector<QPointer<QRContext>> m_contextsWithLines;
    std::unique_ptr<QRToolbarController> m_toolbar;
    std::unique_ptr<QRChannelsBarKeeper> m_channelsBar;
};
