#pragma once
// $dcc.list: one line per open DCC context, chats first, then transfers, read through the DCC
// services (QRScriptDCCServices). Runs on the thread of the script that calls it.
#include <QString>
#include <QStringList>

class QRFunctionTable;
class QRUserParser;
class QRCommand;
struct QRDCCContextState;

namespace DCCFunctions {
void registerHandlers(QRFunctionTable& table);

bool fncDccList(QRUserParser& parser, QRCommand& frame, const QStringList& params, QString& buffer);

// The line of one DCC context: id, peer nick, peer address, file name, file size, kind (0 chat,
// 1 send, 2 turbo send, 3 receive, 4 turbo receive), connected, resumed, average speed (rounded),
// bytes done, TLS; sizes are 64-bit.
QString dccLine(int contextID, const QRDCCContextState& state);
} // namespace DCCFunctions
