/*
 * Carries out the commands of scripts and outside programs by handing them to the script parser,
 * the connections, the DCC chats and the crypt engines. A command that acts somewhere passes its
 * target through resolveContext, and the sending commands then choose by the exact class of that
 * context how the text goes out. Nothing is kept between calls here: global variables live in the
 * parser's data container, and the front window and URL opening come from a QRScriptModelServices
 * object that may be absent.
 */
#include "QRScriptCommands.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRContext.h"
#include "QRCryptManager.h"
#include "QRDataContainer.h"
#include "QRMessage.h"
#include "QRScriptDCCServices.h"
#include "QRScriptObjectModel.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "WildcardMatch.h"

namespace {

// Compares the exact class name, so an object of a derived class does not match its base's name. A
// null context matches nothing, which lets callers test before they check for null.
bool isClass(const QRContext* context, const char* name)
{
    return context && qstrcmp(context->metaObject()->className(), name) == 0;
}

// The class name alone is not enough: the DCC services must also know the context as a chat. A
// true result means shared() is not null, so callers use it without testing again.
bool isDCCChat(QRContext* context)
{
    const QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    return isClass(context, "QRDCCChat") && dcc && dcc->isChat(context);
}

} // namespace

namespace QRScriptCommands {

QRContext* resolveContext(QRContext* target)
{
    if (target)
        return target;
    if (QRScriptModelServices* services = QRScriptModelServices::shared()) {
        if (QRContext* front = services->frontContext())
            return front;
    }
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    // The caller gets a plain pointer and no share in the channel, so it must not be kept beyond
    // the command.
    if (IRCChannelPtr channel = registry->currentChannel())
        return channel.get();
    return registry->currentConnection();
}

QString escapedURLText(const QString& text)
{
    // The characters of RFC 3986 (reserved and unreserved) and "%" stay; everything else is escaped.
    static const QByteArray kept = QByteArrayLiteral("!#$%&'()*+,-./:;=?@[]_~");
    // Works on the UTF-8 bytes, not the characters, so one letter may give several escapes: "é"
    // becomes "%C3%A9" and a space "%20". Since "%" is kept, text that is already escaped is not
    // escaped twice.
    QString out;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(char(c)))
            out += QChar(c);
        else
            out += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

void getURL(const QString& text)
{
    openURL(escapedURLText(text));
}

void openURL(const QString& text)
{
    // Without services the request is dropped silently.
    if (QRScriptModelServices* services = QRScriptModelServices::shared())
        services->openURL(text);
}

QString doScript(const QString& line, QRContext* target)
{
    if (line.isEmpty())
        return {};
    QString text = line;
    if (text.startsWith(u'/'))
        text.remove(0, 1);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    QRCommand frame(text, nullptr, resolveContext(target));
    // The return buffer is read whether or not the line parsed, so a failed line may still hand
    // back what the frame holds.
    if (!parser->parseCommand(frame) && frame.hasError())
        parser->printError(frame);
    return frame.returnBuffer();
}

bool echo(const QString& text, QRContext* target, const QString& typeCode, const QString& from)
{
    QRMessage::Type type = QRMessage::Client;
    if (typeCode == QLatin1String("msgA"))
        type = QRMessage::Action;
    else if (typeCode == QLatin1String("msgC"))
        type = QRMessage::Standard;
    else if (typeCode == QLatin1String("msgN"))
        type = QRMessage::Notice;
    else if (typeCode == QLatin1String("msgP"))
        type = QRMessage::Private;
    else if (typeCode == QLatin1String("msgS"))
        type = QRMessage::Server;
    NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, resolveContext(target), {}, true,
                                                          QRMessage::make(text, from, type));
    // True even when resolveContext found no context, so the result does not tell whether the line
    // was shown.
    return true;
}

QString extractNick(const QString& address) { return address.isEmpty() ? address : QuorExtension::nickPart(address); }
QString extractUser(const QString& address) { return address.isEmpty() ? address : QuorExtension::userPart(address); }
QString extractHost(const QString& address) { return address.isEmpty() ? address : QuorExtension::hostPart(address); }

QString getGlobal(const QString& name)
{
    return QRUserParser::sharedUserParser()->globalDataContainer()->variableWithName(name).value_or(QString());
}

std::optional<QString> setGlobal(const QString& name, const QVariant& to)
{
    // Numeric names are the positional parameters of the script language: leading digits that
    // read as a number other than 0, or exactly "0".
    qsizetype digits = 0;
    while (digits < name.size() && name.at(digits).isDigit())
        ++digits;
    // "12ab" has the leading digits "12" and is refused; "abc" has none, which read as 0, and is
    // accepted, as is "0x".
    if (name.isEmpty() || name == QLatin1String("0") || name.left(digits).toLongLong() != 0)
        return std::nullopt;
    const QString value = to.toString();
    QRUserParser::sharedUserParser()->globalDataContainer()->addVariable(name, value);
    return value;
}

int match(const QString& text, const QString& pattern)
{
    if (text.isEmpty())
        return 0;
    // An empty text has already returned 0, even for the pattern "*". The score is lowered by one
    // but kept at 1 or more, so that a match is never reported as 0: 5 gives 4, while 2 and 1 both
    // give 1.
    const int score = wildcardMatchCaseInsensitive(pattern.toUtf8(), text.toUtf8());
    return score == 0 ? 0 : qMax(1, score - 1);
}

int send(const QString& text, QRContext* target)
{
    if (text.isEmpty())
        return 0;
    QRContext* context = resolveContext(target);
    if (!context)
        return 0;
    // The cast relies on the exact class test before it.
    if (isClass(context, "IRCConnection"))
        return static_cast<IRCConnection*>(context)->sendCommand(text) ? 1 : 0;
    if (isClass(context, "IRCChannel") || isClass(context, "IRCQuery")) {
        IRCConnection* connection = QRUserParser::connectionForContext(context);
        return connection && connection->sendPRIVMSG(context->contextName(), text) == SendResult::Sent ? 1 : 0;
    }
    if (isDCCChat(context))
        return QRScriptDCCServices::shared()->sendChatMessage(context, text) ? 1 : 0;
    return 0;
}

int sendMe(const QString& text, QRContext* target)
{
    if (text.isEmpty())
        return 0;
    QRContext* context = resolveContext(target);
    // No null check is needed here: isClass and isDCCChat both answer false for a null context,
    // which ends in 0.
    if (isClass(context, "IRCChannel") || isClass(context, "IRCQuery")) {
        IRCConnection* connection = QRUserParser::connectionForContext(context);
        return connection && connection->sendCTCPACTION(text, context->contextName()) == SendResult::Sent ? 1 : 0;
    }
    // sendCTCPACTION takes the bare text, but a chat line needs its ACTION frame made here. The
    // octal escape ends after three digits; a hex escape would swallow the "A" and "C" that follow
    // as digits.
    if (isDCCChat(context))
        return QRScriptDCCServices::shared()->sendChatMessage(context, QStringLiteral("\001ACTION %1\001").arg(text)) ? 1 : 0;
    return 0;
}

std::optional<QString> crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt,
                             QString* error)
{
    auto refuse = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString engineName;
    if (engineType == QLatin1String("cyMY"))
        engineName = QStringLiteral("MIRCryption");
    else if (engineType == QLatin1String("cyA1"))
        engineName = QStringLiteral("AES 128bits");
    else if (engineType == QLatin1String("cyA2"))
        engineName = QStringLiteral("AES 192bits");
    else if (engineType == QLatin1String("cyA3"))
        engineName = QStringLiteral("AES 256bits");
    else
        return refuse(QStringLiteral("Unknown engine type \"%1\"").arg(engineType));
    if (key.isEmpty())
        return refuse(QStringLiteral("A key is needed"));
    // Comes after the checks of type and key, so an empty text with a wrong type or no key is
    // still an error.
    if (text.isEmpty())
        return text;
    // The key goes into one of two places by direction and the other stays empty, so the engine is
    // made for one direction only.
    const std::shared_ptr<QRCryptEngine> engine = QRCryptManager::sharedCryptManager().newCryptEngineWithName(
        engineName, encrypt ? key : QString(), encrypt ? QString() : key);
    if (!engine)
        return refuse(QStringLiteral("No engine \"%1\"").arg(engineName));
    QString output;
    // The status alone does not decide: an empty output is refused too, which is right because an
    // empty text has already returned above.
    const int status = encrypt ? engine->encryptString(text, output) : engine->decryptString(text, output);
    // A text that is not encrypted "decrypts" to itself: that is no decryption either.
    if (status != QRCryptEngine::StatusSuccess || output.isEmpty() || (!encrypt && output == text && !text.isEmpty()))
        return refuse(engine->lastError().isEmpty() ? QStringLiteral("The engine could not %1 the text")
                                                          .arg(encrypt ? QStringLiteral("encrypt") : QStringLiteral("decrypt"))
                                                    : engine->lastError());
    return output;
}

} // namespace QRScriptCommands
