// The built-in functions that name contexts and read who we are.
#include "IdentityFunctions.h"
#include "FunctionSupport.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRError.h"
#include "QRFunctionTable.h"
#include "QRScriptDCCServices.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"

using FunctionSupport::isExactly;
using FunctionSupport::param;
using FunctionSupport::Scope;

namespace IdentityFunctions {

namespace {

// Returns a reference without testing the pointer, so the shared controller has to exist before
// any of these functions runs.
QuorConnectionController& registry()
{
    return *QuorConnectionController::sharedConnectionController();
}

const QString NoContext = QStringLiteral("0");

// Turns a failed lookup into "0", so callers can pass a lookup's result straight in without
// testing it for null.
QString idOf(const QRContext* context)
{
    return context ? context->stringContextID() : NoContext;
}

// The channel of name on connection, exactly a channel (no query).
QString channelID(IRCConnection* connection, const QString& name)
{
    // The channel pointer is held in a local while its identifier is read. A null connection gives
    // a null channel, which isExactly rejects, so both cases end in "0".
    const IRCChannelPtr channel = connection ? connection->channelWithName(name) : nullptr;
    return isExactly(channel.get(), FunctionSupport::IRCChannelClass) ? channel->stringContextID() : NoContext;
}

// The script-visible name of a context of the exact classes that have one; empty otherwise.
QString targetOf(QRCommand& frame, QRContext* context)
{
    // The exact-class test is what justifies the static_cast; a subclass of IRCConnection fails it
    // and falls through to the empty text.
    if (isExactly(context, FunctionSupport::IRCConnectionClass))
        return static_cast<IRCConnection*>(context)->ircServerName();
    if (isExactly(context, FunctionSupport::IRCChannelClass) || isExactly(context, FunctionSupport::IRCQueryClass))
        return context->contextName();
    if (isExactly(context, FunctionSupport::DCCChatClass)) {
        QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
        if (!dcc) {
            frame.warning(QStringLiteral("DCC is not running"));
            return {};
        }
        // A chat for which the services hold no state answers an empty text without a warning,
        // unlike the case above where the services themselves are absent.
        const std::optional<QRDCCContextState> state = dcc->dccContextState(context);
        return state ? state->remoteIPAddress : QString();
    }
    return {};
}

} // namespace

bool fncChannel(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$channel"));
    const QString name = param(params, 0);
    const QString connectionID = param(params, 1);
    // Without a name the connection parameter is ignored and the frame's own context decides: its
    // identifier when it is a channel, "0" when it is a query, a connection or null.
    if (name.isEmpty()) {
        QRContext* context = frame.context();
        buffer += isExactly(context, FunctionSupport::IRCChannelClass) ? context->stringContextID() : NoContext;
        return true;
    }
    IRCConnection* connection = nullptr;
    if (connectionID.isEmpty()) {
        connection = FunctionSupport::connectionOfFrame(frame);
        if (!connection) {
            frame.warning(QStringLiteral("Invalid irc connection"));
            buffer += NoContext;
            return true;
        }
    } else {
        // A connection identifier that is no integer is reported through frame.error, whose result
        // becomes the return value. A numeric one that matches nothing only warns; connection then
        // stays null and channelID turns it into "0".
        if (!FunctionSupport::intParam(params, 1))
            return frame.error(QRError::InvalidContextID, connectionID);
        connection = registry().connectionWithID(connectionID);
        if (!connection)
            frame.warning(QStringLiteral("No such IRC Context (%1)").arg(connectionID));
    }
    buffer += channelID(connection, name);
    return true;
}

bool fncConsole(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$console"));
    const QString connectionID = param(params, 0);
    if (connectionID.isEmpty()) {
        buffer += idOf(FunctionSupport::connectionOfFrame(frame));
        return true;
    }
    // A non-numeric identifier warns and appends nothing at all, while a numeric one without a
    // connection appends "0" through idOf.
    if (!FunctionSupport::intParam(params, 0)) {
        frame.warning(QStringLiteral("Invalid irc connection"));
        return true;
    }
    buffer += idOf(registry().connectionWithID(connectionID));
    return true;
}

bool fncContext(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$context"));
    const QString server = param(params, 0);
    const QString nick = param(params, 1);
    // With no parameters only a frame running directly on a connection gets an identifier. In a
    // channel or query the answer is "0", where $console and $server would answer with the
    // connection that channel or query belongs to.
    if (server.isEmpty() && nick.isEmpty()) {
        QRContext* context = frame.context();
        buffer += isExactly(context, FunctionSupport::IRCConnectionClass) ? context->stringContextID() : NoContext;
        return true;
    }
    // The first connected connection whose given server name and nick match, case ignored.
    buffer += registry().idForConnection(server, nick);
    return true;
}

bool fncServer(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$server"));
    const QString server = param(params, 0);
    const QString nick = param(params, 1);
    // Both values are needed for a search. If just one is given it is ignored and the frame's own
    // connection answers, whereas $context passes a single value on to idForConnection.
    if (!server.isEmpty() && !nick.isEmpty())
        buffer += registry().idForConnection(server, nick);
    else
        buffer += idOf(FunctionSupport::connectionOfFrame(frame));
    return true;
}

bool fncQuery(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$query"));
    buffer += registry().idForQuery(param(params, 0), param(params, 1));
    return true;
}

bool fncCurrent(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$current"));
    QuorConnectionController& contexts = registry();
    // The current channel takes precedence over the current connection. When there is neither,
    // nothing is appended, not "0" as in most of the other functions here.
    if (const IRCChannelPtr channel = contexts.currentChannel())
        buffer += channel->stringContextID();
    else if (const QRContext* connection = contexts.currentConnection())
        buffer += connection->stringContextID();
    return true;
}

bool fncWindow(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$window"));
    QString name;
    // The frame's context name is a fallback only when no parameter was passed. A parameter that
    // is present but empty leaves name empty, so the lookup is skipped and the answer is "0".
    if (!params.isEmpty())
        name = params.at(0);
    else if (const QRContext* context = frame.context())
        name = context->contextName();
    const QRContext* found = name.isEmpty() ? nullptr : registry().contextWithName(name);
    buffer += idOf(found);
    return true;
}

bool fncMe(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$me"));
    const QString contextID = param(params, 0);
    if (contextID.isEmpty()) {
        IRCConnection* connection = FunctionSupport::connectionOfFrame(frame);
        // Without a parameter, a missing or unregistered connection draws a warning. The form with
        // a context identifier appends nothing in that case and stays silent.
        if (connection && connection->isRegistered())
            buffer += connection->nickname();
        else
            frame.warning(QStringLiteral("You are not on an IRC Server!"));
        return true;
    }
    // This general lookup only establishes that the identifier exists, so an unknown one can be
    // warned about. The typed lookups below then find out which kind of context it is.
    QRContext* context = registry().contextWithID(contextID);
    if (!context) {
        frame.warning(QStringLiteral("Invalid irc connection"));
        return true;
    }
    // A channel's or a query's own nick is its connection's.
    IRCConnection* connection = nullptr;
    // Channel and query are looked up by type so that a counted pointer holds them while their
    // connection is read. A context of another kind, such as a DCC chat, leaves connection null
    // and adds nothing.
    if (const IRCChannelPtr channel = registry().channelWithID(contextID))
        connection = channel->connection();
    else if (const std::shared_ptr<IRCQuery> query = registry().queryWithID(contextID))
        connection = query->connection();
    else if (isExactly(context, FunctionSupport::IRCConnectionClass))
        connection = static_cast<IRCConnection*>(context);
    if (connection && connection->isRegistered())
        buffer += connection->nickname();
    return true;
}

bool fncTarget(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$target"));
    const QString contextID = param(params, 0);
    if (contextID.isEmpty()) {
        // The frame's own context may be null here; targetOf then matches none of its classes and
        // returns an empty text.
        buffer += targetOf(frame, frame.context());
        return true;
    }
    // A channel or query is held while it is read.
    IRCChannelPtr channel = registry().channelWithID(contextID);
    // A query fits into the same pointer type as a channel, so one variable keeps either alive;
    // targetOf tells them apart again by exact class.
    if (!channel)
        channel = registry().queryWithID(contextID);
    // The raw pointer is borrowed from channel when that is set, so channel has to stay in scope
    // until targetOf has returned.
    QRContext* context = channel ? channel.get() : registry().contextWithID(contextID);
    if (!context) {
        frame.warning(QStringLiteral("Context with ID '%1' not found, returning empty string").arg(contextID));
        return true;
    }
    buffer += targetOf(frame, context);
    return true;
}

bool fncSelected(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$selected"));
    // An identifier that is given but matches no channel does not fall back to the current
    // channel; the result is then an empty list.
    const QString channelID = param(params, 0);
    const IRCChannelPtr channel =
        channelID.isEmpty() ? registry().currentChannel() : registry().channelWithID(channelID);
    QStringList nicks;
    // A null pointer or a query fails this test and leaves nicks empty. The list is still
    // delivered below, so the script gets an empty list result and not a missing one.
    if (isExactly(channel.get(), FunctionSupport::IRCChannelClass))
        nicks = channel->nickOfSelectedUsers();
    FunctionSupport::returnList(frame, nicks, buffer);
    return true;
}

void registerHandlers(QRFunctionTable& table)
{
    // Functions are registered in upper case and without the "$" that their call-stack labels
    // carry.
    table.registerFunction(QStringLiteral("CHANNEL"), fncChannel);
    table.registerFunction(QStringLiteral("CONSOLE"), fncConsole);
    table.registerFunction(QStringLiteral("CONTEXT"), fncContext);
    table.registerFunction(QStringLiteral("SERVER"), fncServer);
    table.registerFunction(QStringLiteral("QUERY"), fncQuery);
    table.registerFunction(QStringLiteral("CURRENT"), fncCurrent);
    table.registerFunction(QStringLiteral("WINDOW"), fncWindow);
    table.registerFunction(QStringLiteral("ME"), fncMe);
    table.registerFunction(QStringLiteral("TARGET"), fncTarget);
    table.registerFunction(QStringLiteral("SELECTED"), fncSelected);
}

} // namespace IdentityFunctions
