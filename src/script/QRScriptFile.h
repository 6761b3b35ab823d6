#pragma once
// Reading a script file (".qrs"): UTF-8 when the bytes are valid UTF-8, else Mac OS Roman, in
// which every byte is a character, so no file is refused for its encoding. Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace QRScriptFile {
// The text of the file; nullopt when it cannot be read. Files over MaxSize are not read.
std::optional<QString> read(const QString& path);
// The text of file bytes, decoded as above.
QString decode(const QByteArray& bytes);
inline constexpr qint64 MaxSize = 16 * 1024 * 1024;
// How much is read at a time.
inline constexpr qint64 ChunkSize = 64 * 1024;
} // namespace QRScriptFile
