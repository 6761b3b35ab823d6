#pragma once
// The main window as its parts see it: the toolbar, the main menu, the channels bar and the
// favourites drawer are built by the main window's controller (QuorWindowController, which
// implements this interface) and reach the window, its current context and its widgets through
// it. Main thread only.

#include <QObject>

class IRCConnection;
class IRCQuery;
class QMainWindow;
class QMenu;
class QMessageBox;
class QPushButton;
class QRChannelView;
class QRContext;
class QRTopicField;
class QRUsersTable;
class QWidget;
class QuorDrawerController;
class QuorTextView;

class QRMainWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QMainWindow* window() const = 0;
    virtual void showWindow() = 0;

    // The context shown; null never after construction (the default context stands in).
    virtual QRContext* currentContext() const = 0;
    // Makes context the current one (null: the default context) and shows it.
    virtual void toggleContext(QRContext* context) = 0;
    // Selects the context's row when it has one (the selection then shows it).
    virtual void selectContext(QRContext* context) = 0;
    // Shows a line of the client's own in context (null: the current one).
    virtual void displayClientLine(const QString& text, QRContext* context = nullptr) = 0;
    virtual void reloadOutline() = 0;
    // Hide Channels / Show Channels.
    virtual void showHideChannels() = 0;
    virtual bool channelsListHidden() const = 0;
    // Shows the query with nick on connection, made when there is none, and returns it; null
    // for the user's own nick, which a window-modal warning over parent (the main window when
    // null) refuses.
    virtual IRCQuery* openNewQuery(IRCConnection* connection, const QString& nick, QWidget* parent = nullptr) = 0;
    // The warning of the last refused query while it is open (null: none).
    virtual QMessageBox* queryWarning() const = 0;

    // The favourites drawer's controller.
    virtual QuorDrawerController* drawerController() const = 0;
    // The File menu's recent connections.
    virtual QMenu* recentConnectionsMenu() const = 0;
    virtual QRUsersTable* usersTable() const = 0;
    virtual QRChannelView* channelView() const = 0;
    virtual QuorTextView* lineView() const = 0;
    virtual QRTopicField* topicField() const = 0;
    virtual QPushButton* nickButton() const = 0;

Q_SIGNALS:
    // The display road stored lines in context's buffer (the last of them is the context's last
    // message): told once per context when the event loop comes round after them, in the order
    // the contexts first received one.
    void contextReceivedLine(QRContext* context);
    // The current context or its connection's state changed: menus and other controls validate
    // their items again.
    void interfaceNeedsValidation();
    // toggleContext() has shown context (the current one) and validated the window.
    void contextToggled(QRContext* context);
};
