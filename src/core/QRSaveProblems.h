#pragma once
// Files the program keeps (the settings, the notify list) that could not be saved. The user is
// told in the window shown, as the program's line, and in the system log, once for each file and
// reason: a save that fails again the same way (the next retry on a full disk) is not told again.
// The change stays with its owner in memory and is written at its next save; a save of the file
// that succeeds ends the problem, so a later failure is told anew. Any thread.

#include <QString>

namespace QRSaveProblems {

// The save of path failed; error is the writer's text, naming the file and the system's reason
// ("Cannot write …/Preferences.plist: No space left on device"). True when the user was told now,
// false when this file already failed for this reason and has not been saved since.
bool failed(const QString& path, const QString& error);
// path was written whole.
void saved(const QString& path);
// Why the last save of path failed, as failed() was told; empty when it has been saved since (or
// never failed).
QString problem(const QString& path);

} // namespace QRSaveProblems
