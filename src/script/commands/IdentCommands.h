#pragma once
// IDENT.START and IDENT.STOP: the ident daemon through the shared QRIdentManager. Any thread that
// runs scripts may call these; the manager's work is done on the main thread.

class QRCommandTable;

namespace IdentCommands {

void registerHandlers(QRCommandTable& table);

} // namespace IdentCommands
