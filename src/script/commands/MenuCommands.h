#pragma once
// DEFMENU and POPUP: scripts define popup menus from a small description language and show them.
// The menus are kept and shown by the application through QRScriptMenuServices. Any thread that
// runs scripts may call these.
#include <QString>
#include <QVariant>

class QRCommand;
class QRCommandTable;
class QRUserParser;

namespace MenuCommands {

void registerHandlers(QRCommandTable& table);

// Parses a menu description from the cursor (just after its "{") up to its closing "}" (consumed)
// into item records. False with the frame's error set (4, 64, 65, 96 or 120) otherwise.
bool buildPopup(QRUserParser& parser, QRCommand& frame, QVariantList& items);

// The modifier mask of up to three "0"/"1" characters: Shift, Option, Control; Command is added
// when any of them is set.
quint32 modifierMask(const QString& flags);

} // namespace MenuCommands
