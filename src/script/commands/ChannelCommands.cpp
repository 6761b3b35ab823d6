// JOIN, PART, LEAVE, CYCLE, TOPIC, INVITE, KICK, MODE and the mode shortcuts.
#include "ChannelCommands.h"
#include "CommandSupport.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include <iterator>
#include <utility>

using namespace CommandSupport;

namespace {

// Turns channel commands into calls on an IRCConnection. Most handlers first ask requireConnection
// for a registered connection, and when it gives none they return the result it stored, because
// the command has by then been held or refused. They then read the arguments, fill in what was
// left out from the context the command runs in, and call a send operation. PART instead closes
// contexts through closeContexts, on the connection's thread. CYCLE and the mode shortcuts take
// the connection from their channel and skip the registration check. The shortcuts share one
// routine driven by a table.
bool isChannelPrefix(QChar c)
{
    return c == u'#' || c == u'&' || c == u'!' || c == u'+';
}

// Closes each named channel or query in order on the connection's thread; a joined channel is
// parted with reason, or the default leave message when it is empty; an unknown name does nothing.
void closeContexts(IRCConnection* connection, const QStringList& names, const QString& reason = QString())
{
    if (names.isEmpty())
        return;
    // The names and reason are captured by value, so the work does not depend on the caller's
    // variables if it runs on another thread.
    onConnectionThread(connection, [connection, names, reason] {
        for (const QString& name : names)
            connection->eventChannelLeave(name, reason);
    });
}

// The first word is a list of channels and the rest of the command is passed on as the keys.
bool cmdJoin(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("join"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString channels, keys;
    if (!parser.parseCmdSingleToken(frame, channels) || !parser.parseCmdFinalPart(frame, keys))
        return false;
    QStringList names = targetList(channels);
    if (names.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing channel"));
    for (QString& name : names) {
        // A bare name gets a "#": "qt,#kde" is sent as "#qt,#kde".
        if (!QuorExtension::isChannelName(name))
            name.prepend(u'#');
    }
    // Tells the connection whether a person typed the command or a script issued it.
    connection->sendJOIN(names.join(u','), keys, frame.typedByUser() ? JoinAsker::User : JoinAsker::Program);
    return frame.leaveContext();
}

// Settles three cases in order: words that are a reason for leaving the current channel, no name
// at all, and a list of names. The first must be tested before the list is filtered, since the
// filter would drop those words as unknown channels.
bool cmdPart(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("leave"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString channels, rest;
    if (!parser.parseCmdSingleToken(frame, channels) || !parser.parseCmdFinalPart(frame, rest))
        return false;
    QStringList names = targetList(channels);
    IRCChannel* here = channelOrQueryContext(frame.context());
    // "/part bye now" in a channel: the words name no channel the connection has, so they are the
    // reason for leaving this one.
    if (here && !here->isQuery() && names.size() == 1 && !isChannelPrefix(names.first().at(0))
        && !connection->channelOrQueryWithName(u'#' + names.first())) {
        // For "bye now" the parser gives channels "bye" and rest "now", joined again here as "bye
        // now". If the connection has a channel "#bye", the condition above fails and the word is
        // taken as that channel.
        const QString reason = rest.isEmpty() ? channels : channels + u' ' + rest;
        closeContexts(connection, {here->contextName()}, reason);
        return frame.leaveContext();
    }
    if (names.isEmpty()) {
        if (!here)
            return warnAndLeave(frame, QStringLiteral("Missing channel list"));
        // In a query window this closes the query (a query has no channel prefix to part).
        names.append(here->contextName());
        // A query is closed at once because its name has no channel prefix, and the loop below
        // would leave it out.
        if (here->isQuery()) {
            closeContexts(connection, names);
            return frame.leaveContext();
        }
    }
    QStringList taken;
    // Names with a prefix are kept as given. A bare "qt" becomes "#qt" only if the connection has
    // that channel; otherwise it is dropped without a warning.
    for (const QString& name : names) {
        if (isChannelPrefix(name.at(0)))
            taken.append(name);
        else if (connection->channelOrQueryWithName(u'#' + name))
            taken.append(u'#' + name);
    }
    closeContexts(connection, taken);
    return frame.leaveContext();
}

// Works only in a channel window, since channelContext gives null for a query or a connection. Any
// arguments are read and ignored.
bool cmdCycle(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("cycle"));
    QString ignored;
    if (!parser.parseCmdFinalPart(frame, ignored))
        return false;
    IRCChannel* channel = channelContext(frame.context());
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection)
        return warnAndLeave(frame, QStringLiteral("This is not a channel"));
    const QString name = channel->contextName();
    // The PART must go out before the JOIN, as a server ignores a JOIN for a channel the user is
    // still in.
    connection->sendPART(name);
    // The key is passed along only for a keyed channel, which could not be joined again without
    // it.
    connection->sendJOIN(name, channel->keyedChannel() ? channel->channelKey() : QString(),
                         frame.typedByUser() ? JoinAsker::User : JoinAsker::Program);
    return frame.leaveContext();
}

bool cmdTopic(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("topic"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString channel, topic;
    if (!parser.parseCmdSingleToken(frame, channel) || !parser.parseCmdFinalPart(frame, topic))
        return false;
    // In a channel, a first word that names no channel begins the new topic of this one.
    IRCChannel* here = channelContext(frame.context());
    if (here && !channel.isEmpty() && !QuorExtension::isChannelName(channel)) {
        // In #qt, "hello all" is read as channel "hello" and topic "all"; this restores the topic
        // "hello all" and the next line sets the channel to "#qt".
        topic = topic.isEmpty() ? channel : channel + u' ' + topic;
        channel = here->contextName();
    }
    if (channel.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing channel"));
    connection->sendTOPIC(channel, topic);
    return frame.leaveContext();
}

// The nick comes first and the channel is optional.
bool cmdInvite(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("invite"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString nick, channel;
    if (!parser.parseCmdSingleToken(frame, nick) || !parser.parseCmdFinalPart(frame, channel))
        return false;
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    if (channel.isEmpty()) {
        // The channel shown in the main window; none selected: nothing is sent.
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        const IRCChannelPtr current = registry ? registry->currentChannel() : nullptr;
        // The fallback is the channel selected in the window, which need not be the context the
        // command runs in. A query is not accepted.
        if (current && !current->isQuery())
            channel = current->contextName();
    }
    connection->sendINVITE(channel, nick);
    return frame.leaveContext();
}

bool cmdKick(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("kick"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString channel, nick, comment;
    if (!parser.parseCmdSingleToken(frame, channel) || !parser.parseCmdSingleToken(frame, nick)
        || !parser.parseCmdFinalPart(frame, comment))
        return false;
    // In a channel, a first word that names no channel is the nick to kick from this one, and the
    // words after it the comment.
    IRCChannel* here = channelContext(frame.context());
    if (here && !QuorExtension::isChannelName(channel)) {
        // In #qt, "bob too loud" is read as channel "bob", nick "too" and comment "loud". The nick
        // goes back into the comment first, giving "too loud", because the next line overwrites it
        // with "bob".
        if (!nick.isEmpty())
            comment = comment.isEmpty() ? nick : nick + u' ' + comment;
        nick = channel;
        channel = here->contextName();
    }
    if (channel.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing channel"));
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    connection->sendKICK(channel, nick, comment);
    return frame.leaveContext();
}

// The target must always be named; unlike TOPIC and KICK, this command does not fall back to the
// current channel.
bool cmdMode(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("mode"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString target, modes, arguments;
    if (!parser.parseCmdSingleToken(frame, target) || !parser.parseCmdSingleToken(frame, modes)
        || !parser.parseCmdFinalPart(frame, arguments))
        return false;
    if (target.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing target"));
    // Empty places are left out rather than sent as trailing blanks.
    connection->sendMODE(target, modes.isEmpty() ? QString() : modes,
                         modes.isEmpty() || arguments.isEmpty() ? QString() : arguments);
    return frame.leaveContext();
}

// --- Mode shortcuts ---------------------------------------------------------------------------

struct ModeShortcut {
    // Name under which the handler is registered in the command table.
    const char* handler;
    // Name given to enterContext while the shortcut runs.
    const char* context;
    // Sign and mode letter sent with each item of the list.
    const char* flag;
    bool acceptsQuery; // also accepted in a query window
    bool warnsEmpty;   // an empty list warns "Missing nick" (else nothing happens)
};

// A row's position is the template index of its handler. A new row needs no other change here,
// because registration runs over the size of the array.
constexpr ModeShortcut Shortcuts[] = {
    {"cmdOp", "op", "+o", false, false},         {"cmdDeop", "deop", "-o", true, true},
    {"cmdVoice", "voice", "+v", false, false},   {"cmdDevoice", "devoice", "-v", true, true},
    {"cmdHop", "hop", "+h", false, false},       {"cmdDeHop", "dehop", "-h", true, true},
    {"cmdBan", "ban", "+b", true, true},         {"cmdUnban", "unban", "-b", false, false},
};

// Common body of all the shortcuts; the row supplies everything that differs between them.
bool runShortcut(QRUserParser& parser, QRCommand& frame, const ModeShortcut& shortcut)
{
    frame.enterContext(QString::fromLatin1(shortcut.context));
    QString list;
    if (!parser.parseCmdFinalPart(frame, list))
        return false;
    IRCChannel* channel = shortcut.acceptsQuery ? channelOrQueryContext(frame.context()) : channelContext(frame.context());
    IRCConnection* connection = channel ? channel->connection() : nullptr;
    if (!connection)
        return warnAndLeave(frame, QStringLiteral("This is not a channel"));
    const QStringList items = targetList(list);
    if (items.isEmpty() && shortcut.warnsEmpty)
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    const QString flag = QString::fromLatin1(shortcut.flag);
    // Sends one MODE for each item: "ann,bob" with "+o" gives "+o ann" and then "+o bob". An empty
    // list that passed the check above sends nothing.
    for (const QString& item : items)
        connection->sendMODE(channel->contextName(), flag, item);
    return frame.leaveContext();
}

// The handler signature has no room for a row, so each index makes a separate function with its
// row built in.
template <int Index>
bool shortcutHandler(QRUserParser& parser, QRCommand& frame)
{
    return runShortcut(parser, frame, Shortcuts[Index]);
}

// The sequence argument carries no data; it only lets the compiler deduce the indexes. The fold
// registers the rows in table order.
template <int... Indexes>
void registerShortcuts(QRCommandTable& table, std::integer_sequence<int, Indexes...>)
{
    (table.registerHandler(QString::fromLatin1(Shortcuts[Indexes].handler), shortcutHandler<Indexes>), ...);
}

} // namespace

void ChannelCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdJoin"), cmdJoin);
    table.registerHandler(QStringLiteral("cmdPart"), cmdPart);
    table.registerHandler(QStringLiteral("cmdCycle"), cmdCycle);
    table.registerHandler(QStringLiteral("cmdTopic"), cmdTopic);
    table.registerHandler(QStringLiteral("cmdInvite"), cmdInvite);
    table.registerHandler(QStringLiteral("cmdKick"), cmdKick);
    table.registerHandler(QStringLiteral("cmdMode"), cmdMode);
    // The eight rows of the table give the indexes 0 to 7.
    registerShortcuts(table, std::make_integer_sequence<int, int(std::size(Shortcuts))>());
}
