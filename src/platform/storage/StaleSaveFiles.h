#pragma once
// The temporary files a save leaves behind when the process writing it is killed: a file is
// written whole beside its place, as "<name>.XXXXXX" (six letters or digits, QSaveFile's name), and
// renamed over it once complete. A kill in between leaves that file for good; the next start
// removes the ones of its own files that no running save can still be writing. Any thread.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace StaleSaveFiles {

// Whether fileName is the name of a save's temporary file of one of ownNames.
bool isSaveFileOf(const QString& fileName, const QStringList& ownNames);

// Removes from folder the save's temporary files of ownNames (plain files, no links) last
// changed before `before`; returns the names removed. Every other file stays.
QStringList removeStale(const QString& folder, const QStringList& ownNames, const QDateTime& before);

// When this process started (from /proc); an invalid time when it cannot be read.
QDateTime processStartTime();

} // namespace StaleSaveFiles
