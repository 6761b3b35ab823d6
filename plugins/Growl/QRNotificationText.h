#pragma once
// What IRC text becomes before it reaches the desktop's notifications: no IRC control codes, and
// where the notification server reads markup in the body, "&", "<" and ">" escaped, so a nick or a
// message never turns into markup. An icon file is taken only up to MaximumIconBytes and only when
// it decodes as an image.
#include <QImage>
#include <QString>

namespace QRNotificationText {

inline constexpr qint64 MaximumIconBytes = 4 * 1024 * 1024;

QString plainText(const QString& ircText);
QString bodyText(const QString& ircText, bool bodyMarkup);
// The image of the file at path; a null image when the file is missing, too large or not an image.
QImage iconFromFile(const QString& path);

} // namespace QRNotificationText
