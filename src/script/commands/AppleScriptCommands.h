#pragma once
// The user script commands: EXECAS (run inline source once), LOADAS and RUNAS (load a script file
// and run it), UNLOADAS; the scripts themselves are the registered QRAppleScriptHost's.
class QRCommandTable;

namespace AppleScriptCommands {
void registerHandlers(QRCommandTable& table);
}
