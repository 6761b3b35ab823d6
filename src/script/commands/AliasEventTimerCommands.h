#pragma once
// The commands that keep script code for later: ALIAS, EVENT, EVENTEXE, TIMER and KILLTIMER, and
// the timers list that TIMER shows without arguments. They run on the thread of the script that
// calls them and change the shared alias, event and timer stores (which guard themselves).
class QRCommandTable;
class QRContext;
class QRUserParser;

namespace AliasEventTimerCommands {
void registerHandlers(QRCommandTable& table);
// The "Timer / Seconds / Command" table of the running timers, shown in context.
void showTimersList(QRUserParser& parser, QRContext* context);
} // namespace AliasEventTimerCommands
