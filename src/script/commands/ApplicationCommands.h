#pragma once
// ACTIVATE, BEEP, CLEAR, EMAIL, HISTORY and OPENURL: commands that act on the application rather
// than on a server. The window work goes through QRScriptAppServices. Any thread that runs scripts
// may call these.
#include <QString>

class QRCommandTable;

namespace ApplicationCommands {

void registerHandlers(QRCommandTable& table);

// The mail delivery program ("sendmail" on the PATH, then /usr/sbin and /usr/lib); empty when
// the system has none.
QString mailDeliveryProgram();

} // namespace ApplicationCommands
