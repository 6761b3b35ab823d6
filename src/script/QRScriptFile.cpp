// Script files: UTF-8, else Mac OS Roman.
#include "QRScriptFile.h"
#include "TextCodec.h"
#include <QFile>

QString QRScriptFile::decode(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    if (std::optional<QString> text = TextCodec::decode(view, TextCodec::UTF8))
        return *text;
    return TextCodec::decodeLossy(view, TextCodec::MacOSRoman);
}

std::optional<QString> QRScriptFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSize)
        return std::nullopt;
    // Read in steps rather than asking for MaxSize + 1 bytes at once, which reserves that much
    // for every file; a device without a size (a pipe) still stops at the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    while (bytes.size() <= MaxSize) {
        const QByteArray chunk = file.read(std::min<qint64>(ChunkSize, MaxSize + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > MaxSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return decode(bytes);
}
