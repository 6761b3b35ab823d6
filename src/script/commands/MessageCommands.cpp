// MSG, PRIVMSG, SAY, ME, NOTICE, OMSG, ONOTICE, QUERY, QUOTE and CTCP.
#include "MessageCommands.h"
#include "CommandSupport.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRAppServices.h"
#include "QRObject.h"
#include "QRCommand.h"
#include "QRCommandServices.h"
#include "QRCommandTable.h"
#include "QRUserParser.h"
#include "QuorExtension.h"

using namespace CommandSupport;

namespace {

const QString SelfMessageRefused = QStringLiteral("You may not send a message or open query to yourself!");
// CTCP requests are framed by this character on both sides inside an ordinary message.
constexpr QChar CTCPDelimiter = QChar(0x01);

// The first token and the rest of the statement, both evaluated.
bool readTokenAndRest(QRUserParser& parser, QRCommand& frame, QString& token, QString& rest)
{
    // The token must be read first, as the final part takes what is left. If the token fails, the
    // rest is not read.
    return parser.parseCmdSingleToken(frame, token) && parser.parseCmdFinalPart(frame, rest);
}

// The targets without the own nick; the refusal line is shown once for every own-nick item.
QStringList targetsOtherThanSelf(QRUserParser& parser, QRCommand& frame, IRCConnection* connection,
                                 const QString& targets)
{
    // Fetched once, so that all targets of the statement are compared with the same nick.
    const QString me = connection->nickname();
    QStringList kept;
    for (const QString& target : targetList(targets)) {
        if (target.compare(me, Qt::CaseInsensitive) == 0)
            parser.displayLine(SelfMessageRefused, {}, frame.context());
        else
            kept.append(target);
    }
    return kept;
}

// Checks the connection before it reads the arguments; when there is none, result holds what to
// return. The own nick is dropped from the targets and the others share one message: for a, the
// own nick and b, the text goes to "a,b". If only the own nick was given, nothing is sent.
bool cmdMsg(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("msg"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString targets, text;
    if (!readTokenAndRest(parser, frame, targets, text))
        return false;
    if (targets.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    if (text.isEmpty())
        return warnAndLeave(frame, QStringLiteral("No text to send"));
    const QStringList kept = targetsOtherThanSelf(parser, frame, connection, targets);
    if (!kept.isEmpty())
        connection->sendPRIVMSG(kept.join(u','), text);
    return frame.leaveContext();
}

// PRIVMSG and NOTICE: the target exactly as typed, no registration or own-nick test.
bool sendToTarget(QRUserParser& parser, QRCommand& frame, bool notice)
{
    // Both commands share this path, so a change here affects both. The arguments are read and
    // checked before the context, which means a missing target is reported even where no
    // connection exists.
    frame.enterContext(notice ? QStringLiteral("notice") : QStringLiteral("privmsg"));
    QString target, text;
    if (!readTokenAndRest(parser, frame, target, text))
        return false;
    if (target.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Target missing"));
    // Only PRIVMSG insists on a text; a NOTICE with an empty one is passed on.
    if (!notice && text.isEmpty())
        return warnAndLeave(frame, QStringLiteral("No text to send"));
    IRCConnection* connection = QRUserParser::connectionForContext(frame.context());
    // Having a connection is not enough: the context must itself be a connection, a channel or a
    // query.
    if (!connection || !(connectionContext(frame.context()) || channelOrQueryContext(frame.context())))
        return frame.notValidContext();
    if (notice)
        connection->sendNOTICE(target, text);
    else
        connection->sendPRIVMSG(target, text);
    return frame.leaveContext();
}

bool cmdPrivmsg(QRUserParser& parser, QRCommand& frame)
{
    return sendToTarget(parser, frame, false);
}

bool cmdNotice(QRUserParser& parser, QRCommand& frame)
{
    return sendToTarget(parser, frame, true);
}

// Sends to whatever the current context is: a channel or query through its connection, otherwise a
// DCC chat. The text is read before the context is examined. An empty text is dropped for a DCC
// chat but passed on for a channel or query.
bool cmdSay(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("say"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    QRContext* context = frame.context();
    if (IRCChannel* channel = channelOrQueryContext(context)) {
        // A channel that has lost its connection ends the command without a message.
        if (IRCConnection* connection = channel->connection())
            connection->sendPRIVMSG(channel->contextName(), text);
        return frame.leaveContext();
    }
    QRCommandServices* services = QRCommandServices::shared();
    if (services && services->isDCCChat(context)) {
        if (!text.isEmpty())
            services->sendDCCChatMessage(context, text);
        return frame.leaveContext();
    }
    return frame.notValidContext();
}

// Serves DCC chats and IRC connections by separate routes, with chat deciding which. In a DCC chat
// connection stays null, so each later use of it must be guarded by chat. The state of the
// connection is tested before the text is read, the kind of context after it.
bool cmdMe(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("me"));
    QRContext* context = frame.context();
    QRCommandServices* services = QRCommandServices::shared();
    const bool chat = services && services->isDCCChat(context);
    IRCConnection* connection = chat ? nullptr : QRUserParser::connectionForContext(context);
    if (!chat && !connection)
        return refuse(parser, frame, QStringLiteral("Invalid irc connection"));
    if (chat && !services->isDCCChatConnected(context))
        return refuse(parser, frame, QStringLiteral("You are not on an IRC Server!"));
    bool result = true;
    // Skipped for a DCC chat, which has no connection to be registered.
    if (!chat && !registeredOrHeld(parser, frame, connection, false, &result))
        return result;
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    IRCChannel* channel = channelOrQueryContext(context);
    // Past this test channel can be null only for a DCC chat, and that branch below doesn't use
    // it.
    if (!chat && !channel)
        return warnAndLeave(frame, QStringLiteral("You are not on a channel or DCC Chat"));
    if (text.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing action"));
    // The DCC route builds the CTCP frame itself: "waves" becomes "ACTION waves" between two 0x01
    // characters. The IRC route leaves that to sendCTCPACTION.
    if (chat)
        services->sendDCCChatMessage(context, CTCPDelimiter + QStringLiteral("ACTION ") + text + CTCPDelimiter);
    else
        connection->sendCTCPACTION(text, channel->contextName());
    return frame.leaveContext();
}

// OMSG and ONOTICE: the channel they address (null after its warning, or when nothing is to be
// sent) and the text.
IRCChannelPtr operatorsChannel(QRCommand& frame, const QString& first, const QString& rest, QString& text)
{
    // The first token is a target only if it is a channel name. Otherwise it belongs to the text
    // and is joined to the rest again: first "hello" and rest "all ops" give "hello all ops". A
    // channel name with nothing behind it counts as no text.
    const bool named = QuorExtension::isChannelName(first);
    text = named ? rest : (rest.isEmpty() ? first : first + u' ' + rest);
    if (text.isEmpty()) {
        frame.warning(QStringLiteral("No text to send"));
        return nullptr;
    }
    if (named) {
        IRCConnection* connection = connectionContext(frame.context());
        if (!connection) {
            frame.warning(QStringLiteral("Invalid irc connection"));
            return nullptr;
        }
        return connection->channelWithName(first); // not joined: no users, nothing is sent
    }
    IRCChannel* channel = channelContext(frame.context());
    if (!channel) {
        frame.warning(QStringLiteral("You are not in a channel"));
        return nullptr;
    }
    // Returns a shared pointer rather than the raw one, so the channel stays alive while
    // messageOperators goes through its users.
    return channel->shared_from_this();
}

bool messageOperators(QRUserParser& parser, QRCommand& frame, bool notice)
{
    frame.enterContext(QStringLiteral("omsg"));
    QString first, rest, text;
    if (!readTokenAndRest(parser, frame, first, rest))
        return false;
    const IRCChannelPtr channel = operatorsChannel(frame, first, rest, text);
    // Covers a refused call, a channel that is not joined and a channel without a connection. All
    // of them leave the context quietly, as any warning was given earlier.
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection)
        return frame.leaveContext();
    // Where the server announces WALLCHOPS, one command reaches the operators and the loop below
    // is not needed. This applies to notices only; OMSG always writes to each operator.
    if (notice && connection->isupportContainsFlag(QChar(), QStringLiteral("WALLCHOPS"))) {
        // Both values go in with one arg call, so a "%1" typed in the text is not replaced.
        connection->sendCommand(QStringLiteral("WALLCHOPS %1 :%2").arg(channel->contextName(), text));
        return frame.leaveContext();
    }
    // Sends a separate message to each user with operator status, with no test for the own nick. A
    // channel without operators gets nothing, and no warning is shown.
    for (const IRCUser& user : channel->users()) {
        if (!user.chanOp())
            continue;
        if (notice)
            connection->sendNOTICE(user.nick(), text);
        else
            connection->sendPRIVMSG(user.nick(), text);
    }
    return frame.leaveContext();
}

bool cmdOMsg(QRUserParser& parser, QRCommand& frame)
{
    return messageOperators(parser, frame, false);
}

bool cmdONotice(QRUserParser& parser, QRCommand& frame)
{
    return messageOperators(parser, frame, true);
}

// Opens a query for each nick and then sends the text, if there is one, to all of them in a single
// message. The text is optional, unlike in cmdMsg. If only the own nick was given, no query is
// opened and nothing is sent.
bool cmdQuery(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("query"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString nicks, text;
    if (!readTokenAndRest(parser, frame, nicks, text))
        return false;
    if (nicks.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    const QStringList kept = targetsOtherThanSelf(parser, frame, connection, nicks);
    for (const QString& nick : kept) {
        // The list of channels and queries changes on the connection's thread only. The query
        // of the first nick, new or already open, becomes the one the main window shows: what
        // the user types next goes to it, never to the channel that was shown before.
        const bool show = nick == kept.first();
        onConnectionThread(connection, [connection, nick, show] {
            // An open query is looked for first, so that repeating the command reuses it;
            // eventChannelJoin is called only when nothing has that name.
            IRCChannelPtr query = connection->channelOrQueryWithName(nick);
            if (!query)
                query = connection->eventChannelJoin(nick);
            QRAppServices* app = QRObject::sharedQuorInstance();
            // A name may turn out to be a channel. The isQuery test keeps such a name from
            // changing what the window shows.
            if (show && query && query->isQuery() && app)
                app->toggleContext(query.get());
        });
    }
    // Sent after the queries are open, on the same thread, so that its echo shows in them.
    if (!kept.isEmpty() && !text.isEmpty())
        onConnectionThread(connection, [connection, targets = kept.join(u','), text] { connection->sendPRIVMSG(targets, text); });
    return frame.leaveContext();
}

// Passes the line on as evaluated, without looking at its content. It asks for Need::Connected
// where cmdMsg and cmdQuery ask for Need::Registered.
bool cmdQuote(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("quote"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Connected, &result);
    if (!connection)
        return result;
    QString line;
    if (!parser.parseCmdFinalPart(frame, line))
        return false;
    if (line.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing raw data"));
    connection->sendCommand(line);
    return frame.leaveContext();
}

using CTCPRequest = SendResult (IRCConnection::*)(const QString&);

// The requests with an operation of their own, matched whole and without regard to case.
CTCPRequest namedRequest(const QString& request)
{
    // Built once, on the first call, and shared by later ones. Each entry pairs a name with a
    // member function that takes just the target, so these requests carry no further arguments.
    static const struct {
        QString name;
        CTCPRequest send;
    } requests[] = {
        {QStringLiteral("CLIENTINFO"), &IRCConnection::sendCTCPCLIENTINFO},
        {QStringLiteral("FINGER"), &IRCConnection::sendCTCPFINGER},
        {QStringLiteral("PING"), &IRCConnection::sendCTCPPING},
        {QStringLiteral("SOURCE"), &IRCConnection::sendCTCPSOURCE},
        {QStringLiteral("TIME"), &IRCConnection::sendCTCPTIME},
        {QStringLiteral("USERINFO"), &IRCConnection::sendCTCPUSERINFO},
        {QStringLiteral("VERSION"), &IRCConnection::sendCTCPVERSION},
    };
    for (const auto& named : requests) {
        if (request.compare(named.name, Qt::CaseInsensitive) == 0)
            return named.send;
    }
    // Null tells cmdCTCP to send the request as it stands. "ping" finds PING, but "PING 123"
    // matches nothing and goes out as typed.
    return nullptr;
}

// Reads its arguments before it looks at the connection, so the statement is consumed even when
// the context turns out to be invalid.
bool cmdCTCP(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("ctcp"));
    QString targets, request;
    if (!readTokenAndRest(parser, frame, targets, request))
        return false;
    IRCConnection* connection = QRUserParser::connectionForContext(frame.context());
    if (!connection)
        return frame.notValidContext();
    bool result = true;
    // The fourth argument is true here, where the statement has already been parsed, and false in
    // cmdMe, where it has not.
    if (!registeredOrHeld(parser, frame, connection, true, &result))
        return result;
    // Looked up once, since the request is the same for all targets. Each target then gets a
    // message of its own, unlike in cmdMsg, which joins them.
    const CTCPRequest send = namedRequest(request);
    for (const QString& target : targetList(targets)) {
        if (send)
            (connection->*send)(target);
        else
            connection->sendCommand(QStringLiteral("PRIVMSG ") + target + QStringLiteral(" :") + CTCPDelimiter + request
                                    + CTCPDelimiter);
    }
    return frame.leaveContext();
}

} // namespace

// The keys are plain strings, so renaming a handler function doesn't change the name it is
// registered under.
void MessageCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdMsg"), cmdMsg);
    table.registerHandler(QStringLiteral("cmdPrivmsg"), cmdPrivmsg);
    table.registerHandler(QStringLiteral("cmdSay"), cmdSay);
    table.registerHandler(QStringLiteral("cmdMe"), cmdMe);
    table.registerHandler(QStringLiteral("cmdNotice"), cmdNotice);
    table.registerHandler(QStringLiteral("cmdOMsg"), cmdOMsg);
    table.registerHandler(QStringLiteral("cmdONotice"), cmdONotice);
    table.registerHandler(QStringLiteral("cmdQuery"), cmdQuery);
    table.registerHandler(QStringLiteral("cmdQuote"), cmdQuote);
    table.registerHandler(QStringLiteral("cmdCTCP"), cmdCTCP);
}
