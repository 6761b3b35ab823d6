#include "QRIRCURL.h"
#include <QRegularExpression>

namespace QRIRCURL {

bool isIRCURL(const QString& text)
{
    return text.startsWith(QLatin1String("irc://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("ircs://"), Qt::CaseInsensitive);
}

QVariantMap profileForURL(const QUrl& url, const QString& nickname, QString* channel, QString* key)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("irc") && scheme != QLatin1String("ircs")) || url.host().isEmpty())
        return {};
    const bool tls = scheme == QLatin1String("ircs");
    const int port = url.port(tls ? 6697 : 6667);
    // The channel: the first path segment (or the fragment: "irc://host/#chan" puts it there).
    QString target = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), 1, 1);
    if (target.isEmpty() && url.hasFragment())
        target = QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
    const QString channelName = target.section(QLatin1Char(','), 0, 0);
    *key = target.section(QLatin1Char(','), 1, 1);
    *channel = channelName.isEmpty() || QString(QLatin1String("#&!+")).contains(channelName.at(0))
        ? channelName
        : QLatin1Char('#') + channelName;
    // Nothing of the address may reach a line of its own on the wire.
    for (QString* text : {channel, key})
        text->remove(QRegularExpression(QStringLiteral("[\\r\\n\\x00 ]")));
    QVariantMap profile;
    profile.insert(QStringLiteral("ConnectionName"), url.host());
    profile.insert(QStringLiteral("IRCServerName"), url.host());
    profile.insert(QStringLiteral("Port"), port);
    profile.insert(QStringLiteral("UseSSL"), tls ? 1 : 0);
    // "irc://nick@host/..." names the nick to use there.
    QString nick = url.userName(QUrl::FullyDecoded);
    nick.remove(QRegularExpression(QStringLiteral("[\\r\\n\\x00 ]")));
    profile.insert(QStringLiteral("NickName"), nick.isEmpty() ? nickname : nick);
    if (!url.password().isEmpty())
        profile.insert(QStringLiteral("Password"), url.password());
    return profile;
}

} // namespace QRIRCURL
