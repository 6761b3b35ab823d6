// WHO, WHOIS, WHOWAS, ISON, NICK, AWAY, BACK, MOTD, ADMIN, DIE, HASH, INFO, LUSERS, NOTE, OPER,
// REHASH, SQUIT, STATS, TIME, TRACE, VERSION, WALLOPS and KILL.
#include "ServerCommands.h"
#include "CommandSupport.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRMessage.h"
#include "QRUserParser.h"

#include <iterator>
#include <utility>

using namespace CommandSupport;

namespace {

// CTCP wraps a request in this character at both ends, inside the text of an ordinary PRIVMSG.
constexpr QChar CTCPDelimiter = QChar(0x01);

// The commands that read one argument (or none) and send one literal line.
enum class Argument {
    None,  // nothing is read
    Token, // one word (the rest of the statement is read and dropped)
    Rest,  // the rest of the statement
};

// One row of the table below, with all that runLiteral needs to know about a command. The handler
// string does double duty: it is the key the row is registered under, and runLiteral compares it
// to pick out ADMIN, so renaming that key means changing the comparison too.
struct LiteralCommand {
    const char* handler;
    const char* context;
    Need need;
    // The flag also picks the check: checkedConnection when the argument has been read by then,
    // requireConnection when it has not.
    bool readsFirst;   // the argument is read before the state check
    Argument argument;
    const char* verb;  // the line: verb, then " <argument>" unless it is empty and optional
    bool keepsEmpty;   // the blank is sent before an empty argument too ("STATS ")
    // The argument is still parsed, so the statement is consumed as usual, but its text stays out
    // of the line: "MOTD x" sends plain "MOTD".
    bool ignoresArgument;
};

// A new row is enough to add a command of this kind, since registerHandlers takes the row count
// from the array itself. The order of the rows carries no meaning; a row's position only selects
// its literalHandler instance.
constexpr LiteralCommand Literals[] = {
    {"cmdMOTD", "motd", Need::Registered, true, Argument::Rest, "MOTD", false, true},
    {"cmdAdmin", "admin", Need::Connection, true, Argument::Rest, "ADMIN", false, false},
    {"cmdDie", "die", Need::Registered, true, Argument::Rest, "DIE", false, true},
    {"cmdHash", "parseCmd_HASH", Need::Registered, true, Argument::Rest, "HASH", false, true},
    {"cmdInfo", "info", Need::Connection, true, Argument::Rest, "INFO", false, false},
    {"cmdLUsers", "lusers", Need::Connected, false, Argument::Rest, "LUSERS", false, false},
    {"cmdRehash", "rehash", Need::Registered, false, Argument::None, "REHASH", false, true},
    {"cmdStats", "stats", Need::Registered, false, Argument::Rest, "STATS", true, false},
    {"cmdTime", "time", Need::Registered, false, Argument::Rest, "TIME", false, false},
    {"cmdTrace", "trace", Need::Registered, false, Argument::Token, "TRACE", true, false},
    {"cmdVersion", "version", Need::Connection, true, Argument::Rest, "VERSION", false, false},
};

// Returns false only when the parser fails, and the caller must then return false at once. With
// None the parser is not touched and value stays empty. With Token, "TRACE hub extra" leaves "hub"
// in value and reads "extra" away.
bool readArgument(QRUserParser& parser, QRCommand& frame, Argument argument, QString& value)
{
    if (argument == Argument::None)
        return true;
    if (argument == Argument::Token) {
        QString dropped;
        return parser.parseCmdSingleToken(frame, value) && parser.parseCmdFinalPart(frame, dropped);
    }
    return parser.parseCmdFinalPart(frame, value);
}

// The state check of a command that has read its arguments already: the warning, no skipping.
IRCConnection* checkedConnection(QRUserParser& parser, QRCommand& frame, Need need, bool* result)
{
    // Null is returned for every failed check, with the command's return value in *result, so a
    // caller tests the pointer and returns result without looking at the reason.
    IRCConnection* connection = QRUserParser::connectionForContext(frame.context());
    if (!connection) {
        *result = frame.notValidContext();
        return nullptr;
    }
    // Registration has its own helper, which also receives result; when it says no, the connection
    // is withheld even though it exists. The weaker needs are settled by meets below.
    if (need == Need::Registered)
        return registeredOrHeld(parser, frame, connection, true, result) ? connection : nullptr;
    if (!meets(connection, need)) {
        *result = frame.noIRCConnectionConnected();
        return nullptr;
    }
    return connection;
}

// Runs one table row: enter the command's context, read the argument and check the connection in
// the order the row asks for, then build and send the line. A parse failure returns false
// directly, without leaveContext, as in the other handlers here.
bool runLiteral(QRUserParser& parser, QRCommand& frame, const LiteralCommand& command)
{
    frame.enterContext(QString::fromLatin1(command.context));
    QString value;
    bool result = true;
    IRCConnection* connection = nullptr;
    if (command.readsFirst) {
        if (!readArgument(parser, frame, command.argument, value))
            return false;
        // ADMIN: without any context there is no server at all.
        if (!frame.context() && qstrcmp(command.handler, "cmdAdmin") == 0)
            return frame.noIRCConnectionConnected();
        connection = checkedConnection(parser, frame, command.need, &result);
    } else {
        // On this path the argument is read only once the connection has passed, so a refused
        // command does not reach readArgument at all.
        connection = requireConnection(parser, frame, command.need, &result);
        if (connection && !readArgument(parser, frame, command.argument, value))
            return false;
    }
    if (!connection)
        return result;
    QString line = QString::fromLatin1(command.verb);
    // With an empty argument TIME sends "TIME" but STATS, which keeps the blank, sends "STATS ";
    // with "u" it sends "STATS u". An ignored argument wins over both flags.
    if (!command.ignoresArgument && (command.keepsEmpty || !value.isEmpty()))
        line += u' ' + value;
    connection->sendCommand(line);
    return frame.leaveContext();
}

// A handler receives only the parser and the frame, so it has no way to be told its row. Making
// the index a template argument gives each row a function of its own with the same signature as
// the handwritten handlers.
template <int Index>
bool literalHandler(QRUserParser& parser, QRCommand& frame)
{
    return runLiteral(parser, frame, Literals[Index]);
}

// The fold over the comma operator expands to one registerHandler call per index, in row order.
// The indexes have to be compile-time constants because they are template arguments of
// literalHandler.
template <int... Indexes>
void registerLiterals(QRCommandTable& table, std::integer_sequence<int, Indexes...>)
{
    (table.registerHandler(QString::fromLatin1(Literals[Indexes].handler), literalHandler<Indexes>), ...);
}

// --- Commands with arguments of their own ------------------------------------------------------

bool cmdWho(QRUserParser& parser, QRCommand& frame)
{
    // The mask is read before the connection is checked, so the statement is already consumed when
    // the warning comes.
    frame.enterContext(QStringLiteral("who"));
    QString mask;
    if (!parser.parseCmdFinalPart(frame, mask))
        return false;
    bool result = true;
    IRCConnection* connection = checkedConnection(parser, frame, Need::Connection, &result);
    if (!connection)
        return result;
    // The switch may also follow the mask ("WHO #c -O").
    bool ircOp = frame.hasSwitch(QStringLiteral("O"));
    // Splitting with empty parts skipped also collapses runs of blanks, so the mask is sent with
    // single blanks between its words.
    QStringList words = mask.split(u' ', Qt::SkipEmptyParts);
    // The removals stand before the || on purpose: with ircOp first, a switch already seen would
    // short-circuit them and leave "-O" in the mask. For "#c -O" the counts are 1 + 0, so ircOp
    // becomes true and words is left with "#c". Both spellings are removed, since the comparison
    // regards case.
    ircOp = words.removeAll(QStringLiteral("-O")) + words.removeAll(QStringLiteral("-o")) > 0 || ircOp;
    connection->sendWHO(words.join(u' '), ircOp);
    return frame.leaveContext();
}

bool cmdWhois(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("whois"));
    QString first, rest;
    // "WHOIS nick" leaves rest empty; "WHOIS hub nick" gives first "hub" and rest "nick", which
    // are passed on in swapped order below.
    if (!parser.parseCmdSingleToken(frame, first) || !parser.parseCmdFinalPart(frame, rest))
        return false;
    bool result = true;
    IRCConnection* connection = checkedConnection(parser, frame, Need::Connection, &result);
    if (!connection)
        return result;
    // The connection is checked first, so without one the user gets the connection warning even
    // when the nick is missing too.
    if (first.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    // With two parts the first names the server to ask, the rest the nick.
    if (rest.isEmpty())
        connection->sendWHOIS(first);
    else
        connection->sendWHOIS(rest, first);
    return frame.leaveContext();
}

// The leading digits of text as a number; 0 when there are none.
int leadingNumber(const QString& text)
{
    // Stopping at nine digits keeps the value within int: 999999999 fits, while ten digits might
    // not, and toInt would then give 0. So "12abc" gives 12 and "1234567890" gives 123456789. The
    // test against 128 is needed because isDigit also accepts the digits of other scripts.
    qsizetype end = 0;
    while (end < text.size() && end < 9 && text.at(end).isDigit() && text.at(end).unicode() < 128)
        ++end;
    return end ? text.left(end).toInt() : 0;
}

bool cmdWhowas(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("whowas"));
    QString nick, count;
    if (!parser.parseCmdSingleToken(frame, nick) || !parser.parseCmdFinalPart(frame, count))
        return false;
    bool result = true;
    IRCConnection* connection = checkedConnection(parser, frame, Need::Connection, &result);
    if (!connection)
        return result;
    // A missing count, or one that does not start with a digit, arrives as 0.
    connection->sendWHOWAS(nick, leadingNumber(count));
    return frame.leaveContext();
}

bool cmdIson(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("ison"));
    bool result = true;
    // From here on the connection is required before any argument is read, the opposite order to
    // WHO and WHOIS.
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString nicks, dropped;
    // Only the first word is used; the rest is read so that the whole statement is consumed.
    if (!parser.parseCmdSingleToken(frame, nicks) || !parser.parseCmdFinalPart(frame, dropped))
        return false;
    if (nicks.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    connection->sendISON(nicks);
    return frame.leaveContext();
}

bool cmdNick(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("nick"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString nick;
    if (!parser.parseCmdFinalPart(frame, nick))
        return false;
    // Checked after parsing, so an empty nick ends in a warning and nothing is sent.
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    connection->sendNICK(nick);
    return frame.leaveContext();
}

// AWAY -NOTIFY: the away message as an action in every channel and query, shown there too.
void notifyAway(IRCConnection* connection, const QString& message)
{
    const QString me = connection->nickname();
    for (const IRCChannelPtr& context : connection->channelsAndQueries()) {
        // For the message "gone" in #c the line is PRIVMSG #c :, then the delimiter, ACTION gone,
        // and the delimiter again. The colon makes the text the trailing parameter, so its blanks
        // survive.
        const bool sent = connection->sendCommand(QStringLiteral("PRIVMSG ") + context->contextName() + QStringLiteral(" :")
                                                  + CTCPDelimiter + QStringLiteral("ACTION ") + message + CTCPDelimiter);
        // The local echo depends on the send having succeeded, so a window does not show an action
        // that was not sent.
        if (sent)
            connection->postMessage(message, me, QRMessage::Action, context.get(), false);
    }
}

bool cmdAway(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("away"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString message;
    if (!parser.parseCmdFinalPart(frame, message))
        return false;
    // sendMarkAway gets only a flag, not the text, so the message has to be on the connection
    // before the call.
    connection->setAwayMessage(message);
    connection->sendMarkAway(true);
    if (frame.hasSwitch(QStringLiteral("TIME")))
        connection->setAwayTime(true);
    // The channels and queries are told last, after the away state has been requested from the
    // server.
    if (frame.hasSwitch(QStringLiteral("NOTIFY")))
        notifyAway(connection, message);
    return frame.leaveContext();
}

bool cmdBack(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("back"));
    // BACK takes no argument; whatever follows it is read and ignored.
    QString ignored;
    if (!parser.parseCmdFinalPart(frame, ignored))
        return false;
    bool result = true;
    IRCConnection* connection = checkedConnection(parser, frame, Need::Connection, &result);
    if (!connection)
        return result;
    connection->sendMarkAway(false);
    return frame.leaveContext();
}

bool cmdNote(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("note"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Connected, &result);
    if (!connection)
        return result;
    QString text, dropped;
    if (!parser.parseCmdSingleToken(frame, text) || !parser.parseCmdFinalPart(frame, dropped))
        return false;
    if (text.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing arguments"));
    connection->sendCommand(QStringLiteral("NOTE ") + text);
    return frame.leaveContext();
}

bool cmdOper(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("oper"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Connected, &result);
    if (!connection)
        return result;
    QString name, password;
    // The name is one word and the password the whole rest of the statement. Each is tested on its
    // own, so the warning tells which one is missing and OPER is not sent with only half of the
    // pair.
    if (!parser.parseCmdSingleToken(frame, name) || !parser.parseCmdFinalPart(frame, password))
        return false;
    if (name.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    if (password.isEmpty())
        return warnAndLeave(frame, QStringLiteral("No operator password given!"));
    connection->sendCommand(QStringLiteral("OPER ") + name + u' ' + password);
    return frame.leaveContext();
}

bool cmdSQuit(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("squit"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    // Both parts are mandatory, unlike KILL, which passes an empty comment on. "SQUIT hub routing
    // loop" gives server "hub" and comment "routing loop".
    QString server, comment;
    if (!parser.parseCmdSingleToken(frame, server) || !parser.parseCmdFinalPart(frame, comment))
        return false;
    if (server.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing server"));
    if (comment.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing comment"));
    // The comment may hold blanks: it goes out as the trailing parameter.
    connection->sendCommand(QStringLiteral("SQUIT ") + server + QStringLiteral(" :") + comment);
    return frame.leaveContext();
}

bool cmdWallops(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("wallops"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    // The text is the whole rest of the statement, so "WALLOPS back in five" goes out as "WALLOPS
    // :back in five".
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    if (text.isEmpty())
        return warnAndLeave(frame, QStringLiteral("No text to send!"));
    // As the trailing parameter, so every word reaches the operators, not the first alone.
    connection->sendCommand(QStringLiteral("WALLOPS :") + text);
    return frame.leaveContext();
}

bool cmdKill(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("kill"));
    bool result = true;
    IRCConnection* connection = requireConnection(parser, frame, Need::Registered, &result);
    if (!connection)
        return result;
    QString nick, comment;
    // The comment is optional: only the nick is tested, and an empty comment is handed to sendKILL
    // as it is.
    if (!parser.parseCmdSingleToken(frame, nick) || !parser.parseCmdFinalPart(frame, comment))
        return false;
    if (nick.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Missing nick"));
    connection->sendKILL(nick, comment);
    return frame.leaveContext();
}

} // namespace

// The handlers have internal linkage, so this function is the only way they reach the table. The
// string keys are what ties a command to its function; a handler left out here cannot be called.
void ServerCommands::registerHandlers(QRCommandTable& table)
{
    // make_integer_sequence yields 0 up to the row count less one, which becomes the Indexes pack.
    registerLiterals(table, std::make_integer_sequence<int, int(std::size(Literals))>());
    table.registerHandler(QStringLiteral("cmdWho"), cmdWho);
    table.registerHandler(QStringLiteral("cmdWhois"), cmdWhois);
    table.registerHandler(QStringLiteral("cmdWhowas"), cmdWhowas);
    table.registerHandler(QStringLiteral("cmdIson"), cmdIson);
    table.registerHandler(QStringLiteral("cmdNick"), cmdNick);
    table.registerHandler(QStringLiteral("cmdAway"), cmdAway);
    table.registerHandler(QStringLiteral("cmdBack"), cmdBack);
    table.registerHandler(QStringLiteral("cmdNote"), cmdNote);
    table.registerHandler(QStringLiteral("cmdOper"), cmdOper);
    table.registerHandler(QStringLiteral("cmdSQuit"), cmdSQuit);
    table.registerHandler(QStringLiteral("cmdWallops"), cmdWallops);
    table.registerHandler(QStringLiteral("cmdKill"), cmdKill);
}
