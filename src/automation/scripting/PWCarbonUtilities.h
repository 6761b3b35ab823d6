#pragma once
// The file and name helpers under the script bridge, on plain paths: a file's reference (the one
// absolute path of a file that exists, whatever way it was named: its canonical path), symbolic links followed to
// the file they lead to, and Pascal strings (a length byte, then UTF-8) for resource names.
// Any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>

namespace PWCarbonUtilities {

// The reference of the file (or folder) at path: its absolute path with every symbolic link,
// "." and ".." resolved, which is also the path a reference stands for. nullopt when there is no
// such file. Paths of any length.
std::optional<QString> getFSRef(const QString& path);
// The same for a file URL, as a file URL; nullopt for other URLs.
std::optional<QUrl> getFSRef(const QUrl& url);

// The file a symbolic link leads to, following links to links. The path itself when it is no
// link, and also when the chain is broken or loops.
QString resolveAliasFile(const QString& path);
// The same for a file URL; nullopt when the chain is broken or loops, or for other URLs.
std::optional<QUrl> resolveAliasFile(const QUrl& url);

// The text as a Pascal string of at most capacity bytes in all (256 at most): one length byte,
// then its UTF-8. nullopt when it does not fit; a text is never cut.
std::optional<QByteArray> pascalString(const QString& text, int capacity = 256);
// The text of a Pascal string. nullopt when the length byte runs past the bytes given or the
// bytes are no UTF-8 (a name cut inside a character).
std::optional<QString> stringWithPascalString(QByteArrayView bytes);

} // namespace PWCarbonUtilities
