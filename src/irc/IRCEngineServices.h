#pragma once
// What the IRC engine asks of parts that are built on top of it: the script interpreter's events,
// the user's actions, and the pictures of the user's contacts. Each is a small interface the
// owning layer implements and registers once at start-up; tests register fakes. With nothing
// registered the engine behaves as if no script handler, no action and no contact picture existed.
//
// Registration happens before the first connection starts; the getters are lock-free reads and
// may be called from any thread.

#include "IRCEventParams.h"
#include "QRMessage.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>

class QRContext;
class IRCConnection;
class IRCTokens;

// The script events of the interpreter. The engine asks whether an event would trigger before it
// builds the parameters. A true result of a do... call means a handler halted the event.
class IRCScriptEvents {
public:
    virtual ~IRCScriptEvents() = default;
    virtual bool checkIfTriggeringEventForType(const QString& type) const = 0;
    virtual bool doEventForType(const QString& type, QRContext* context, const QStringList& params) = 0;
    // The numeric events, keyed by the three-digit numeric as text.
    virtual bool checkIfTriggeringRawEventForType(const QString& numeric) const = 0;
    virtual bool doRawEventForType(const QString& numeric, QRContext* context, const QStringList& params) = 0;
    // Runs script text (a profile's start and end scripts) in context; false when it stopped on
    // an error (already reported in context).
    virtual bool parseCommandBuffer(const QString& script, QRContext* context, const QStringList& params) = 0;
};

// The user's actions. A handler first asks which active actions match an event and its values,
// then has their responses performed; a response may consume the message, in which case the
// handler shows nothing.
class IRCActions {
public:
    // Event codes the engine evaluates actions for.
    enum Event : int {
        ChannelMessage = 10, // channel message or action
        PrivateMessage = 11, // private message or action
        Join = 12,
        Part = 13,
        OwnJoin = 14,
        OwnPart = 15,
        OperatorGiven = 16,
        OperatorTaken = 17,
        NotifyOnLine = 18,
        NotifyOffLine = 19,
        ChannelNotice = 20,
        PrivateNotice = 21,
        ServerNotice = 22,
    };
    // The type of the line the responses show for the event; NoDisplay for membership changes.
    static constexpr QRMessage::Type NoDisplay = QRMessage::Info;
    static constexpr QRMessage::Type Message = QRMessage::Standard;
    static constexpr QRMessage::Type PrivateWithoutQuery = QRMessage::Private;
    static constexpr QRMessage::Type Notice = QRMessage::Notice;
    static constexpr QRMessage::Type Action = QRMessage::Action;
    // The matching actions, opaque to the engine; empty when none match.
    using ActionList = QList<QVariant>;

    virtual ~IRCActions() = default;
    // False when no action can match event (none is listed for it), told without a lock on any
    // thread: a handler then skips making the values it would evaluate the actions with.
    virtual bool mayMatch(int event) const
    {
        Q_UNUSED(event);
        return true;
    }
    // Active actions whose event is event and whose conditions hold for these values (a null
    // channel or message: none), in list order, stopping after one that stops evaluation.
    virtual ActionList evaluateActionsForEvent(int event, IRCConnection* connection, const QString& from,
                                               const QString& channel, const QString& userhost,
                                               const QString& message) = 0;
    // Performs the responses of each action in order; true when one consumed the message. channel
    // is the channel or query (null: none), context where results are shown.
    virtual bool performResponsesForActions(const ActionList& actions, IRCConnection* connection,
                                            QRContext* channel, const QString& nick, const QString& source,
                                            QRContext* context, const QString& text, QRMessage::Type display) = 0;
    // Whether performing actions may consume the message (a highlight or a hide). When it may not,
    // the handler shows the message first, so what the responses send shows below it.
    virtual bool mayConsume(const ActionList& actions) const
    {
        return !actions.isEmpty();
    }
};

// The pictures of the user's contacts, found by a nick the contact lists. Called on connection
// threads (the member records draw their pictures there), so implementations guard themselves.
class IRCUserPictures {
public:
    virtual ~IRCUserPictures() = default;
    // The image data (any format QImage reads) of the first contact that lists nick, ignoring
    // case; empty when none does.
    virtual QByteArray pictureDataForNick(const QString& nick) const = 0;
};

// The script interpreter's waits for server replies, one queue per connection. A caller blocked
// until the server has caught up with the connection's output must not wait for a link that is
// gone; pending waits survive an automatic reconnect and are dropped when none follows.
class IRCWaitControllers {
public:
    virtual ~IRCWaitControllers() = default;
    // Releases a caller blocked until the connection's output was processed.
    virtual void resume(IRCConnection* connection) = 0;
    // The server answered the marker sent behind a wait's command: the first pending wait of the
    // connection runs.
    virtual void checkPendingWait(IRCConnection* connection) = 0;
    // The server reached the start marker of an output redirect: the first pending redirect begins.
    virtual void checkPendingRedirect(IRCConnection* connection) = 0;
    // The redirect in force ended (the connection's redirect is already cleared): the next one, if
    // any, is started.
    virtual void processNextRedirect(IRCConnection* connection) = 0;
    // Drops every pending wait and redirect of the connection and releases a blocked caller.
    virtual void removeAndResetAllPendings(IRCConnection* connection) = 0;
};

// The script interpreter's external processes, as the send operations reach them: text sent to
// a process target goes to the process's input, never to the server.
class IRCProcessTargets {
public:
    virtual ~IRCProcessTargets() = default;
    // Writes text to the process that reference names (its number or its name, without the
    // process prefix). False when there is no such process. Any thread.
    virtual bool writeStringToProcess(const QString& reference, const QString& text) = 0;
};

// The handling of the server's error replies (numerics 400-599): silence for replies to the
// engine's own requests, repairs (an alternate nick, the status), and prompts for the user.
class IRCErrorReplies {
public:
    virtual ~IRCErrorReplies() = default;
    // One error reply of connection, on its thread; it reads the parser's halted flag itself.
    virtual void catchError(IRCConnection* connection, const IRCTokens& tokens) = 0;
    // The user's answer to one of the prompts this handling (or the connection's other handlers)
    // posted with "ConnectionDidReceiveError": 1 the default button, 0 the alternate, -1 the
    // third; contextInfo is the prompt's dictionary. Main thread.
    virtual void sheetDidEnd(IRCConnection* connection, int returnCode, const QVariantMap& contextInfo) = 0;
};

// The commands the script interpreter holds for a connection that is registering: given after the
// connect and before the server's welcome, they wait for it. Both calls come on the connection's
// thread.
class IRCHeldCommands {
public:
    virtual ~IRCHeldCommands() = default;
    // The server welcomed the session and its start script ran: the held commands run, in order.
    virtual void runHeldCommands(IRCConnection* connection) = 0;
    // The attempt ended without the welcome (reason says why): each held command is refused where
    // it was given. Nothing happens when none is held.
    virtual void refuseHeldCommands(IRCConnection* connection, const QString& reason) = 0;
};

namespace IRCEngineServices {
// Null clears a registration. The registered objects must outlive every connection.
void setScriptEvents(IRCScriptEvents* events);
void setActions(IRCActions* actions);
void setUserPictures(IRCUserPictures* pictures);
void setWaitControllers(IRCWaitControllers* waits);
void setProcessTargets(IRCProcessTargets* processes);
void setErrorReplies(IRCErrorReplies* errors);
void setHeldCommands(IRCHeldCommands* held);
IRCScriptEvents* scriptEvents();
IRCActions* actions();
IRCUserPictures* userPictures();
IRCWaitControllers* waitControllers();
IRCProcessTargets* processTargets();
IRCHeldCommands* heldCommands();
// The registered error handling, or the engine's own (IRCErrorReplyHandler) when none is.
IRCErrorReplies* errorReplies();

// Fires a script event when a handler for it exists: true when a handler halted it. The
// parameters come from makeParams, which runs only when a handler listens, so an event nobody
// listens to costs one check.
bool fireEvent(const QString& type, QRContext* context, IRCEventParams makeParams);
// The same with a list the caller holds anyway (it is not counted as made for the event).
bool fireEvent(const QString& type, QRContext* context, const QStringList& params);
// Counts one parameter list made for a listening handler on the calling thread, and how many
// were made so far: tests and benchmarks read it to see that nothing is built for nobody.
void noteParametersMade();
std::uint64_t parametersMade();
// Evaluates the actions for an event and performs the matching ones: true when one consumed the
// message. Nothing happens (false) when no action manager is registered or nothing matches.
bool runActions(int event, IRCConnection* connection, const QString& from, const QString& channelName,
                const QString& userhost, const QString& message, QRContext* channel, const QString& source,
                QRContext* context, QRMessage::Type display);
// Shows a line (show) and runs the actions for it: before the responses when none of the matching
// actions may highlight or hide the line, so what they answer shows below it; after them, unless
// one consumed it, otherwise. A hidden line (a script halted it) is never shown; its actions run.
void showAndRunActions(int event, IRCConnection* connection, const QString& from, const QString& channelName,
                       const QString& userhost, const QString& message, QRContext* channel, const QString& source,
                       QRContext* context, QRMessage::Type display, bool hidden, const std::function<void()>& show);
// False when no action manager is registered or none of its actions can match event.
bool mayRunActions(int event);
} // namespace IRCEngineServices
