#pragma once
// What the main window does when the user chooses a menu item or clicks its controls: the nick
// button asks for a new nick and sends NICK, a click on a channel's topic asks for a new topic
// and sends TOPIC (an emptied field clears it), the away item marks the connection away with a
// message (or back), the mode discs send the MODE of their letter (the key and limit discs ask
// for the value first), and the close, log, file and highlight items act on the current context.
// A double click on a user opens the query with them. The users list's selection becomes the
// channel's selected users (the commands and functions
// that act on the selection read it there). Text goes to the server only through the
// connection's send layer. The questions are window-modal over the main window. Main thread only.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <climits>
#include <functional>

class IRCChannel;
class IRCConnection;
class QRContext;
class QuorConnectionController;
class QRMainWindow;

class QRMainWindowActions : public QObject {
    Q_OBJECT
public:
    // windows and connections are not owned and must outlive the actions.
    // The actions register the channel list window (QRWindowOpeners) for as long as they live.
    QRMainWindowActions(QRMainWindow* windows, QuorConnectionController* connections,
                        QObject* parent = nullptr);
    ~QRMainWindowActions() override;

    // The index of a mode-disc click that hit no disc.
    static constexpr int NoDisc = INT_MAX;

    // Open the questions. Without a registered connection (for the topic, without a channel) a
    // line in the current context says why and nothing opens.
    void changeNickAction();
    void chanTopicAction();
    // Back when the connection is away; otherwise asks the away message ("Away message for
    // users"), with the choice to send it to every channel and query of the connection too.
    void setAwayAction();
    // The channel modes sheet of the current channel.
    void showChannelAttributes();
    // The channel list window; its rows are added to the favourites through the drawer.
    void channelsListWindow();

    // A click on a disc of the channel-mode bar: 0 the lock (the channel attributes), 1 to 6 the
    // flags t, n, s, i, p, m (sent "-" when the disc was on, else "+"), 7 the key and 8 the user
    // limit (each asked first); NoDisc nothing.
    void channelMode(int index, bool discWasOn);
    // A click on a disc of the user-mode bar (IRC connections only): 0 away (going away takes the
    // preferences' default away message), 1 to 4 the user modes i, w, s, o on the own nick.
    void userMode(int index, bool discWasOn);

    // Closes the current connection (no QUIT reason of its own).
    void closeCurrentConnection();
    // Leaves the current channel or closes the current query.
    void closeCurrentChannel();
    // Opens the current channel's log when it is closed, closes it when it is open.
    void toggleChannelLogAction();
    // Asks for a text file and sends it line by line to the current channel or query.
    void sendFileAction();
    // Every context's highlights are marked read.
    void clearHighlightsInAllChannel();
    // A double click on a user of the users list: the query with that user is opened (or the one
    // open shown); the user's own nick is refused with a warning.
    void openNewQuery(const QString& nick);

    // The question open now, for tests (null: none).
    QDialog* openQuestion() const { return m_question && m_question->isVisible() ? m_question.data() : nullptr; }

private:
    // One question at a time: null while another is open.
    void ask(const QString& label, const QString& text, std::function<void(const QString&)> answered);
    IRCConnection* registeredConnectionOrSay(QRContext* context);
    IRCChannel* currentChannel(bool queriesToo) const;
    void sendFileLines(IRCChannel* channel, const QString& path);
    void say(const QString& text, QRContext* context = nullptr);

    QRMainWindow* m_windows;
    QuorConnectionController* m_connections;
    std::function<void()> m_unregisterChannelList;
    QPointer<QDialog> m_question;
};
