// Text and icons for the desktop's notifications.
#include "QRNotificationText.h"
#include "IRCControlCodes.h"
#include <QFile>
#include <QImageReader>

namespace QRNotificationText {

QString plainText(const QString& ircText)
{
    return QuorExtension::stringWithoutControlCodes(ircText);
}

QString bodyText(const QString& ircText, bool bodyMarkup)
{
    // Control codes go first, so escaping sees only the text to be shown. Quotes are put back
    // because they need no escaping outside a tag.
    const QString plain = plainText(ircText);
    return bodyMarkup ? plain.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\"")) : plain;
}

QImage iconFromFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaximumIconBytes)
        return {};
    // Reads one byte past the limit, so a file that grew after the size check, or reports no size,
    // is still refused: 4,194,305 bytes are too many.
    const QByteArray bytes = file.read(MaximumIconBytes + 1);
    if (bytes.size() > MaximumIconBytes)
        return {};
    QImage image;
    if (!image.loadFromData(bytes))
        return {};
    return image;
}

} // namespace QRNotificationText
