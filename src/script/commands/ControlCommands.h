#pragma once
// The script control commands: IF/ELSE, WHILE, FOR, FOREACH, SWITCH (ControlCommandsLoops.cpp) and
// BREAK, HALT, RETURN, SETRETURN, EVAL, REBIND, PARSE, SLEEP, ECHO and HELP (ControlCommands.cpp).
// They run on the thread of the script that calls them.
class QRCommandTable;
class QRUserParser;
class QRCommand;

namespace ControlCommands {
void registerHandlers(QRCommandTable& table);

bool cmdIf(QRUserParser& parser, QRCommand& frame);
bool cmdWhile(QRUserParser& parser, QRCommand& frame);
bool cmdFor(QRUserParser& parser, QRCommand& frame);
bool cmdForeach(QRUserParser& parser, QRCommand& frame);
bool cmdSwitch(QRUserParser& parser, QRCommand& frame);
// Runs a body: a block when it starts with "{", else one statement.
bool runBody(QRUserParser& parser, QRCommand& frame);
} // namespace ControlCommands
