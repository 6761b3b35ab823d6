#pragma once
// Reading what the code under test left on disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The file's bytes, or "<missing>" when it cannot be read (so a comparison shows why).
QByteArray readFile(const QString& path);
// Every regular file below folder (hidden ones too), relative to it, sorted.
QStringList filesBelow(const QString& folder);
// Whether the text of some regular file below folder contains what.
bool someFileContains(const QString& folder, const QString& what);
