// Statements held until their connection's welcome, run in order once it comes, or refused.
#include "QRHeldCommands.h"

#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"

#include <QMutexLocker>

namespace {

// The statement from start to the frame's cursor, without the blanks and ";" that end it.
QString statementText(const QRCommand& frame, qsizetype start)
{
    QStringView text = QStringView(frame.commandBuffer()).sliced(start, frame.parserPtr() - start);
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u';'))
        text.chop(1);
    return text.toString();
}

QRContext* contextOf(const QString& contextID, IRCConnection* connection)
{
    // The connection's own window needs no look-up (and makes no registry where none is).
    if (contextID == connection->stringContextID())
        return connection;
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    QRContext* context = registry ? registry->contextWithID(contextID) : nullptr;
    return context ? context : connection;
}

} // namespace

QRHeldCommands* QRHeldCommands::shared()
{
    static QRHeldCommands* const held = [] {
        auto* made = new QRHeldCommands; // lives for the whole run
        IRCEngineServices::setHeldCommands(made);
        return made;
    }();
    return held;
}

QString QRHeldCommands::heldLine(const QString& statement)
{
    return QStringLiteral("Not registered with the server yet: \"/%1\" will be carried out as soon as the server "
                          "welcomes the connection.")
        .arg(statement);
}

QString QRHeldCommands::refusedLine(const QString& statement, const QString& reason)
{
    return QStringLiteral("\"/%1\" was not carried out: the connection ended before the server welcomed it (%2).")
        .arg(statement, reason);
}

std::optional<bool> QRHeldCommands::hold(QRUserParser& parser, QRCommand& frame, IRCConnection* connection,
                                         bool argumentsRead)
{
    const qsizetype start = frame.statementStart();
    QRContext* context = frame.context();
    if (!connection || !context || start < 0 || start > frame.parserPtr())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    // Decided under the lock the welcome and the end of the attempt take too: a statement held
    // here is run or refused with the others, never left behind.
    const bool behindOthers = m_waiting.contains(connection) && !connection->onConnectionThread();
    if (!behindOthers && !connection->isRegistering())
        return std::nullopt;
    if (!argumentsRead && !parser.skipNormalCommand(frame))
        return false;
    const QString statement = statementText(frame, start);
    m_waiting[connection].push_back(
        {statement, context->stringContextID(), frame.paramsList(), frame.hasParams(), frame.dataContainer(),
         frame.typedByUser()});
    lock.unlock();
    parser.displayLine(heldLine(statement), {}, context);
    return frame.leaveContext();
}

void QRHeldCommands::runHeldCommands(IRCConnection* connection)
{
    for (;;) {
        Held next;
        {
            QMutexLocker lock(&m_mutex);
            const auto found = m_waiting.find(connection);
            if (found == m_waiting.end())
                return;
            // The connection stays listed while its last statement runs: one given meanwhile on
            // another thread waits behind it.
            if (found->empty()) {
                m_waiting.erase(found);
                return;
            }
            next = std::move(found->front());
            found->pop_front();
        }
        run(next, connection);
    }
}

void QRHeldCommands::run(const Held& held, IRCConnection* connection)
{
    QRCommand frame(held.statement, nullptr, contextOf(held.contextID, connection));
    if (held.hasParams)
        frame.setParamsList(held.params);
    if (held.locals)
        frame.shareDataContainer(held.locals);
    if (held.typedByUser)
        frame.setTypedByUser();
    QRUserParser* parser = QRUserParser::sharedUserParser();
    if (!parser->parseCommand(frame) && frame.hasError())
        parser->printError(frame);
}

void QRHeldCommands::refuseHeldCommands(IRCConnection* connection, const QString& reason)
{
    std::deque<Held> refused;
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_waiting.find(connection);
        if (found == m_waiting.end())
            return;
        refused = std::move(*found);
        m_waiting.erase(found);
    }
    QRUserParser* parser = QRUserParser::sharedUserParser();
    for (const Held& held : refused)
        parser->displayLine(refusedLine(held.statement, reason), {}, contextOf(held.contextID, connection));
}
