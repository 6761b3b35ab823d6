#pragma once
// The commands of external processes, waits and redirection: EXTPROC starts, lists, feeds,
// re-routes, signals and stops programs; WAIT runs code (or blocks) until a process has exited or
// the server has answered everything sent before; REDIRECT sends a command whose replies go to a
// nick, a channel or a process. They run on the thread of the script that calls them; the
// processes themselves live on the process controller's thread, which they are handed over to.
class QRCommandTable;

namespace ProcessCommands {
void registerHandlers(QRCommandTable& table);
}
