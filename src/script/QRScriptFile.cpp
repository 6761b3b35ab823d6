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
    const QByteArray bytes = file.read(MaxSize + 1);
    if (bytes.size() > MaxSize)
        return std::nullopt;
    return decode(bytes);
}
