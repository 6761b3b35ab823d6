#pragma once
// The system log: failures that have no window to go to (the log files, the preference store,
// the notification centre at shutdown) are written here.

#include <QString>
#include <functional>

namespace SysLog {

// Writes message to syslog(3) (facility LOG_USER, ident "Quor"), and to stderr as well when
// the environment variable QUOR_SYSLOG_STDERR is "1". While a test sink is set, messages go to
// the sink only. Callable from any thread.
void log(const QString& message);

using Sink = std::function<void(const QString&)>;

// Routes every message to sink instead of the system log; an empty sink restores the system
// log. The sink is called with the log's lock held, so messages reach it one at a time and
// none is in flight once this returns.
void setSinkForTesting(Sink sink);

} // namespace SysLog
