#pragma once
// The channel commands: JOIN, PART (and LEAVE), CYCLE, TOPIC, INVITE, KICK, MODE and the mode
// shortcuts OP, DEOP, VOICE, DEVOICE, HOP, DEHOP, BAN and UNBAN. Lines go out through the send
// operations of the context's connection; a channel leaves the connection's list on that
// connection's own thread. They run on the thread of the script that calls them.
class QRCommandTable;

namespace ChannelCommands {
void registerHandlers(QRCommandTable& table);
}
