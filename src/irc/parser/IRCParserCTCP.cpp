// CTCP requests inside a PRIVMSG: actions routed to their context, the fixed answers of the
// client (within the connection's answer budget), sounds, and DCC (IRCParserCTCPDCC.cpp).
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

#include <QDateTime>

namespace {

const QChar CTCPDelimiter(0x01);

enum class Answer { ClientInfo, ErrMsg, Finger, Ping, Source, Time, UserInfo, Version };

// The requests the client answers, with the line shown for each, answered or ignored.
struct RequestRow {
    const char* command;
    Answer answer;
    const char* shown;
    const char* ignored;
};

constexpr RequestRow Requests[] = {
    {"CLIENTINFO", Answer::ClientInfo, QT_TRANSLATE_NOOP("IRCParser", "CTCP CLIENTINFO from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP CLIENTINFO from %1 ignored!")},
    {"ERRMSG", Answer::ErrMsg, QT_TRANSLATE_NOOP("IRCParser", "CTCP ERRMSG from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP ERRMSG from %1 ignored!")},
    {"FINGER", Answer::Finger, QT_TRANSLATE_NOOP("IRCParser", "CTCP FINGER from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP FINGER from %1 ignored!")},
    {"PING", Answer::Ping, QT_TRANSLATE_NOOP("IRCParser", "CTCP PING from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP PING from %1 ignored!")},
    {"SOURCE", Answer::Source, QT_TRANSLATE_NOOP("IRCParser", "CTCP SOURCE from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP SOURCE from %1 ignored!")},
    {"TIME", Answer::Time, QT_TRANSLATE_NOOP("IRCParser", "CTCP TIME from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP TIME from %1 ignored!")},
    {"USERINFO", Answer::UserInfo, QT_TRANSLATE_NOOP("IRCParser", "CTCP USERINFO from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP USERINFO from %1 ignored!")},
    {"VERSION", Answer::Version, QT_TRANSLATE_NOOP("IRCParser", "CTCP VERSION from %1"),
     QT_TRANSLATE_NOOP("IRCParser", "CTCP VERSION from %1 ignored!")},
};

const RequestRow* requestRow(const QString& command)
{
    for (const RequestRow& row : Requests) {
        if (command.compare(QLatin1String(row.command), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// A sound name from the network names a sound, never a file: no folder, no way up, nothing hidden.
bool isPlainSoundName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(u'\\')
        && !name.contains(QStringLiteral("..")) && !name.contains(QChar(u'\0'));
}

// Whether word is "ACTION" in any case: nearly every CTCP of a channel is one.
bool isActionWord(QStringView word)
{
    constexpr char16_t action[] = u"ACTION";
    if (word.size() != 6)
        return false;
    for (qsizetype i = 0; i < 6; ++i) {
        char16_t c = word[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != action[i])
            return false;
    }
    return true;
}

} // namespace

bool IRCParser::processCTCPCommands2(const QString& text, const QString& source, const QString& target)
{
    const QString nick = sourceNick(source);
    if (QuorPreferences::sharedPreferences()->floodProtection()
        && !m_connection->checkFloodForNick(nick, QRFloodTable::Ctcp, target, text))
        return true;
    if (!text.startsWith(CTCPDelimiter))
        return false;
    const qsizetype end = text.indexOf(CTCPDelimiter, 1);
    // Without its closing byte it is no request: the text is shown as it came. An action to a
    // context that encrypts is the exception: a server cuts a long line at its limit, closing
    // byte and all, and the encrypted text of such an action is read as an action (decrypted, or
    // shown with the line that says it could not be), never shown as a message of ciphertext.
    if (end < 0) {
        const QStringView body = QStringView(text).mid(1);
        const qsizetype space = body.indexOf(u' ');
        if (space < 0 || !isActionWord(body.left(space)) || !decryptsFor(source, target))
            return false;
        if (isIgnoredSource(source, QRIgnore::Ctcps))
            return true;
        processCTCPACTION(IRCTokens::part(text, body.mid(space + 1)), source, target);
        return true;
    }
    if (isIgnoredSource(source, QRIgnore::Ctcps))
        return true;
    // Every request framed in the message is handled in turn ("\x01VERSION\x01\x01TIME\x01" asks
    // two things), each within the answer budget; text after the last one is dropped.
    for (qsizetype start = 0, close = end; close > start;) {
        handleCTCPRequest(text, QStringView(text).mid(start + 1, close - start - 1), source, target);
        start = close + 1;
        if (start >= text.size() || text.at(start) != CTCPDelimiter)
            break;
        close = text.indexOf(CTCPDelimiter, start + 1);
    }
    return true;
}

void IRCParser::handleCTCPRequest(const QString& text, QStringView body, const QString& source, const QString& target)
{
    if (body.isEmpty())
        return;
    // The command is the first word; the arguments are the rest exactly as sent (a ":" in them
    // is text, not the start of a trailing parameter).
    const qsizetype space = body.indexOf(u' ');
    const QString command = IRCTokens::part(text, space < 0 ? body : body.left(space));
    const QString arguments = space < 0 ? QString() : IRCTokens::part(text, body.mid(space + 1));
    if (isActionWord(command)) {
        processCTCPACTION(arguments, source, target);
        return;
    }
    if (fireScriptEvent(QStringLiteral("OnCTCP"), m_connection,
                        [&] { return QStringList{source, target, command, arguments}; }))
        return;
    answerCTCPRequest(command, arguments, source);
}

bool IRCParser::decryptsFor(const QString& source, const QString& target) const
{
    // The key processCTCPACTION decrypts the action with: sent to us, that of the query of its
    // sender, or (no query open, or one opened for it) the key kept for the sender's nick; else
    // that of the channel or query it names.
    std::shared_ptr<QRCryptEngine> engine;
    if (isOwnNick(target)) {
        const QString nick = sourceNick(source);
        if (const IRCChannelPtr query = m_connection->queryWithName(nick))
            engine = query->cryptEngine();
        else
            engine = m_connection->rememberedCryptEngine(nick);
    } else if (const IRCChannelPtr context = m_connection->channelOrQueryWithName(target)) {
        engine = context->cryptEngine();
    }
    return engine && engine->canDecrypt();
}

void IRCParser::processCTCPACTION(QString text, const QString& source, const QString& target)
{
    const QString nick = sourceNick(source);
    IRCChannelPtr context;
    if (isOwnNick(target)) {
        context = m_connection->queryWithName(nick);
        if (!context && QuorPreferences::sharedPreferences()->autoOpenQueryWindow())
            context = m_connection->eventChannelJoin(source);
    } else {
        context = m_connection->channelOrQueryWithName(target);
    }
    QRContext* where = context ? static_cast<QRContext*>(context.get()) : m_connection;
    if (context) {
        context->increaseStatistic(QRContext::Statistic::RActionMessages);
        context->setStatistic(QRContext::Statistic::LastMessageType, QRMessage::Action);
        text = decryptText(text, context.get());
    } else if (isOwnNick(target)) {
        text = decryptPrivateText(text, nick, nullptr);
    }
    // A halt here is kept in the line's flag, which the context reads before it shows the action.
    fireScriptEvent(QStringLiteral("OnAction"), where, [&] { return QStringList{source, target, text}; });
    const int event = context && !context->isQuery() ? IRCActions::ChannelMessage : IRCActions::PrivateMessage;
    IRCEngineServices::showAndRunActions(event, m_connection, nick, target, sourceUserhost(source), text,
                                         context.get(), source, where, IRCActions::Action, false, [&] {
                                             if (context)
                                                 context->eventCTCPACTION(text, source);
                                             else
                                                 m_connection->eventCTCPACTION(text, source);
                                         });
}

void IRCParser::answerCTCPRequest(const QString& command, const QString& arguments, const QString& source)
{
    const QString nick = QuorExtension::nickPart(source);
    if (command.compare(QLatin1String("DCC"), Qt::CaseInsensitive) == 0) {
        processDCCRequest(arguments, source);
        return;
    }
    if (command.compare(QLatin1String("SOUND"), Qt::CaseInsensitive) == 0) {
        processCTCPSOUND(arguments, nick);
        return;
    }
    const RequestRow* row = requestRow(command);
    if (!row) {
        // Unknown requests get their error whatever the preference says.
        if (sendCTCPAnswer(nick, QStringLiteral("ERRMSG :") + command + QStringLiteral(" unsupported command")))
            showCTCPLine(tr("CTCP %1 unknown command from %2").arg(command, nick));
        return;
    }
    if (QuorPreferences::sharedPreferences()->ignoreCTCPRequests()) {
        showCTCPLine(tr(row->ignored).arg(nick));
        return;
    }
    QString answer;
    switch (row->answer) {
    case Answer::ClientInfo: answer = QStringLiteral("CLIENTINFO ") + m_connection->ctcpClientInfo(); break;
    case Answer::ErrMsg: answer = QStringLiteral("ERRMSG :No Error"); break;
    case Answer::Finger: {
        // Before the user has said anything the idle time runs from the start of this
        // connection, not from 1970.
        const double spoke = IRCConnection::lastOutgoingMessageTime();
        const qint64 since = spoke > 0 ? qint64(spoke) : m_connection->startTime().toSecsSinceEpoch();
        const qint64 idle = QDateTime::currentSecsSinceEpoch() - since;
        // A clock set back since the user last spoke: no idle time to tell.
        if (idle < 0)
            return;
        answer = QStringLiteral("FINGER ") + m_connection->ctcpFinger() + QStringLiteral(" :idle ")
            + QString::number(idle) + QStringLiteral(" second(s)");
        break;
    }
    case Answer::Ping: answer = QStringLiteral("PING ") + arguments; break;
    case Answer::Source: answer = QStringLiteral("SOURCE ") + m_connection->ctcpSource(); break;
    case Answer::Time: answer = QStringLiteral("TIME ") + IRCConnection::ctcpTime(); break;
    case Answer::UserInfo: answer = QStringLiteral("USERINFO ") + m_connection->ctcpUserInfo(); break;
    case Answer::Version: answer = QStringLiteral("VERSION ") + m_connection->ctcpVersion(); break;
    }
    if (sendCTCPAnswer(nick, answer))
        showCTCPLine(tr(row->shown).arg(nick));
}

void IRCParser::processCTCPSOUND(const QString& name, const QString& nick)
{
    const QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const bool ignoreSound = preferences->ignoreCTCPSound();
    if (preferences->ignoreCTCPRequests()) {
        if (ignoreSound)
            showCTCPLine(tr("CTCP SOUND from %1 ignored!").arg(nick));
        return;
    }
    if (ignoreSound)
        return;
    showCTCPLine(tr("CTCP SOUND from %1").arg(nick));
    // Anything but a plain name is refused as if there were no such sound.
    QRAppServices* services = quor();
    const bool played = isPlainSoundName(name) && services && services->playSystemSound(name);
    showCTCPLine(played ? tr("Play sound \"%1\"").arg(name) : tr("Sound \"%1\", not found").arg(name));
}

bool IRCParser::sendCTCPAnswer(const QString& nick, const QString& answer)
{
    // A request without a sender (a line with no prefix) has nobody to answer.
    if (nick.isEmpty() || !spendCTCPAnswer(nick))
        return false;
    m_connection->sendAnswer(QStringLiteral("NOTICE ") + nick + QStringLiteral(" :") + CTCPDelimiter + answer
                                 + CTCPDelimiter,
                             true);
    return true;
}

bool IRCParser::spendCTCPAnswer(const QString& nick)
{
    switch (m_ctcpAnswers.take(nick)) {
    case IRCCTCPAnswerBudget::Verdict::Answer:
        return true;
    case IRCCTCPAnswerBudget::Verdict::DropAndWarn:
        m_connection->postMessage(tr("Too many CTCP requests at once: the excess is not answered"), QString(),
                                  QRMessage::Client, m_connection, false);
        return false;
    case IRCCTCPAnswerBudget::Verdict::Drop:
        return false;
    }
    return false;
}

void IRCParser::showCTCPLine(const QString& text)
{
    m_connection->postMessage(text, QString(), QRMessage::CTCP, m_connection, false);
}
