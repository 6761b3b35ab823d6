#pragma once
// Registers the handlers of every built-in command group into the command table. Each group lives
// in its own file here (ControlCommands.cpp, MessageCommands.cpp ...) and adds one line to
// QRCommandGroups.cpp. Called once, while the interpreter is made.
class QRCommandTable;

namespace QRCommandGroups {
void registerAll(QRCommandTable& table);
}
