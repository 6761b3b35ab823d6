// The registry's view of the channels and queries of every connection: their IDs by name, the
// totals the scripts ask for, and joining or leaving one from the GUI.
#include "QuorConnectionController.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QuorExtension.h"

namespace {

// Looks up channels and queries by name across the registry's connections, totals them, and joins
// or closes one for the GUI. A look-up by name settles on one connection first, and a miss at
// either step gives the text "0" instead of an empty string. Totals are worked out afresh from
// ircConnections() at each call.
const QString NoID = QStringLiteral("0");

QString idOf(const IRCChannelPtr& context)
{
    return context ? context->stringContextID() : NoID;
}

} // namespace

IRCConnection* QuorConnectionController::connectionForID(const QString& connectionID) const
{
    // A given ID is looked up as it stands; the current connection is used only when the ID is
    // empty.
    if (!connectionID.isEmpty())
        return connectionWithID(connectionID);
    // The cast gives null when nothing is current or the current connection is of another kind, so
    // callers test the result.
    return qobject_cast<IRCConnection*>(currentConnection());
}

QString QuorConnectionController::idForChannel(const QString& name, const QString& connectionID) const
{
    // Without a name connectionID is not read, and the current context's ID is returned even if it
    // is a query; idForQuery gives "0" for a current channel.
    if (name.isEmpty())
        return idOf(currentChannel());
    const IRCConnection* connection = connectionForID(connectionID);
    return connection ? idOf(connection->channelWithName(name)) : NoID;
}

QString QuorConnectionController::idForQuery(const QString& nick, const QString& connectionID) const
{
    if (nick.isEmpty()) {
        const IRCChannelPtr current = currentChannel();
        return current && current->isQuery() ? current->stringContextID() : NoID;
    }
    const IRCConnection* connection = connectionForID(connectionID);
    return connection ? idOf(connection->queryWithName(nick)) : NoID;
}

QList<IRCConnection*> QuorConnectionController::connectionsForChannel(const QString& name) const
{
    QList<IRCConnection*> found;
    for (IRCConnection* connection : ircConnections()) {
        if (connection->channelWithName(name))
            found.append(connection);
    }
    return found;
}

bool QuorConnectionController::channelWithNameIsJoined(const QString& name) const
{
    for (const IRCConnection* connection : connectionsForChannel(name)) {
        // The list carries connections, not channels, so the channel is looked up again and may be
        // null by now.
        const IRCChannelPtr channel = connection->channelWithName(name);
        if (channel && channel->isJoined())
            return true;
    }
    return false;
}

// --- Totals ---------------------------------------------------------------------------------------------

QList<IRCChannelPtr> QuorConnectionController::joinedChannels() const
{
    QList<IRCChannelPtr> found;
    for (const IRCConnection* connection : ircConnections()) {
        // Queries are walked too: two joined channels and one query marked joined add 3 to
        // numberOfJoinedChannels.
        for (const IRCChannelPtr& context : connection->channelsAndQueries()) {
            if (context->isJoined())
                found.append(context);
        }
    }
    return found;
}

int QuorConnectionController::numberOfJoinedChannels() const
{
    return int(joinedChannels().size());
}

QList<IRCChannelPtr> QuorConnectionController::channelsInAllConnections() const
{
    QList<IRCChannelPtr> found;
    for (const IRCConnection* connection : ircConnections())
        found.append(connection->channels());
    return found;
}

int QuorConnectionController::numberOfChannelsInAllConnections() const
{
    int count = 0;
    for (const IRCConnection* connection : ircConnections())
        count += connection->numberOfChannels();
    return count;
}

int QuorConnectionController::numberOfOnConnections() const
{
    int count = 0;
    for (const IRCConnection* connection : ircConnections())
        count += connection->isRegistered() ? 1 : 0;
    return count;
}

// --- Joining and leaving ------------------------------------------------------------------------------------

bool QuorConnectionController::joinChannelOnCurrentConnection(const QString& name)
{
    auto* connection = qobject_cast<IRCConnection*>(currentConnection());
    // Registration is required for queries as well as channels, although opening a query sends no
    // JOIN from here.
    if (!connection || !connection->isRegistered() || name.isEmpty())
        return false;
    if (QuorExtension::isChannelName(name))
        return connection->sendJOIN(name, QString(), JoinAsker::User) != SendResult::NotSent;
    // A query is opened by the connection itself, which changes its list on its own thread only.
    if (connection->onConnectionThread() || !connection->worker())
        connection->eventChannelJoin(name);
    else
        connection->performOnConnectionThread([connection, name] { connection->eventChannelJoin(name); });
    // For a query, true means the opening was passed to the connection; its outcome is not read.
    return true;
}

bool QuorConnectionController::leaveContext(QRContext* context)
{
    auto* channel = qobject_cast<IRCChannel*>(context);
    // A null context or one that is not an IRCChannel leaves nothing to close, which still counts
    // as success.
    if (!channel)
        return true;
    // A channel whose connection is gone has null here and is left as it is.
    if (IRCConnection* connection = channel->connection())
        connection->closeChannel(channel);
    return true;
}
