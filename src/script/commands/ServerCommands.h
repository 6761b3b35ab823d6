#pragma once
// The server query and operator commands: WHO, WHOIS, WHOWAS, ISON, NICK, AWAY, BACK, MOTD, ADMIN,
// DIE, HASH, INFO, LUSERS, NOTE, OPER, REHASH, SQUIT, STATS, TIME, TRACE, VERSION, WALLOPS and
// KILL. Each checks the state of the context's connection and sends one line through its send
// operations; the engine handles the replies. They run on the thread of the script that calls them.
class QRCommandTable;

namespace ServerCommands {
void registerHandlers(QRCommandTable& table);
}
