#pragma once
// The message commands: MSG, PRIVMSG, SAY, ME, NOTICE, OMSG, ONOTICE, QUERY, QUOTE and CTCP. They
// put text on the wire only through the send operations of the context's connection (or of a DCC
// chat), which strip CR, LF and NUL, refuse text the encoding cannot carry, echo and queue the
// line to the connection's thread. They run on the thread of the script that calls them.
class QRCommandTable;

namespace MessageCommands {
void registerHandlers(QRCommandTable& table);
}
