#include "ServiceCommands.h"

#include "CommandSupport.h"
#include "IRCChannel.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRContext.h"
#include "QRCryptManager.h"
#include "QRDNSLookup.h"
#include "QRScriptDCCServices.h"
#include "QRUserParser.h"

#include <QFileInfo>
#include <QPointer>

using namespace CommandSupport;

namespace {

// The lines of a finished lookup, in the order they are shown.
QStringList lookupLines(QRDNSLookup* lookup)
{
    if (!lookup->hasResult())
        return {QStringLiteral("DNS Lookup error!!")};
    const QVariantMap result = lookup->lookupDictionary();
    QStringList lines{QStringLiteral("DNS Lookup result for query \"%1\"").arg(lookup->hostName()),
                      QStringLiteral("Hostname: \"%1\"").arg(result.value(QStringLiteral("HostName")).toString()),
                      QStringLiteral("IP Address: \"%1\"").arg(result.value(QStringLiteral("Address")).toString())};
    const QStringList aliases = result.value(QStringLiteral("Aliases")).toStringList();
    for (qsizetype i = 0; i < aliases.size(); ++i)
        lines << QStringLiteral("Hostname %1: \"%2\"").arg(i + 1).arg(aliases.at(i));
    const QStringList addresses = result.value(QStringLiteral("Addresses")).toStringList();
    for (qsizetype i = 0; i < addresses.size(); ++i)
        lines << QStringLiteral("IP Address %1: \"%2\"").arg(i + 1).arg(addresses.at(i));
    return lines;
}

bool cmdDns(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("host"));
    QString host;
    if (!parser.parseCmdFinalPart(frame, host))
        return false;
    host = host.trimmed();
    if (host.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Hostname missing"));
    // The lookup deletes itself once it has shown its answer; the answer goes to the context the
    // command ran in while it still exists, else to the default display.
    auto* lookup = new QRDNSLookup(host, 0, [](QRDNSLookup* done) {
        auto* context = qobject_cast<QRContext*>(done->context());
        for (const QString& line : lookupLines(done))
            QRUserParser::sharedUserParser()->displayLine(line, {}, context);
        done->deleteLater();
    }, frame.context());
    lookup->resolve();
    return frame.leaveContext();
}

// The engine named by name, compared without regard to case, and also when its blanks are left
// out ("aes128bits" for "AES 128bits"): the name is one word of a command line.
QString engineNamed(const QString& name)
{
    const QString wanted = QString(name).remove(u' ');
    for (const QString& engine : QRCryptManager::availableEngines()) {
        if (engine.compare(name, Qt::CaseInsensitive) == 0 || QString(engine).remove(u' ').compare(wanted, Qt::CaseInsensitive) == 0)
            return engine;
    }
    return {};
}

// The lock disc and the windows that show whether a context encrypts read it again, as after the
// channel sheet.
void announceCryptChange(QRContext* context)
{
    NotificationCenter::defaultCenter()->postOnMainThread(IRCChannel::ChannelModeDidChange, context, {}, false);
}

bool cmdCrypto(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("crypto"));
    QStringList tokens;
    if (!readTokens(parser, frame, tokens))
        return false;
    QRContext* context = frame.context();
    const QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!channelOrQueryContext(context) && !(context && dcc && dcc->isChat(context)))
        return warnAndLeave(frame, QStringLiteral("This is not a channel, query or DCC Chat"));
    if (!tokens.isEmpty() && tokens.first().compare(QLatin1String("clear"), Qt::CaseInsensitive) == 0) {
        context->setCryptEngine(nullptr);
        announceCryptChange(context);
        return frame.leaveContext();
    }
    QString engine = engineNamed(tokens.value(0));
    qsizetype keyAt = 1;
    if (engine.isEmpty() && tokens.size() > 1) {
        // "AES 128bits" typed with its blank.
        engine = engineNamed(tokens.value(0) + u' ' + tokens.value(1));
        keyAt = 2;
    }
    if (engine.isEmpty())
        return warnAndLeave(frame, QStringLiteral("Invalid crypt engine name"));
    const QString encodingKey = tokens.value(keyAt);
    const QString decodingKey = tokens.mid(keyAt + 1).join(u' ');
    // An engine without a key would let every line go out in the clear while the window says
    // it is encrypted.
    if (encodingKey.isEmpty())
        return warnAndLeave(frame, QStringLiteral("An encryption key is needed"));
    const std::shared_ptr<QRCryptEngine> made =
        QRCryptManager::sharedCryptManager().newCryptEngineWithName(engine, encodingKey, decodingKey);
    if (!made || !made->canEncrypt())
        return warnAndLeave(frame, made && !made->lastError().isEmpty() ? made->lastError()
                                                                       : QStringLiteral("Invalid crypt engine name"));
    // A key the cipher cannot take whole is refused, never cut to fit.
    if (!made->keyError().isEmpty())
        return warnAndLeave(frame, made->keyError());
    context->setCryptEngine(made);
    announceCryptChange(context);
    return frame.leaveContext();
}

bool cmdSFAdd(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("sharedfile.add"));
    QStringList tokens;
    if (!readTokens(parser, frame, tokens))
        return false;
    const QString file = tokens.value(0);
    const QString mask = tokens.size() > 1 ? tokens.at(1) : QStringLiteral("*!*@*");
    if (file.isEmpty())
        return warnAndLeave(frame, QStringLiteral("No filename specified"));
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return warnAndLeave(frame, QStringLiteral("The file '%1' is not readable").arg(file));
    double timeout = 0;
    if (frame.hasSwitch(QStringLiteral("T"))) {
        bool ok = false;
        const int seconds = frame.switchWithName(QStringLiteral("T")).value_or(QString()).toInt(&ok);
        if (ok)
            timeout = seconds;
        else
            frame.warning(QStringLiteral("Invalid timeout, ignoring"));
    }
    QString name = info.fileName();
    if (frame.hasSwitch(QStringLiteral("N"))) {
        const QString given = frame.switchWithName(QStringLiteral("N")).value_or(QString());
        if (given.isEmpty())
            frame.warning(QStringLiteral("Invalid visible name: using default"));
        else
            name = given;
    }
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    if (!dcc || !dcc->shareFile(name, info.absoluteFilePath(), quint64(info.size()), mask, timeout))
        return warnAndLeave(frame, QStringLiteral("failed to add the sharedfile..."));
    return frame.leaveContext();
}

} // namespace

namespace ServiceCommands {

void registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdDns"), cmdDns);
    table.registerHandler(QStringLiteral("cmdCrypto"), cmdCrypto);
    table.registerHandler(QStringLiteral("cmdSFAdd"), cmdSFAdd);
}

} // namespace ServiceCommands
