#pragma once
// The versioned property-list files of the script stores ("Events.plist", "Aliases.plist" in the
// data folder): a top-level array whose element 0 is the header {"Version": "1.1"}. Reading keeps a
// damaged file aside and tells the user; writing is whole and atomic and a failure is shown in the
// console. Any thread may call these; each store serializes its own writes.
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QMutex;

namespace QRScriptDataFile {

inline constexpr const char* CurrentVersion = "1.1";

// The file's top-level array. nullopt for a missing file (silently) and for a damaged one or one
// whose top level is not an array: that file is renamed aside ("<name>.damaged-<date>") and the
// user is told where it went; when it cannot be moved, *blocked is set and writes must not replace
// it. what names the store in the messages ("Events", "Aliases").
std::optional<QVariantList> read(const QString& path, const QString& what, bool* blocked);

// True when version (the header's "Version": a number, or a text read from its leading number, 0
// when none) is lower than the current one, compared in single precision.
bool isOldVersion(const QVariant& version);

// Where a read array's records start and whether it has the old layout: behind a header
// dictionary that holds "Version" (old when that version is lower than the current one), else
// from element 0 in the old layout.
struct Layout {
    qsizetype first = 0;
    bool old = true;
};
Layout layoutOf(const QVariantList& array);

// A store's file read for loading: its array and the array's layout. nullopt as read() says; when
// the damaged file could not be moved aside, writeBlocked is set under saveMutex (the mutex the
// store's writes hold), and the store must not write over it.
struct Records {
    QVariantList array;
    Layout layout;
};
std::optional<Records> readRecords(const QString& path, const QString& what, QMutex& saveMutex, bool& writeBlocked);

// The header dictionary written as element 0.
QVariantMap header();

// Writes the array as an XML property list, whole and atomically (the folder is made when missing).
// On failure the old file stays, the reason goes to the console and the system log, and false.
bool write(const QString& path, const QVariantList& array, const QString& what);

// Keeps a copy of the file as it was before a rewrite drops or changes what the user wrote
// ("<name>.before-<date>"); the copy's path, or empty when the copy failed (reported).
QString keepCopy(const QString& path, const QString& what);

// After a store loaded path: when dropped records could not be used, the file as it was is kept
// in a copy (keepCopy) and the user is told ("<what>: <dropped> <records> of <path> could not be used
// (<why>); the file as it was is kept as <copy>."); then, when upgrade (records read in the old
// layout), the store is saved in the current one through save, unless the copy failed.
void keepUnusedThenSave(const QString& path, const QString& what, int dropped, const QString& records,
                        const QString& why, bool upgrade, const std::function<bool()>& save);

// Whether a store may write its file: not when it is damaged and could not be moved aside
// (blocked, as readRecords set it), which the user is told ("<what>: <path> is damaged and could not
// be moved aside; the <contents> are not saved over it.").
bool maySave(const QString& path, const QString& what, bool blocked, const QString& contents);

// A line in the console (the context shown) and the system log.
void report(const QString& text);

} // namespace QRScriptDataFile
