#pragma once
// python3 as an independent reader and writer in tests (plistlib and friends), and libplist's
// plistutil as a second reader of property lists.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// Debian's /usr/bin/python3 when present (it has the Debian modules and starts fast), else the
// first python3 on the PATH.
QString pythonProgram();
bool hasPython();
// Runs script with args; records a test failure when it fails. Answers its standard output.
QByteArray runPython(const QString& script, const QStringList& args = {}, bool* ok = nullptr);
// Writes a property list at path (its folder made) with plistlib from a Python literal (bytes as
// b'...'); records a test failure when Python fails.
void plistlibWrite(const QString& path, const QString& pythonLiteral);
// The property list at path as plistlib reads it, every value tagged with its type:
// {"t": "bool"|"int"|"real"|"string"|"data"|"array"|"dict", "v": value (data as hex)}.
QJsonObject plistlibDump(const QString& path);

// A dump of plistlibDump() or plistutilDump() (or a value in it) without its type tags: booleans
// stay booleans and integers numbers, or with markIntegers the strings "int:<n>" (which a real
// never equals).
QJsonValue untagged(const QJsonValue& tagged, bool markIntegers = false);

bool hasPlistutil();
// The property list at path as libplist's plistutil reads it, tagged as plistlibDump() tags: the
// file is converted by plistutil to the binary form, whose value types are explicit, and that is
// read back with plistlib. Records a test failure when plistutil refuses the file.
QJsonObject plistutilDump(const QString& path);

// An independent reader of property lists: its name, for failure messages, and its dump.
struct PlistReader {
    const char* name;
    QJsonObject (*dump)(const QString& path);
};
// plistlib, and plistutil where it is installed (a test that wants both says when it was not).
QList<PlistReader> plistReaders();
