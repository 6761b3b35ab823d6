#pragma once
// The DCC commands: DCC.SEND, DCC.RECV, DCC.RSEND, DCC.GET, and the panel commands DCC.SENDPANEL
// and DCC.CHATPANEL. The transfers themselves run in the DCC layer (QRScriptDCCServices).
class QRCommandTable;

namespace DCCCommands {
void registerHandlers(QRCommandTable& table);
}
