#pragma once
// The script control commands: IF/ELSE, WHILE, FOR, FOREACH, SWITCH, BREAK, RETURN, SETRETURN,
// HALT, ECHO, EVAL, PARSE, HELP, REBIND and SLEEP. They run on the thread of the script that calls
// them.
class QRCommandTable;

namespace ControlCommands {
void registerHandlers(QRCommandTable& table);
}
