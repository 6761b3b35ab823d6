// Text from bytes of a stored encoding number, and back.
#include "QuorExtension.h"

#include "TextCodec.h"

#include <cstring>

namespace QuorExtension {

// Empty bytes are answered before the decoder is asked, so the result is an optional that holds an
// empty string and not nullopt.
std::optional<QString> stringWithBytes(QByteArrayView bytes, quint32 encoding)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    return TextCodec::decode(bytes, encoding);
}

std::optional<QString> stringWithBytes(const char* bytes, quint32 encoding)
{
    // The null test must come before strlen, which reads through the pointer. The bytes end at the
    // first NUL.
    if (!bytes)
        return std::nullopt;
    return stringWithBytes(QByteArrayView(bytes, qsizetype(std::strlen(bytes))), encoding);
}

QString stringUsingEncoding(QStringView text, quint32 encoding)
{
    // Both steps take the same encoding number, so the bytes are read back by the table that wrote
    // them.
    return TextCodec::decodeLossy(TextCodec::encodeLossy(text, encoding), encoding);
}

QByteArray myUTF8String(QStringView text)
{
    return text.toUtf8();
}

void appendData(QString& target, QByteArrayView data, quint32 encoding)
{
    if (const std::optional<QString> text = stringWithBytes(data, encoding))
        target += *text;
}

void appendBytes(QString& target, const char* bytes, int length, quint32 encoding)
{
    // A negative length is turned away before the view is built. Here the length counts, so a NUL
    // among the bytes is data.
    if (!bytes || length < 0)
        return;
    appendData(target, QByteArrayView(bytes, length), encoding);
}

} // namespace QuorExtension
