#pragma once
// A channel or query of the main window in a window of its own: a second view of the same context
// with its own message view, users list (in its own order, which is never stored), topic, mode
// discs, nick button and input bar. The main window keeps showing the context; closing this
// window changes nothing in it. Any number may be open, several for one context.
//
// Lifetime. The window holds its channel (IRCChannelPtr), so the channel is never freed under it,
// and closes itself when the channel leaves the registry ("ChannelDidRemove") or its connection
// closes ("ConnectionDidClose"), which lets the channel go. It deletes itself when closed.
// Main thread only.

#include "AttributedText.h"
#include "IRCChannel.h"
#include "QRModeDiscs.h"

#include <QPointer>
#include <functional>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

class IRCConnection;
class QDialog;
class QLabel;
class QRTopicField;
class QPushButton;
class QRChannelView;
class QRMessage;
class QRModeView;
class QRUsersTable;
class QSplitter;
class QuorStylesColorsView;
class QuorTextView;
class QuorWindowController;
struct Notification;

class QRSWWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 250;
    static constexpr int MinimumHeight = 270;
    static constexpr int MaximumWidth = 1600;
    static constexpr int MaximumHeight = 1100;
    // The least the users list keeps beside the messages, and the input area below them.
    static constexpr int MinimumUsersWidth = 100;
    static constexpr int MinimumInputHeight = 60;

    // The discs of the channel's modes (the lock, then t, n, s, i, p, m, k, l) and of the user's
    // own (away, invisible, wallops, server notices, operator): QRModeDiscs.
    using enum QRModeDiscs::ChannelDisc;
    using enum QRModeDiscs::UserDisc;

    // Opens and shows a separate window for context when it is a registered channel or query;
    // null otherwise. windows is the main window's controller (not owned).
    static QRSWWindowController* openForContext(QRContext* context, QuorWindowController* windows);

    QRSWWindowController(IRCChannelPtr channel, QuorWindowController* windows);
    ~QRSWWindowController() override;

    // Moves the window's top left corner to at, or as near as keeps the whole window, its title
    // bar and its input line on the screen at that point (made smaller when the screen is).
    void placeAt(const QPoint& at);

    IRCChannel* currentContext() const { return m_channel.get(); }
    IRCConnection* connection() const;
    QRChannelView* channelView() const { return m_channelView; }
    // The input bar and its editor.
    QuorStylesColorsView* stylesColorsView() const { return m_input; }
    QuorTextView* lineView() const;
    QSplitter* chanSplitView() const { return m_chanSplit; }
    QSplitter* lineSplitView() const { return m_lineSplit; }
    QRUsersTable* usersTable() const { return m_usersTable; }
    QRTopicField* topicField() const { return m_topic; }
    QPushButton* nickButton() const { return m_nickButton; }
    QRModeView* channelModes() const { return m_channelModes; }
    QRModeView* yourAttrs() const { return m_yourAttrs; }
    // The window's own copy of the users table's sort settings ("OrderedColumn", "AscendingOrder").
    QVariantMap usersTableSettings() const { return m_usersTableSettings; }

    // The users list, reloaded in the window's order.
    void reloadUsersTable();
    // A click on a column header of the users list: the sorted column turns its direction, another
    // column becomes the sorted one in the same direction. Only the window's copy changes.
    void usersTableHeaderClicked(int column);
    void setTopicForChannel();
    void validateInterface();
    void refreshChanAttributeDisc();
    void refreshUserAttributeDisc();

    // The mode a click on a channel disc sends for the discs t to m ("+t", "-n", ...); nothing
    // for the other discs.
    std::optional<QString> channelModeChange(int index) const;
    // The user's own mode a click on a user disc sends for invisible to operator ("+i", ...).
    std::optional<QString> userModeChange(int index) const;
    // The click actions (QRModeDiscs says what each disc does).
    void channelMode(int index);
    void userMode(int index);
    void changeNickAction();
    void chanTopicAction();

    // A typed line, run in this window's context.
    void sendInputLine(const QString& line);
    // A link clicked in the message view.
    void messageViewClickedOnLink(const QString& target, bool url);
    // A double click on a user of the list: the query with that user (not with oneself) is shown
    // in the main window, or in a window of its own while the main window is hidden.
    void openNewQuery(const QString& nick);
    // Leaves this window's context (parts the channel, closes the query).
    void closeCurrentChannel();
    // Closes the window, then this window's connection (the default quit message).
    void closeCurrentConnection();
    // The close-channel item's title, "Close <name>".
    QString closeChannelTitle() const;

    // The question asked now (key, limit, nick, topic), for tests; null when none.
    QDialog* openQuestion() const;

    // The display line of a notification, for this window only.
    void messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message);

private:
    void buildWindow();
    QWidget* buildTopicBar();
    QWidget* buildUsersPane();
    QWidget* buildInputBar();
    void installNotifies();
    void observe(const QString& name, void (QRSWWindowController::*handler)(const Notification&));
    bool isMine(const Notification& n) const;
    void usersDidChange(const Notification& n);
    void channelDidRemove(const Notification& n);
    void connectionDidClose(const Notification& n);
    void topicDidChange(const Notification& n);
    void channelModeDidChange(const Notification& n);
    void yourModeDidChange(const Notification& n);
    void yourNickDidChange(const Notification& n);
    void usersTableSelectionDidChange();
    void usersTableContextMenu();
    void messageViewPopup(const QString& event, const QStringList& params);
    void displayClientLine(const QString& text);
    void showElsewhere(IRCChannel* context);
    void askText(const QString& label, const QString& text, std::function<void(const QString&)> done);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    IRCChannelPtr m_channel;
    QPointer<IRCConnection> m_connection;
    QPointer<QuorWindowController> m_windows;
    QVariantMap m_usersTableSettings;

    QRChannelView* m_channelView = nullptr;
    QSplitter* m_chanSplit = nullptr;
    QSplitter* m_lineSplit = nullptr;
    QRUsersTable* m_usersTable = nullptr;
    QRTopicField* m_topic = nullptr;
    QRModeView* m_channelModes = nullptr;
    QRModeView* m_yourAttrs = nullptr;
    QPushButton* m_nickButton = nullptr;
    QuorStylesColorsView* m_input = nullptr;
    QPointer<QDialog> m_question;
};
