#pragma once
// HOST (a host name lookup), CRYPTO (the encryption engine of a channel, query or DCC chat) and
// SHAREDFILE.ADD (a file offered for DCC GET). Any thread that runs scripts may call these; a
// lookup answers on its own thread, and its lines reach the display from there.

class QRCommandTable;

namespace ServiceCommands {

void registerHandlers(QRCommandTable& table);

} // namespace ServiceCommands
