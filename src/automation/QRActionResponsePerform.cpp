// Running one response of a rule for one event (the reporting connection's thread). Each returns
// false when the response is not configured, its context is of the wrong kind or the user lacks
// the channel rights it needs; nothing is shown then.
#include "QRActionResponse.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRAction.h"
#include "QRActionServices.h"
#include "QRDataContainer.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QRUserParser.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "TextAttributes.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("QRActionResponse", text);
}

// The last-message type a highlighted line leaves on its channel or query.
constexpr quint32 HighlightLineType = 17;
// The local that carries the channel's name to the channel message's command line.
const QString ChannelTargetVariable = QStringLiteral("quor.actionchannel");

// The notification's text for a rule of event (null: the event has no notification).
QString notificationDescription(int actionEvent, const QRActionEvent& event)
{
    const QString where = event.sender ? event.sender->contextName() : QString();
    switch (actionEvent) {
    case QRAction::ChannelMessage:
    case QRAction::PrivateMessage:
    case QRAction::ChannelNotice:
    case QRAction::PrivateNotice: return QStringLiteral("%1: %2").arg(event.nick, event.message);
    case QRAction::Join: return tr("%1 has joined %2").arg(event.nick, where);
    case QRAction::Part: return tr("%1 has left %2").arg(event.nick, where);
    case QRAction::OperatorGiven: return tr("(%1) %2 has been opped").arg(where, event.nick);
    case QRAction::OperatorTaken: return tr("(%1) op status for %2 has been removed").arg(where, event.nick);
    case QRAction::NotifyOnLine: return tr("%1 is on").arg(event.nick);
    case QRAction::NotifyOffLine: return tr("%1 is off").arg(event.nick);
    case QRAction::ServerNotice: return QStringLiteral("[%1] %2").arg(event.nick, event.message);
    default: return QString();
    }
}

// The channel of the event when it is a channel (not a query), else null.
IRCChannel* eventChannel(const QRActionEvent& event)
{
    auto* channel = qobject_cast<IRCChannel*>(event.channel);
    return channel && !channel->isQuery() ? channel : nullptr;
}

IRCConnection* eventConnection(const QRActionEvent& event, const IRCChannel* channel)
{
    if (event.connection)
        return event.connection;
    return channel ? channel->connection() : nullptr;
}

// The user's own rights on a channel.
struct OwnRights {
    bool operatorRights = false; // channel operator (or owner, admin) or IRC operator
    bool halfOperator = false;
};

OwnRights ownRights(const IRCChannel& channel, const IRCConnection& connection)
{
    OwnRights rights;
    if (const std::optional<IRCUser> own = channel.userSnapshotWithName(connection.nickname())) {
        rights.operatorRights = own->chanOp() || own->ircOp() || own->chanOwner() || own->chanAdmin();
        rights.halfOperator = own->halfOp();
    }
    return rights;
}

// A response that needs services the program did not register says so in the system console.
QRActionServices* servicesFor(const QString& response)
{
    QRActionServices* services = QRActionServicesRegistry::get();
    if (!services)
        SysLog::log(QStringLiteral("The action response \"%1\" cannot run: no action services are available.")
                        .arg(response));
    return services;
}

// Runs script text of a response in context over the rule's variables (shared with the rule's
// other responses of this event); the interpreter prints its errors into the context.
void runScript(const QString& text, QRContext* context, QRDataContainer& variables)
{
    // The store outlives the frame: the frame only borrows it.
    QRDataContainerPtr borrowed(std::shared_ptr<void>(), &variables);
    QRUserParser::sharedUserParser()->parseCommandBufferWithLocals(text, context, std::move(borrowed));
}

// Runs "command nick text" (PRIVMSG or NOTICE, the user's own nick and text, which may use the
// rule's variables) on the event's connection once it is registered; false when nick or text is
// empty or there is no such connection.
bool sendToNick(const QString& command, const QString& nick, const QString& text, const QRActionEvent& event,
                QRDataContainer& variables)
{
    IRCConnection* connection = event.connection;
    if (nick.isEmpty() || text.isEmpty() || !connection || !connection->isRegistered())
        return false;
    runScript(QStringLiteral("%1 %2 %3").arg(command, nick, text), connection, variables);
    return true;
}

// Sends the MODE change to the sender on the event's channel when the user is an operator there
// and the sender is a member.
bool giveModeToSender(const QRActionEvent& event, const QString& modes)
{
    IRCChannel* channel = eventChannel(event);
    IRCConnection* connection = eventConnection(event, channel);
    if (!channel || !connection || !channel->hasUser(event.nick))
        return false;
    if (!ownRights(*channel, *connection).operatorRights)
        return false;
    connection->sendMODE(channel->contextName(), modes, event.nick);
    return true;
}

} // namespace

bool QRActionResponse::performHighlight(const QRActionEvent& event) const
{
    if (!m_color.isValid())
        return false;
    QVariantMap attributes{{QRHighlightMessageAction, QVariant::fromValue(m_color)},
                           {QRHighlightMessageActionMarkAsUnRead, QStringLiteral("")}};
    if (m_style == BoldStyle)
        attributes.insert(TextAttributes::Font,
                          QVariant::fromValue(QuorPreferences::sharedPreferences()->channelViewBoldFont()));
    else if (m_style == UnderlineStyle)
        attributes.insert(TextAttributes::UnderlineStyle, 1);
    std::shared_ptr<const QRMessage> message = QRMessage::make(event.message, event.nick, event.displayType, attributes);
    if (!message)
        return true;
    if (QRContext* context = event.sender; context && context->isChannelOrQuery()) {
        if (context->statistic(QRContext::Statistic::UnreadMessages) > 998) {
            context->setStatistic(QRContext::Statistic::UnreadMessages, 0);
            context->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
        }
        context->increaseStatistic(QRContext::Statistic::UnreadMessages);
        context->increaseStatistic(QRContext::Statistic::RPublicMessages);
        context->increaseStatistic(QRContext::Statistic::HighlightMessages);
        context->increaseStatistic(QRContext::Statistic::UnreadHighlights);
        context->setStatistic(QRContext::Statistic::LastMessageType, HighlightLineType);
    }
    NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, event.sender, {}, false,
                                                          std::move(message));
    return true;
}

bool QRActionResponse::performSendChannelMessage(const QRActionEvent& event, QRDataContainer& variables) const
{
    IRCChannel* channel = eventChannel(event);
    if (m_channelMessage.isEmpty() || !channel)
        return false;
    // The channel's name comes from the server: it reaches the command as a variable's value,
    // never as script text, so characters the interpreter treats as code stay plain text.
    variables.addVariable(ChannelTargetVariable, channel->contextName());
    runScript(QStringLiteral("PRIVMSG %%1 %2").arg(ChannelTargetVariable, m_channelMessage), channel, variables);
    variables.removeVariable(ChannelTargetVariable);
    return true;
}

bool QRActionResponse::performSendPrivateMessage(const QRActionEvent& event, QRDataContainer& variables) const
{
    return sendToNick(QStringLiteral("PRIVMSG"), m_privateNick, m_privateMessage, event, variables);
}

bool QRActionResponse::performSendNotice(const QRActionEvent& event, QRDataContainer& variables) const
{
    return sendToNick(QStringLiteral("NOTICE"), m_noticeNick, m_notice, event, variables);
}

bool QRActionResponse::performGiveOp(const QRActionEvent& event) const
{
    return m_giveOp && giveModeToSender(event, QStringLiteral("+o"));
}

bool QRActionResponse::performDeOp(const QRActionEvent& event) const
{
    return m_deOp && giveModeToSender(event, QStringLiteral("-o"));
}

bool QRActionResponse::performGiveVoice(const QRActionEvent& event) const
{
    return m_giveVoice && giveModeToSender(event, QStringLiteral("+v"));
}

bool QRActionResponse::performKick(const QRActionEvent& event) const
{
    IRCChannel* channel = eventChannel(event);
    IRCConnection* connection = eventConnection(event, channel);
    if (!m_kick || !channel || !connection)
        return false;
    const std::optional<IRCUser> sender = channel->userSnapshotWithName(event.nick);
    if (!sender)
        return false;
    const OwnRights rights = ownRights(*channel, *connection);
    // A half-operator may kick only those who are neither operator nor half-operator.
    const bool senderIsOperator = sender->chanOp() || sender->halfOp() || sender->chanOwner() || sender->chanAdmin();
    if (!rights.operatorRights && !(rights.halfOperator && !senderIsOperator))
        return false;
    connection->sendKICK(channel->contextName(), event.nick, m_kickReason);
    return true;
}

bool QRActionResponse::performBan(const QRActionEvent& event) const
{
    IRCChannel* channel = eventChannel(event);
    IRCConnection* connection = eventConnection(event, channel);
    if (m_banMask < 0 || !channel || !connection || event.address.isEmpty())
        return false;
    // The sender need not be on the channel any more.
    const OwnRights rights = ownRights(*channel, *connection);
    if (!rights.operatorRights && !rights.halfOperator)
        return false;
    connection->sendMODE(channel->contextName(), QStringLiteral("+b"),
                         QuorExtension::addressUsingMask(event.address, m_banMask));
    return true;
}

bool QRActionResponse::performPlaySound() const
{
    if (m_soundPath.isEmpty())
        return false;
    QRActionServices* services = servicesFor(QStringLiteral("play a sound"));
    return services && services->playSound(QFileInfo(m_soundPath).completeBaseName());
}

bool QRActionResponse::performExecuteScript(const QRActionEvent& event, QRDataContainer& variables) const
{
    if (m_scriptCode.isEmpty())
        return false;
    runScript(m_scriptCode, event.sender, variables);
    return true;
}

bool QRActionResponse::performBounceDockIcon() const
{
    if (!m_bounce)
        return false;
    QRActionServices* services = servicesFor(QStringLiteral("request attention"));
    if (services)
        services->requestAttention(m_bounceType);
    return services != nullptr;
}

bool QRActionResponse::performNotify(const QRActionEvent& event) const
{
    if (!m_notify || !m_action)
        return false;
    const QString description = notificationDescription(m_action->actionEvent(), event);
    if (description.isNull())
        return false;
    const QVariantMap userInfo{
        {NotificationTitleKey, tr("Action: %1").arg(m_action->actionDescription())},
        {NotificationDescriptionKey, description},
        {NotificationStickyKey, m_stickyNotify},
    };
    // Delivered at once on this thread: the notification observers run here.
    NotificationCenter::defaultCenter()->post(NotificationName, nullptr, userInfo);
    return true;
}

bool QRActionResponse::performSpeakString() const
{
    if (m_voice.isEmpty() || m_speakString.isEmpty())
        return false;
    QRActionServices* services = servicesFor(QStringLiteral("speak"));
    if (services)
        services->speak(m_speakString, m_voice == tr("Default") ? QString() : m_voice);
    return services != nullptr;
}

bool QRActionResponse::performUserScript() const
{
    if (m_userScriptPath.isEmpty())
        return false;
    const QString path = QFileInfo(Paths::expandTilde(m_userScriptPath)).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        return false;
    QRActionServices* services = servicesFor(QStringLiteral("run a user script"));
    if (services)
        services->runUserScript(path);
    return services != nullptr;
}
