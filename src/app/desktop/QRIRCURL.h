#pragma once
// irc:// and ircs:// addresses as connection profiles: "irc://[nick@]host[:port][/channel[,key]]",
// ircs for TLS (default ports 6667 and 6697). A channel name without its "#" gets one.

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace QRIRCURL {

bool isIRCURL(const QString& text);
// The profile for url (empty when it is not a usable irc or ircs address); channel receives the
// channel to join after registration ("" when none), key its key.
QVariantMap profileForURL(const QUrl& url, const QString& nickname, QString* channel, QString* key);

} // namespace QRIRCURL
