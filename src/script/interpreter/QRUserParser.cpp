// The interpreter's instance, its stores, its entry points and its display line.
#include "QRUserParser.h"
#include "QRScriptDCCServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRCommand.h"
#include "QRMessage.h"
#include "QRAliasManager.h"
#include "QRCommandGroups.h"
#include "QRFunctionGroups.h"

QRUserParser* QRUserParser::sharedUserParser()
{
    static QRUserParser* const shared = new QRUserParser; // lives for the whole run
    return shared;
}

void QRUserParser::registerWithEngine()
{
    IRCEngineServices::setScriptEvents(sharedUserParser());
}

QRUserParser::QRUserParser()
    : m_globals(std::make_shared<QRDataContainer>())
{
    setAliasLookup(QRAliasManager::sharedAliasManager()); // the one alias list, made with the interpreter
    QRCommandGroups::registerAll(m_commands);
    m_commands.checkRegistrations();
    QRFunctionGroups::registerAll(m_functions);
}

QRUserParser::~QRUserParser() = default;

// --- Stores ------------------------------------------------------------------------------------

QRDataContainerPtr QRUserParser::connectionDataContainer(IRCConnection* connection)
{
    if (!connection)
        return nullptr;
    const int id = connection->contextID();
    QMutexLocker lock(&m_connectionStoresMutex);
    auto it = m_connectionStores.constFind(id);
    if (it != m_connectionStores.constEnd())
        return *it;
    auto store = std::make_shared<QRDataContainer>();
    m_connectionStores.insert(id, store);
    // The connection's variables go with it; ids are never reused, so a late lookup finds nothing.
    QObject::connect(connection, &QObject::destroyed, connection, [this, id] {
        QMutexLocker relock(&m_connectionStoresMutex);
        m_connectionStores.remove(id);
    }, Qt::DirectConnection);
    return store;
}

IRCConnection* QRUserParser::connectionForContext(QRContext* context)
{
    if (!context)
        return nullptr;
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        return channel->connection();
    return qobject_cast<IRCConnection*>(context);
}

// --- Entry points ------------------------------------------------------------------------------

bool QRUserParser::parseUserCommand(const QString& line, QRContext* context)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    auto trimmed = [](QChar c) { return c == u' ' || c == u'\n' || c == u'\\'; };
    while (start < end && trimmed(line.at(start)))
        ++start;
    while (end > start && trimmed(line.at(end - 1)))
        --end;
    if (start >= end || line.at(start) != u'/')
        return sendPlainText(line, context);
    QRCommand frame(line.mid(start + 1, end - start - 1), nullptr, context);
    frame.setTypedByUser();
    if (!parseCommand(frame) && frame.hasError()) {
        printError(frame);
        return false;
    }
    return true;
}

bool QRUserParser::sendPlainText(const QString& line, QRContext* context)
{
    auto* channel = qobject_cast<IRCChannel*>(context);
    if (!channel) {
        // A DCC chat takes the line on its own thread; the console and raw windows send nothing.
        QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
        if (dcc && dcc->isChat(context) && !line.isEmpty() && !dcc->sendChatMessage(context, line))
            displayLine(QStringLiteral("The chat is not connected: the line was not sent"), {}, context);
        return true;
    }
    IRCConnection* connection = channel->connection();
    if (connection && connection->isRegistered()) {
        connection->sendPRIVMSG(channel->contextName(), line);
    } else if (connection) {
        connection->postMessage(QStringLiteral("You are not on an IRC Server!"), QString(), QRMessage::Client, context);
    } else {
        displayLine(QStringLiteral("You are not on an IRC Server!"), {}, context);
    }
    return true;
}

bool QRUserParser::parseCommandBuffer(const QString& text, QRContext* context, const QStringList& params)
{
    QRCommand frame(text, nullptr, context);
    if (!params.isEmpty())
        frame.setParamsList(params);
    if (!parseCommand(frame) && frame.hasError()) {
        printError(frame);
        return false;
    }
    return true;
}

bool QRUserParser::parseCommandBufferWithLocals(const QString& text, QRContext* context, QRDataContainerPtr locals)
{
    QRCommand frame(text, nullptr, context);
    if (locals)
        frame.shareDataContainer(std::move(locals));
    if (!parseCommand(frame) && frame.hasError()) {
        printError(frame);
        return false;
    }
    return true;
}

// --- Display -----------------------------------------------------------------------------------

void QRUserParser::displayLine(const QString& text, const QVariantMap& attributes, QRContext* context)
{
    if (text.isEmpty())
        return;
    std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), QRMessage::Client, attributes);
    if (!message)
        return;
    // Queued, never waited for: a script on a connection thread must not wait for the main thread,
    // and the record is shared, so nobody has to wait to release it. Order is kept per thread.
    NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, context, {}, false,
                                                          std::move(message));
}
