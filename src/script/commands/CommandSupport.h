#pragma once
// What the IRC command groups share: the connection of a frame's context and the checks of its
// state with their standard warnings, the target lists, the exact-class tests of contexts, and
// work that must run on a connection's own thread. Any thread that runs scripts may call these.
#include <QString>
#include <QStringList>
#include <functional>

class IRCChannel;
class IRCConnection;
class QRCommand;
class QRContext;
class QRUserParser;

namespace CommandSupport {

// What a command requires of the connection of its context.
enum class Need {
    Connection, // a connection is enough
    Connected,  // its link is up, registered or not
    Registered, // registered with its server
};

// The connection of the frame's context (a channel's or query's connection, or the connection
// itself) when it meets need; otherwise null, after the standard warning ("Invalid irc connection"
// without a connection, "You are not on an IRC Server!" when the state is missing) and after the
// rest of the statement was passed over. In that case *result holds the handler's result (the
// handler's context was left).
IRCConnection* requireConnection(QRUserParser& parser, QRCommand& frame, Need need, bool* result);
// Whether the connection is in the state need asks for.
bool meets(const IRCConnection* connection, Need need);
// The one check of every command that needs connection registered: true when the command goes
// on. Otherwise *result holds the handler's result (its context left): while the connection
// registers, or statements given before still wait for its welcome, the statement is held until
// the welcome and its context says so (QRHeldCommands); else warning is shown. The rest of the
// statement is passed over, unless argumentsRead (the handler read its arguments already).
bool registeredOrHeld(QRUserParser& parser, QRCommand& frame, IRCConnection* connection, bool argumentsRead,
                      bool* result, const QString& warning = QStringLiteral("You are not on an IRC Server!"));
// Shows warning, passes over the rest of the statement and leaves the handler's context.
bool refuse(QRUserParser& parser, QRCommand& frame, const QString& warning);
// Shows warning and leaves the handler's context (the statement is already read).
bool warnAndLeave(QRCommand& frame, const QString& warning);

// One argument split at blanks and commas, empty pieces dropped; items keep their case.
QStringList targetList(const QString& text);
// Whether the context is exactly a channel (not a query), exactly a query, exactly a connection.
IRCChannel* channelContext(QRContext* context);
IRCChannel* queryContext(QRContext* context);
IRCConnection* connectionContext(QRContext* context);
// The channel or query the context is, whichever it is; null for any other context.
IRCChannel* channelOrQueryContext(QRContext* context);

// Runs work on the connection's own thread: at once when called there (or when the connection
// has no thread yet), else queued behind the work already waiting there.
void onConnectionThread(IRCConnection* connection, std::function<void()> work);

// Reads the rest of the statement as script text, unevaluated: up to the end of the line, or to
// the "}" that closes the block the statement stands in. The cursor ends behind the line feed.
QString rawRest(QRCommand& frame);

// The brace block at the cursor (after white space) as text, without its braces, trimmed and not
// evaluated; error 65 when no "{" follows.
bool readBlockText(QRUserParser& parser, QRCommand& frame, QString& text);
// "(" then the evaluated, comma-separated parameters up to ")"; error 64 without "(".
bool readParameters(QRUserParser& parser, QRCommand& frame, QStringList& params);

// Every token up to a line feed, ";" or the end of the statement, each evaluated.
bool readTokens(QRUserParser& parser, QRCommand& frame, QStringList& tokens);

} // namespace CommandSupport
