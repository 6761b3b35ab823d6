#pragma once
// IGNORE edits the ignore list of the current connection (saved with its profile) and NOTIFY the
// shared notify list ("Notifies.plist"); without arguments each shows its list. They run on the
// thread of the script that calls them; the lists guard themselves.
class QRCommandTable;

namespace IgnoreNotifyCommands {
void registerHandlers(QRCommandTable& table);
}
