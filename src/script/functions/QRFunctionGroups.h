#pragma once
// Registers every built-in function group into the function table. Each group lives in its own
// file here and adds one line to QRFunctionGroups.cpp. Called once, while the interpreter is made.
class QRFunctionTable;

namespace QRFunctionGroups {
void registerAll(QRFunctionTable& table);
}
