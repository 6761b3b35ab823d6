// File references, links and Pascal strings on plain paths.
#include "PWCarbonUtilities.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int MaxLinks = 40;

std::optional<QString> followedLinks(const QString& path)
{
    QFileInfo info(path);
    for (int followed = 0; info.isSymLink(); ++followed) {
        if (followed == MaxLinks)
            return std::nullopt;
        info.setFile(info.symLinkTarget()); // absolute, relative targets taken from the link's folder
    }
    if (!info.exists())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

namespace PWCarbonUtilities {

std::optional<QString> getFSRef(const QString& path)
{
    // exists() follows links: false for a broken link and for links that loop (whose canonical
    // path Qt would still give).
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

std::optional<QUrl> getFSRef(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const std::optional<QString> path = getFSRef(url.toLocalFile());
    return path ? std::optional<QUrl>(QUrl::fromLocalFile(*path)) : std::nullopt;
}

QString resolveAliasFile(const QString& path)
{
    return followedLinks(path).value_or(path);
}

std::optional<QUrl> resolveAliasFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const std::optional<QString> path = followedLinks(url.toLocalFile());
    return path ? std::optional<QUrl>(QUrl::fromLocalFile(*path)) : std::nullopt;
}

std::optional<QByteArray> pascalString(const QString& text, int capacity)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() + 1 > std::min(capacity, 256))
        return std::nullopt;
    return char(quint8(bytes.size())) + bytes;
}

std::optional<QString> stringWithPascalString(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const qsizetype length = quint8(bytes.front());
    if (length > bytes.size() - 1)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.sliced(1, length));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace PWCarbonUtilities
