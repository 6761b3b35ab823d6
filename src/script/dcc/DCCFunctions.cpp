// $dcc.list.
#include "DCCFunctions.h"
#include "FunctionSupport.h"
#include "QRContext.h"
#include "QRFunctionTable.h"
#include "QRScriptDCCServices.h"
#include "QuorConnectionController.h"
#include <cmath>
#include <cstdio>

using FunctionSupport::Scope;

namespace DCCFunctions {

QString dccLine(int contextID, const QRDCCContextState& state)
{
    const QString head = QString::number(contextID) + u',' + state.remoteNickname + u',' + state.remoteIPAddress + u',';
    if (state.isChat)
        return head + QStringLiteral(",0,0,%1,0,0,0,%2").arg(int(state.isConnected)).arg(int(state.usingSSL));
    const int kind = state.usesForSend ? (state.turboDCC ? 2 : 1) : (state.turboDCC ? 4 : 3);
    const quint64 bytesDone = state.usesForSend ? state.bytesWrite : state.bytesRead;
    // The C library's formatting, whose rounding of halves ("%.0f" of 1234.5 is "1234") scripts see
    // elsewhere too.
    const double speed = std::isfinite(state.averageSpeed) ? qBound(0.0, state.averageSpeed, 1e18) : 0.0;
    char fields[160];
    std::snprintf(fields, sizeof fields, ",%llu,%d,%d,%d,%.0f,%llu,%d", static_cast<unsigned long long>(state.fileSize),
                  kind, int(state.isConnected), int(state.resume), speed,
                  static_cast<unsigned long long>(bytesDone), int(state.usingSSL));
    return head + state.fileName + QString::fromLatin1(fields);
}

bool fncDccList(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$dcc.list"));
    QuorConnectionController& registry = *QuorConnectionController::sharedConnectionController();
    const QList<QRContext*> contexts = registry.dccChatConnections() + registry.dccSendConnections();
    QStringList lines;
    QRScriptDCCServices* dcc = QRScriptDCCServices::shared();
    // Without the DCC side an empty list would claim that nothing is open: the call says why it
    // has no answer instead.
    if (!dcc) {
        frame.warning(QStringLiteral("DCC is not running"));
        FunctionSupport::returnList(frame, lines, buffer);
        return true;
    }
    for (QRContext* context : contexts) {
        std::optional<QRDCCContextState> state = dcc->dccContextState(context);
        if (!state)
            continue; // closed while we read
        // The registry's class decides what the context is.
        state->isChat = FunctionSupport::isExactly(context, FunctionSupport::DCCChatClass);
        lines.append(dccLine(context->contextID(), *state));
    }
    FunctionSupport::returnList(frame, lines, buffer);
    return true;
}

void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("DCC.LIST"), fncDccList);
}

} // namespace DCCFunctions
