// SERVER, QUIT and BYE, ALLSERV and ALLCHAN.
#include "ConnectionCommands.h"
#include "CommandSupport.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRCommandServices.h"
#include "QRCommandTable.h"
#include "QRError.h"
#include "QRStackGuard.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

using namespace CommandSupport;

namespace {

// Inclusive bounds for SERVER's port; text that is not a number turns into 0 and falls below the
// lower one.
constexpr int LowestPort = 1024;
constexpr int HighestPort = 65535;

// A switch that was not given reads as an empty string, so callers test isEmpty() to pick their
// fallback.
QString switchText(const QVariantMap& switches, const char* name)
{
    return switches.value(QString::fromLatin1(name)).toString();
}

// "host:port" and "[address]:port", as other clients and server lists write a server, when no
// port follows on its own. A bare IPv6 address (more than one colon) stays a host.
void splitPortFromHost(QString& host, QString& port)
{
    // A port given as its own argument wins, and the host is then left exactly as typed.
    if (!port.isEmpty())
        return;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QStringLiteral("]:"));
        // Something must stand between the brackets. "[a::b]:7000" has "]:" at 5, so the port is
        // "7000" and the host "a::b"; "[]:7000" stays whole.
        if (close > 1) {
            port = host.mid(close + 2);
            host = host.mid(1, close - 1);
        }
        return;
    }
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    // First and last colon must be the same one, and not the first character: "host:7000" splits
    // into "host" and "7000", while "a::b" and ":7000" are left alone.
    if (colon > 0 && colon == host.lastIndexOf(QLatin1Char(':'))) {
        port = host.mid(colon + 1);
        host.truncate(colon);
    }
}

bool cmdServer(QRUserParser& parser, QRCommand& frame)
{
    // The name entered here is taken off again by leaveContext() or warnAndLeave(); a failed parse
    // returns false with the name still on the context stack.
    frame.enterContext(QStringLiteral("server"));
    QString host, port, ignored;
    if (!parser.parseCmdSingleToken(frame, host) || !parser.parseCmdSingleToken(frame, port)
        || !parser.parseCmdFinalPart(frame, ignored))
        return false;
    // Without a host the command opens the manual connection sheet instead, which needs the window
    // services.
    if (host.isEmpty()) {
        QRCommandServices* services = QRCommandServices::shared();
        if (!services)
            return warnAndLeave(frame, QStringLiteral("The manual connection sheet needs Quor's windows: give a server"));
        services->manualConnection();
        return frame.leaveContext();
    }
    // The split must come before the default port is filled in, because it does nothing once port
    // holds text. "host:" gives an empty port and so also ends up with 6667.
    splitPortFromHost(host, port);
    if (port.isEmpty())
        port = QStringLiteral("6667");
    const int number = port.toInt();
    if (number < LowestPort || number > HighestPort)
        return warnAndLeave(frame, QStringLiteral("Port must be between 1024 and 65535"));
    QVariantMap switches;
    // The switches are copied into the map type serverProfile() takes; a switch without a value
    // still counts there by its key, as S does.
    for (auto it = frame.switches().cbegin(); it != frame.switches().cend(); ++it)
        switches.insert(it.key(), it.value());
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    registry->connectWithProfile(ConnectionCommands::serverProfile(host, port, switches));
    return frame.leaveContext();
}

bool cmdQuit(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("quit"));
    // With Q the command ends the application and needs no connection, so this branch comes before
    // the connection check.
    if (frame.hasSwitch(QStringLiteral("Q"))) {
        QString ignored;
        if (!parser.parseCmdFinalPart(frame, ignored))
            return false;
        QRCommandServices* services = QRCommandServices::shared();
        if (!services)
            return warnAndLeave(frame, QStringLiteral("Quitting the application needs Quor's windows"));
        services->terminateApplication();
        return frame.leaveContext();
    }
    bool result = true;
    // Connected rather than Registered, so a connection that is still registering can be quit too.
    // On null the statement is already passed over and the context left, so only result remains to
    // be returned.
    IRCConnection* connection = requireConnection(parser, frame, Need::Connected, &result);
    if (!connection)
        return result;
    QString reason;
    if (!parser.parseCmdFinalPart(frame, reason))
        return false;
    // The reason is given even when empty: an empty QUIT message, not the default one.
    if (reason.isEmpty() || frame.hasSwitch(QStringLiteral("F")))
        reason = QStringLiteral("");
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    if (!registry->ircConnections().isEmpty())
        registry->closeConnection(connection, reason);
    return frame.leaveContext();
}

// ALLSERV and ALLCHAN start top-level frames of their own, whose depth starts again at 0; their
// nesting (an alias that runs ALLSERV that runs the alias) is counted here instead.
thread_local int t_runEachDepth = 0;

// Runs script once in each context, one after the other, for both ALLSERV and ALLCHAN. The outcome
// of a run is not looked at, so an error in one context does not keep the next from its turn. The
// final leaveContext() drops the name the calling handler entered.
bool runInEach(QRUserParser& parser, QRCommand& frame, const QString& script, const QList<QRContext*>& contexts)
{
    // Checked before counting up, so MaxDepth nested runs are allowed and the next is refused; the
    // stack guard can refuse earlier.
    if (t_runEachDepth >= QRCommand::MaxDepth || QRStackGuard::nearLimit())
        return frame.error(QRError::RecursionTooDeep);
    ++t_runEachDepth;
    for (QRContext* context : contexts)
        parser.parseCommandBuffer(script, context, {});
    --t_runEachDepth;
    return frame.leaveContext();
}

bool cmdAllServer(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("allserv"));
    // Run once per connection, so its variables are evaluated in each run, not once here.
    const QString script = rawRest(frame);
    // The list is complete before the first run, so a connection the script opens is not visited,
    // and the connected state is the one found here.
    QList<QRContext*> connected;
    for (IRCConnection* connection : QuorConnectionController::sharedConnectionController()->ircConnections()) {
        if (connection->isConnected())
            connected.append(connection);
    }
    return runInEach(parser, frame, script, connected);
}

bool cmdAllChan(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("allchan"));
    const QString script = rawRest(frame);
    QList<QRContext*> channels;
    // The holders keep the channels alive while the text runs in them.
    const QList<IRCChannelPtr> joined = QuorConnectionController::sharedConnectionController()->joinedChannels();
    for (const IRCChannelPtr& channel : joined) {
        // Queries are passed over, since the script is meant for channels only.
        if (!channel->isQuery())
            channels.append(channel.get());
    }
    return runInEach(parser, frame, script, channels);
}

} // namespace

QVariantMap ConnectionCommands::serverProfile(const QString& host, const QString& port, const QVariantMap& switches)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // The nickname comes from the NICK switch, then the preferences, then a fixed name. It must be
    // settled before the user name, which falls back to it: with neither switch nor preference
    // both are "QuorUser".
    QString nick = switchText(switches, "NICK");
    if (nick.isEmpty())
        nick = preferences->defaultNickname();
    if (nick.isEmpty())
        nick = QStringLiteral("QuorUser");
    QString user = switchText(switches, "USERN");
    if (user.isEmpty())
        user = nick;
    // The port default is repeated here for callers that pass none; SERVER has already filled it
    // in. UseSSL depends only on S being present, not on its value.
    return {
        {QStringLiteral("ConnectionID"), 0},
        {QStringLiteral("ConnectionName"), QString()},
        {QStringLiteral("IRCServerName"), host},
        {QStringLiteral("UserServerName"), QStringLiteral("*")},
        {QStringLiteral("Port"), port.isEmpty() ? QStringLiteral("6667") : port},
        {QStringLiteral("NickName"), nick},
        {QStringLiteral("UserName"), user},
        {QStringLiteral("HostName"), QStringLiteral("*")},
        {QStringLiteral("RealName"), switchText(switches, "REALN")},
        {QStringLiteral("Password"), switchText(switches, "PW")},
        {QStringLiteral("UseSSL"), switches.contains(QStringLiteral("S")) ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("TextEncoding"), preferences->textEncoding()},
    };
}

// BYE has no handler of its own here; QUIT and BYE share cmdQuit.
void ConnectionCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdServer"), cmdServer);
    table.registerHandler(QStringLiteral("cmdQuit"), cmdQuit);
    table.registerHandler(QStringLiteral("cmdAllServer"), cmdAllServer);
    table.registerHandler(QStringLiteral("cmdAllChan"), cmdAllChan);
}
