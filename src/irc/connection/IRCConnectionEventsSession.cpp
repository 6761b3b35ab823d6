// The server events of the own session: registration (the welcome, the server's own host line,
// the unique ID), the message of the day and the server map, and the away state.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCConnectionWorker.h"
#include "IRCEngineServices.h"
#include "IRCReplyFields.h"
#include "IRCTokens.h"
#include "NotificationCenter.h"
#include "QRCFSocket.h"
#include "QRExternalIP.h"
#include "QRNetUtils.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

// --- Registration -------------------------------------------------------------------------------------

void IRCConnection::eventRPLWELCOME(const IRCTokens& tokens)
{
    const QString text = IRCReplyFields::lastAfter(tokens, 2);
    // The welcome names us as the server registered us: the first nick!user@host in its text.
    // A welcome without one still addresses us by that nick (the reply's first parameter): a
    // server that cut a nick too long for it must not leave us answering to the one we sent.
    const QString& addressed = tokens.at(2);
    if (!addressed.isEmpty() && addressed != QLatin1String("*"))
        setNickname(addressed);
    const QStringList words = text.split(u' ');
    for (const QString& word : words) {
        if (!word.contains(u'!') || !word.contains(u'@'))
            continue;
        const QString nick = QuorExtension::nickPart(word);
        if (!nick.isEmpty())
            setNickname(nick);
        QRCFSocket* transport = socket();
        const QString local = transport ? QRNetUtils::IPAddressForCFSocket(transport->socketReference()) : QString();
        if (QRNetUtils::isRoutable(local)) {
            externalIPDidGet(local);
        } else if (IRCConnectionWorker* current = worker()) {
            // Behind a router the peers of DCC offers need the public address.
            QRExternalIP::getExternalIPWithDelegate(QuorPreferences::sharedPreferences()->externalAddressBaseURL(),
                                                    current,
                                                    [this](const QString& address) { externalIPDidGet(address); });
        }
        break;
    }
    initializeRegisteredConnection();
    if (!text.isEmpty())
        postServerLine(text);
    // The server's clock, asked for at once and past any queued lines; the reply is filed
    // silently.
    if (sendCommandAhead(QStringLiteral("TIME")))
        setWaitForServerTime(true);
}

void IRCConnection::eventRPLYOURHOST(const QString& server, const QString& line)
{
    Q_UNUSED(server);
    const bool wasHalted = haltedMessage();
    const bool halted = IRCEngineServices::fireEvent(QStringLiteral("OnConnectionRegistered"), this, [this] {
        QRCFSocket* transport = socket();
        const QString port = QString::number(transport ? transport->socketPort() : serverPort());
        return QStringList{ircServerName(), port, nickname()};
    });
    if (!(wasHalted && halted))
        postServerLine(line);
}

void IRCConnection::eventRPLCREATED(const QString& text)
{
    postServerLine(text);
}

void IRCConnection::eventRPLUNIQUEID(const IRCTokens& tokens)
{
    const QString id = tokens.at(3);
    setUniqueID(id);
    postMessage(tr("Your unique ID: %1").arg(id), QString(), QRMessage::Server, this, false);
}

// --- Message of the day and server map -------------------------------------------------------------------

void IRCConnection::eventMOTD(const QString& text)
{
    if (QuorPreferences::sharedPreferences()->showMOTD() || forceMOTD())
        postServerLine(text);
}

void IRCConnection::eventRPLENDOFMOTD()
{
    setForceMOTD(false);
}

void IRCConnection::eventMAP(const QString& text)
{
    postServerLine(text);
}

// --- Away state ------------------------------------------------------------------------------------------

void IRCConnection::setAwayOnEveryContext(bool away)
{
    const QString me = nickname();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        context->setAwayTo(away, me);
        center->postOnMainThread(IRCChannel::UsersDidChange, context.get(), {{QStringLiteral("Nicks"), QStringList{me}}});
    }
}

void IRCConnection::eventRPLNOWAWAY(const IRCTokens& tokens)
{
    setAway(true);
    setAwayStart(quint32(QDateTime::currentSecsSinceEpoch()));
    setAwayOnEveryContext(true);
    fireHaltingEvent(QStringLiteral("OnMeAway"), this,
                     [&] { return QStringList{tokens.size() == 4 ? tokens.at(3) : QString()}; });
    NotificationCenter::defaultCenter()->postOnMainThread(YourModeDidChange, this);
    if (!haltedMessage()) {
        postSheet({{QStringLiteral("Title"), tr("You are now in Away mode!")},
                   {QStringLiteral("Message"), QString()},
                   {QStringLiteral("Code"), 306}});
    }
}

void IRCConnection::eventRPLUNAWAY(const IRCTokens& tokens)
{
    const bool wasAway = isAway();
    setAway(false);
    setAwayOnEveryContext(false);
    const quint32 start = awayStart();
    fireHaltingEvent(QStringLiteral("OnMeBack"), this, [&] {
        return QStringList{QString::number(start), tokens.size() == 4 ? tokens.at(3) : QString()};
    });
    NotificationCenter::defaultCenter()->postOnMainThread(YourModeDidChange, this);
    if (haltedMessage())
        return;
    QString message;
    if (wasAway) {
        // A clock set back meanwhile gives no negative (or wrapped) time.
        const qint64 d = std::max<qint64>(0, QDateTime::currentSecsSinceEpoch() - qint64(start));
        message = tr("Leaving away status after %1 dd %2 hh %3 mm %4 ss")
                      .arg(QString::number(d / 86400), QString::number((d % 86400) / 3600),
                           QString::number((d % 3600) / 60), QString::number(d % 60));
    }
    postSheet({{QStringLiteral("Title"), tr("You are no longer in Away mode")},
               {QStringLiteral("Message"), message},
               {QStringLiteral("Code"), 305}});
}
