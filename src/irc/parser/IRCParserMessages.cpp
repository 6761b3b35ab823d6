// Private and channel messages and notices. Every branch keeps the same order of phases: the
// ignore list and flood protection first (dropping costs nothing), then the context, decryption
// and the anti-spam words, then the script event (which may halt the line), the user's actions
// (which may consume it), and the display last.
#include "IRCParser.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCQuery.h"
#include "QRAppServices.h"
#include "QRCryptEngine.h"
#include "QRFloodTable.h"
#include "QRIgnore.h"
#include "QRMessage.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

namespace {

const QChar CTCPDelimiter(0x01);

const QuorPreferences* preferences()
{
    // The shared preferences are made once and kept for the whole run: asked once here, not
    // through their once-only set-up on every line.
    static const QuorPreferences* const shared = QuorPreferences::sharedPreferences();
    return shared;
}

// The text of a message: the trailing parameter, or nothing when the line has no parameter
// after the target (the target itself is never taken for the text).
QString messageText(const IRCTokens& tokens)
{
    return tokens.size() > 3 ? tokens.last() : QString();
}

// What follows the empty CTCP requests ("\1\1") a text begins with; null when it begins with none,
// or is nothing else (then it is one empty request, dropped as such).
QString withoutLeadingEmptyCTCP(const QString& text)
{
    qsizetype at = 0;
    while (at + 1 < text.size() && text[at] == CTCPDelimiter && text[at + 1] == CTCPDelimiter)
        at += 2;
    return at == 0 || at == text.size() ? QString() : text.mid(at);
}

// The same text read in place (a null text when there is none).
const QString& messageTextOf(const IRCTokens& tokens)
{
    static const QString none;
    return tokens.size() > 3 ? tokens.last() : none;
}

// Text that came out of a decryption: whoever encrypted it chose every byte, so nothing in it
// may end a line or a C string further on.
QString untrustedText(QString text)
{
    text.removeIf([](QChar c) { return c == u'\0'; });
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

void countMessage(IRCChannel& context, QRContext::Statistic counter, quint32 type)
{
    context.increaseStatistic(counter);
    context.setStatistic(QRContext::Statistic::LastMessageType, type);
}

// Evaluates the actions of an event now; they are performed later (a private message is
// evaluated on its text as received and performed on the text as shown).
IRCActions::ActionList evaluateActions(int event, IRCConnection* connection, const QString& from,
                                       const QString& channel, const QString& userhost, const QString& text)
{
    IRCActions* manager = IRCEngineServices::actions();
    return manager && manager->mayMatch(event)
               ? manager->evaluateActionsForEvent(event, connection, from, channel, userhost, text)
               : IRCActions::ActionList();
}

// Whether the matching actions may consume the message; false without any.
bool mayConsume(const IRCActions::ActionList& matching)
{
    const IRCActions* manager = IRCEngineServices::actions();
    return manager && !matching.isEmpty() && manager->mayConsume(matching);
}

bool performActions(const IRCActions::ActionList& matching, IRCConnection* connection, QRContext* channel,
                    const QString& nick, const QString& source, QRContext* context, const QString& text,
                    QRMessage::Type display)
{
    IRCActions* manager = IRCEngineServices::actions();
    return manager && !matching.isEmpty()
        && manager->performResponsesForActions(matching, connection, channel, nick, source, context, text, display);
}

} // namespace

// --- Shared steps ---------------------------------------------------------------------------

QString IRCParser::sourceNick(const QString& source)
{
    return IRCTokens::part(source, QuorExtension::nickPartView(source));
}

QString IRCParser::sourceUserhost(const QString& source)
{
    const std::optional<QStringView> part = QuorExtension::userhostPartView(source);
    return part ? IRCTokens::part(source, *part) : QString();
}

bool IRCParser::isIgnoredSource(const QString& source, int types) const
{
    const QRIgnoreManager* ignores = m_connection->ignoreManager();
    return ignores && ignores->isIgnoredNick(source, types) == 1;
}

bool IRCParser::isOwnNick(QStringView nick) const
{
    return !nick.isEmpty() && m_connection->isNickname(nick);
}

bool IRCParser::fireScriptEvent(const QString& type, QRContext* context, IRCEventParams params)
{
    if (IRCEngineServices::fireEvent(type, context, params))
        m_haltedMessage = true;
    return m_haltedMessage;
}

QString IRCParser::decryptText(const QString& text, QRContext* context)
{
    std::optional<QString> output = decryptedText(text, context);
    return output ? *std::move(output) : text;
}

std::optional<QString> IRCParser::decryptedText(const QString& text, QRContext* context)
{
    // Nearly every context has no engine: told without taking its lock.
    if (!context || !context->hasCryptEngine())
        return std::nullopt;
    return decryptedText(text, context->cryptEngine(), context);
}

QString IRCParser::decryptPrivateText(const QString& text, const QString& nick, QRContext* query)
{
    if (query)
        return decryptText(text, query);
    std::optional<QString> output = decryptedText(text, m_connection->rememberedCryptEngine(nick), m_connection);
    return output ? *std::move(output) : text;
}

std::optional<QString> IRCParser::decryptedText(const QString& text, const std::shared_ptr<QRCryptEngine>& engine,
                                                QRContext* context)
{
    if (!engine || !engine->canDecrypt())
        return std::nullopt;
    QString output;
    const int status = engine->decryptString(text, output);
    if (status > QRCryptEngine::StatusNotEncrypted) {
        m_connection->postMessage(
            tr("The following message appears to be encrypted, but the crypto engine failed to decode it: %1")
                .arg(engine->lastError()),
            QString(), QRMessage::Client, context, false);
    }
    if (output.isNull())
        return std::nullopt;
    return status == QRCryptEngine::StatusSuccess ? untrustedText(output) : output;
}

bool IRCParser::isSpam(const QString& source, const QString& text, bool notice)
{
    const QuorPreferences* prefs = preferences();
    if (!(notice ? prefs->antiSpamOnNotice() : prefs->antiSpamOnPrivmsg()))
        return false;
    const QString word = prefs->messageContainsSpamWord(text);
    if (word.isNull())
        return false;
    if (!prefs->silentAntiSpam()) {
        // These lines are shown as they stand, in every language.
        const QString format = notice ? QStringLiteral("Spam notice from %1: %2 (matching spamword \"%3\"")
                                      : QStringLiteral("Spam privmsg from %1: %2 (matching spamword \"%3\"");
        m_connection->postMessage(format.arg(source, text, word), QStringLiteral("[AntiSpam]"), QRMessage::Client,
                                  m_connection, false);
    }
    return true;
}

// --- PRIVMSG ----------------------------------------------------------------------------------

bool IRCParser::processPRIVMSG(const IRCTokens& tokens)
{
    const QString& source = tokens.prefix();
    const QString& target = tokens.at(2);
    const QString& received = messageTextOf(tokens);
    // An empty text is a plain (empty) message, never a CTCP request. (Read inline: startsWith is a
    // call, made for every message.)
    if (received.isEmpty() || received.front() != CTCPDelimiter) {
        processMessage(source, target, received);
        return true;
    }
    // Empty requests before the text carry nothing: what follows them is the message.
    const QString afterEmptyRequests = withoutLeadingEmptyCTCP(received);
    const QString& text = afterEmptyRequests.isNull() ? received : afterEmptyRequests;
    if (text.front() == CTCPDelimiter && processCTCPCommands2(text, source, target))
        return true;
    processMessage(source, target, text);
    return true;
}

void IRCParser::processMessage(const QString& source, const QString& target, const QString& text)
{
    if (QuorExtension::isChannelName(target))
        processChannelMessage(source, target, text);
    else
        processPrivateMessage(source, target, text);
}

void IRCParser::processChannelMessage(const QString& source, const QString& target, const QString& received)
{
    // Views into the source: a part of its own (a reference to the line's block, taken and given
    // back, each a locked instruction) is made only where one is kept or handed on.
    const QuorExtension::AddressPartViews parts = QuorExtension::nickAndUserhostPartViews(source);
    const auto part = [&source](std::optional<QStringView> view) {
        return view ? IRCTokens::part(source, *view) : QString();
    };
    if (isIgnoredSource(source, QRIgnore::Public))
        return;
    if (preferences()->floodProtection()
        && !m_connection->checkFloodForNick(part(parts.nick), QRFloodTable::Public, target, received))
        return;
    const IRCChannelPtr channel = m_connection->channelWithName(target);
    if (!channel)
        return;
    // The received text itself unless the channel's engine decrypted it: no copy of it is made.
    const std::optional<QString> decrypted = decryptedText(received, channel.get());
    const QString& text = decrypted ? *decrypted : received;
    countMessage(*channel, QRContext::Statistic::RPublicMessages, QRMessage::Standard);
    if (isSpam(source, text, false))
        return;
    const bool halted = fireScriptEvent(QStringLiteral("OnChannelMessage"), channel.get(), [&] {
        return QStringList{source, target, text};
    });
    // A halting handler hides the line, but the user's actions still run. Actions that neither
    // highlight nor hide it run once it is shown: what they answer shows below it.
    const IRCActions::ActionList matching =
        IRCEngineServices::mayRunActions(IRCActions::ChannelMessage)
            ? evaluateActions(IRCActions::ChannelMessage, m_connection, part(parts.nick), target,
                              part(parts.userhost), text)
            : IRCActions::ActionList();
    const bool shownFirst = !halted && !mayConsume(matching);
    if (shownFirst)
        channel->eventPRIVMSG(text, parts.nick, parts.userhost.value_or(QStringView()));
    const bool consumed =
        performActions(matching, m_connection, channel.get(), part(parts.nick), source, channel.get(), text,
                       IRCActions::Message);
    if (!halted && !shownFirst && !consumed)
        channel->eventPRIVMSG(text, parts.nick, parts.userhost.value_or(QStringView()));
}

void IRCParser::processPrivateMessage(const QString& source, const QString& target, QString text)
{
    const QString nick = QuorExtension::nickPart(source);
    // To us it is a private message; to any other target (a server mask, a list) a wall.
    const int type = isOwnNick(target) ? QRIgnore::Msgs : QRIgnore::Walls;
    if (isIgnoredSource(source, type))
        return;
    if (preferences()->floodProtection() && !m_connection->checkFloodForNick(nick, QRFloodTable::Msg, target, text))
        return;
    m_connection->setLastRecvNick(nick);
    IRCChannelPtr context = m_connection->queryWithName(nick);
    // An open query is a conversation the user chose: its messages are not screened for spam.
    if (!context && isSpam(source, text, false))
        return;
    const QString userhost = QuorExtension::userhostPart(source);
    // Scripts and action conditions see the text as it came (still encrypted, if it is).
    const bool halted = fireScriptEvent(QStringLiteral("OnPrivateMessage"), m_connection, [&] {
        return QStringList{source, text};
    });
    const IRCActions::ActionList matching =
        evaluateActions(IRCActions::PrivateMessage, m_connection, nick, target, userhost, text);
    if (halted)
        return;
    if (!context && preferences()->autoOpenQueryWindow())
        context = m_connection->eventChannelJoin(source);
    if (context) {
        text = decryptText(text, context.get());
        // Shown before actions that neither highlight nor hide it: what they answer shows below.
        const bool shownFirst = !mayConsume(matching);
        if (shownFirst)
            context->eventPRIVMSG(text, nick, userhost);
        if (!performActions(matching, m_connection, context.get(), nick, source, context.get(), text,
                            IRCActions::Message)
            && !shownFirst)
            context->eventPRIVMSG(text, nick, userhost);
        return;
    }
    // The key kept for the nick while its query is closed still reads what it sends.
    text = decryptPrivateText(text, nick, nullptr);
    if (performActions(matching, m_connection, nullptr, nick, source, m_connection, text,
                       IRCActions::PrivateWithoutQuery))
        return;
    if (QRAppServices* services = quor())
        services->playSoundForType(QStringLiteral("PrivateMessage"));
    m_connection->postMessage(text, nick, QRMessage::Private, m_connection, false);
}

// --- NOTICE -----------------------------------------------------------------------------------

bool IRCParser::processNOTICE(const IRCTokens& tokens)
{
    QString source = tokens.prefix();
    const QString& target = tokens.at(2);
    QString text = messageText(tokens);
    const QString nick = QuorExtension::nickPart(source);
    // A notice without a prefix comes from our server; so does one whose sender has a dot.
    bool serverNotice = nick.contains(u'.');
    if (nick.isEmpty()) {
        source = m_connection->ircServerName();
        serverNotice = true;
    }
    if (const std::optional<QString> rest = processCTCPReply(text, source, target)) {
        if (rest->isEmpty())
            return true;
        text = *rest;
    }
    if (isIgnoredSource(source, QRIgnore::Notices))
        return true;
    // Counted by the full source: a server's notices have no nick of their own.
    if (preferences()->floodProtection()
        && !m_connection->checkFloodForNick(source, QRFloodTable::Notice, target, text))
        return true;
    if (serverNotice)
        processServerNotice(source, text);
    else if (!QuorExtension::isChannelName(target))
        processPrivateNotice(source, text);
    else
        processChannelNotice(source, target, text);
    return true;
}

void IRCParser::processServerNotice(const QString& source, const QString& text)
{
    if (isSpam(source, text, true))
        return;
    const bool halted = fireScriptEvent(QStringLiteral("OnServerNotice"), m_connection, [&] {
        return QStringList{source, text};
    });
    IRCEngineServices::showAndRunActions(IRCActions::ServerNotice, m_connection, source, QString(), source, text,
                                         nullptr, source, m_connection, IRCActions::Notice, halted, [&] {
                                             m_connection->postMessage(text, source, QRMessage::Notice, m_connection,
                                                                       false);
                                         });
}

void IRCParser::processPrivateNotice(const QString& source, QString text)
{
    const QString nick = QuorExtension::nickPart(source);
    const IRCChannelPtr query = m_connection->queryWithName(nick);
    if (!query && isSpam(source, text, true))
        return;
    text = decryptPrivateText(text, nick, query.get());
    QRContext* context = query ? static_cast<QRContext*>(query.get()) : m_connection;
    const bool halted = fireScriptEvent(QStringLiteral("OnPrivateNotice"), m_connection, [&] {
        return QStringList{source, text};
    });
    IRCEngineServices::showAndRunActions(IRCActions::PrivateNotice, m_connection, nick, QString(),
                                         QuorExtension::userhostPart(source), text, nullptr, source, context,
                                         IRCActions::Notice, halted, [&] {
                                             m_connection->postMessage(text, nick, QRMessage::Notice, context, false);
                                         });
}

void IRCParser::processChannelNotice(const QString& source, const QString& target, QString text)
{
    const IRCChannelPtr channel = m_connection->channelWithName(target);
    if (!channel)
        return;
    text = decryptText(text, channel.get());
    countMessage(*channel, QRContext::Statistic::RChannelNotices, QRMessage::Notice);
    if (isSpam(source, text, true))
        return;
    const QString nick = QuorExtension::nickPart(source);
    const bool halted = fireScriptEvent(QStringLiteral("OnChannelNotice"), channel.get(), [&] {
        return QStringList{source, target, text};
    });
    IRCEngineServices::showAndRunActions(IRCActions::ChannelNotice, m_connection, nick, target,
                                         QuorExtension::userhostPart(source), text, channel.get(), source,
                                         channel.get(), IRCActions::Notice, halted, [&] {
                                             m_connection->postMessage(text, nick, QRMessage::Notice, channel.get(),
                                                                       false);
                                         });
}
