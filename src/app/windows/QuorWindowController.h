#pragma once
// The controller of the main window: the tree of connections, channels and queries, the message
// area of the current context, its users, the topic bar, the nick button and the input line. It
// makes the window's parts and wires them (QRMainWindowParts): the widgets (QRMainWindowBuilder),
// the current context (QRMainContext), the outline (QRMainOutline), the users list
// (QRMainUsersList), typed lines and links (QRMainTypedLines), the display road's side of the
// window (QRMainDisplay) and what the engine announces (QRMainWindowNotifications). Main thread
// only.

#include "QRChannelTable.h"
#include "QRDisplaySink.h"
#include "QRMainWindow.h"
#include "QRMainWindowParts.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <vector>

class AttributedText;
class IRCConnection;
class IRCQuery;
class QMessageBox;
class QRChannelsBarKeeper;
class QRMainContext;
class QRMainDisplay;
class QRMainOutline;
class QRMainTypedLines;
class QRMainUsersList;
class QRMainWindowBuilder;
class QRMainWindowNotifications;
class QRToolbarController;
class QuorDrawerController;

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
    QDockWidget* drawer() const { return m_parts.widgets.drawer; }
    void toggleDrawer();
    void setDrawerOpen(bool open);
    void reloadUsersTable();
    void validateInterface();
    // Rebuilds the recent-connections menu from the file (profiles that no longer exist left out).
    void setRecentConnections();
    QMenu* recentConnectionsMenu() const override { return m_parts.widgets.recentMenu; }
    void setTopicForChannel(QRContext* context);

    // The tray icon's count of private messages that came while the application was inactive.
    int privateMessageCount() const;
    void applicationBecomeActive();
    void applicationResignActive();
    // The window came back (shown again from the tray, restored, or given the keyboard): the
    // private messages counted while it was away are seen.
    void windowCameBack();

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
    QRChannelTable* channelTable() const { return m_parts.widgets.channelTable; }
    QDockWidget* channelDrawer() const { return m_parts.widgets.chanDrawer; }
    QRUsersTable* usersTable() const override { return m_parts.widgets.usersTable; }
    QRChannelView* channelView() const override { return m_parts.widgets.channelView; }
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
    QRToolTipView* userTip() const { return m_parts.widgets.userTip; }
    // A right click in the message view fires its popup event when a script handles it.
    void messageViewPopup(const QString& event, const QStringList& params);
    // The input bar and its editor.
    QuorStylesColorsView* stylesColorsView() const { return m_parts.widgets.stylesColorsView; }
    QuorTextView* lineView() const override;
    QRTopicField* topicField() const override { return m_parts.widgets.topic; }
    QRChannelBarController* channelBar() const { return m_parts.widgets.channelBar; }
    QPushButton* nickButton() const override { return m_parts.widgets.nickButton; }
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
    QRMainWindowParts m_parts;
    QRScriptHost* m_scripts;
    std::unique_ptr<QREmoticons> m_emoticons;
    std::unique_ptr<QRDisplayRoad> m_road;
    // The window first: the other parts go before the widgets they use.
    std::unique_ptr<QRMainWindowBuilder> m_builder;
    std::unique_ptr<QRMainContext> m_context;
    std::unique_ptr<QRMainOutline> m_outline;
    std::unique_ptr<QRMainUsersList> m_users;
    std::unique_ptr<QRMainTypedLines> m_lines;
    std::unique_ptr<QRMainDisplay> m_display;
    std::unique_ptr<QRMainWindowNotifications> m_notifications;
    std::unique_ptr<QuorDrawerController> m_drawerController;
    std::unique_ptr<QRToolbarController> m_toolbar;
    std::unique_ptr<QRChannelsBarKeeper> m_channelsBar;
};
