/*
 * Turns an irc or ircs address into the settings map of a connection. profileForURL checks the
 * decoded nick and password, settles server and port with the help of the server groups, then
 * splits the path into target and kind. startScript makes these and the key into one script line,
 * and returns nothing if isPlainScriptWord rejects a part. The functions share no state, and the
 * server list is passed in, so only shippedServerGroups reads a file.
 */
#include "QRIRCURL.h"

#include "Paths.h"
#include "PropertyList.h"
#include "QRScriptChars.h"

namespace QRIRCURL {

namespace {

bool isControlOrBlank(QChar c)
{
    // isSpace also covers Unicode blanks such as the no-break space, not just the ASCII ones.
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace();
}

bool isChannelName(const QString& name)
{
    return !name.isEmpty() && QStringLiteral("&#!+.~").contains(name.at(0));
}

// The first server of the last group named host (case ignored), as {server, port}.
bool serverOfGroup(const QVariantList& groups, const QString& host, QString* server, int* port)
{
    // The loop doesn't stop at a match, so a later group of the same name overwrites an earlier
    // one. A group without servers doesn't count as a match. If the deciding entry has no server
    // name the lookup fails, and the caller keeps the host as typed.
    bool found = false;
    for (const QVariant& item : groups) {
        const QVariantMap group = item.toMap();
        if (group.value(QStringLiteral("GroupName")).toString().compare(host, Qt::CaseInsensitive) != 0)
            continue;
        const QVariantList servers = group.value(QStringLiteral("Servers")).toList();
        if (servers.isEmpty())
            continue;
        const QVariantMap first = servers.first().toMap();
        *server = first.value(QStringLiteral("IRCServerName")).toString();
        *port = first.value(QStringLiteral("Port")).toInt();
        found = true;
    }
    return found && !server->isEmpty();
}

} // namespace

bool isIRCURL(const QString& text)
{
    return text.startsWith(QLatin1String("irc://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("ircs://"), Qt::CaseInsensitive);
}

bool hasIRCScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("irc") || scheme == QLatin1String("ircs");
}

bool isPlainScriptWord(const QString& text)
{
    // An empty text passes, which is what lets startScript accept an address without a key.
    for (QChar c : text) {
        if (isControlOrBlank(c) || QRScriptChars::isMarked(QRScriptChars::CommandMarks, c)
            || QRScriptChars::isMarked(QRScriptChars::ParameterMarks, c) || c == u'{' || c == u'\''
            || c == u'`')
            return false;
    }
    return true;
}

QString startScript(const QString& target, const QString& kind, const QString& key)
{
    if (target.isEmpty() || !isPlainScriptWord(target) || !isPlainScriptWord(key))
        return {};
    // The kind is compared with case, and an unknown one yields no script. Target "quor" with key
    // "abc" gives "join #quor abc"; "&quor" keeps its own mark.
    if (kind.isEmpty() || kind == QLatin1String("ischannel")) {
        const QString channel = isChannelName(target) ? target : QLatin1Char('#') + target;
        // Both values go in with a single arg call, so a "%2" inside the channel name is not taken
        // for a placeholder.
        return QStringLiteral("join %1 %2").arg(channel, key);
    }
    if (kind == QLatin1String("isuser"))
        return QStringLiteral("msg %1 ?=\"Send a message to %1\"").arg(target);
    return {};
}

QVariantMap profileForURL(const QUrl& url, const Defaults& defaults, const QVariantList& serverGroups,
                          QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return QVariantMap();
    };
    if (!url.isValid() || !hasIRCScheme(url))
        return refuse(QStringLiteral("not an irc or ircs address"));
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return refuse(QStringLiteral("the address names no server"));
    const QString nick = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    // The check runs on the decoded text, so "ann%0Aquit" is refused for its line break. Looping
    // over pointers lets the message tell which part failed.
    for (const QString* part : {&nick, &password}) {
        for (QChar c : *part) {
            if (isControlOrBlank(c))
                return refuse(part == &nick ? QStringLiteral("the nick holds a blank or a control character")
                                            : QStringLiteral("the password holds a blank or a control character"));
        }
    }
    const bool tls = url.scheme().toLower() == QLatin1String("ircs");
    // 0 stands for "no port given". A group's port fills in only then: with 7000 in the address,
    // the group supplies the server name and 7000 stays.
    int port = url.port(0);
    QString server = host;
    if (!host.contains(u'.')) {
        QString groupServer;
        int groupPort = 0;
        if (serverOfGroup(serverGroups, host, &groupServer, &groupPort)) {
            server = groupServer;
            if (port == 0)
                port = groupPort;
        }
    }
    // A TLS address without a port means the TLS port: TLS spoken to the plain port cannot work.
    if (port <= 0)
        port = tls ? 6697 : 6667;

    QVariantMap profile;
    profile.insert(QStringLiteral("ConnectionID"), 0);
    profile.insert(QStringLiteral("ConnectionName"), QString());
    profile.insert(QStringLiteral("IRCServerName"), server);
    profile.insert(QStringLiteral("Port"), QString::number(port));
    profile.insert(QStringLiteral("NickName"), nick.isEmpty() ? defaults.nickname : nick);
    profile.insert(QStringLiteral("UserName"), defaults.username);
    profile.insert(QStringLiteral("HostName"), QStringLiteral("*"));
    profile.insert(QStringLiteral("RealName"), defaults.realname);
    if (!password.isEmpty())
        profile.insert(QStringLiteral("Password"), password);
    profile.insert(QStringLiteral("UseSSL"), tls ? QStringLiteral("1") : QStringLiteral("0"));

    // The path's pieces, split at "," and blanks: the target, then its kind.
    QString path = url.path(QUrl::FullyDecoded);
    // Slashes and blanks go from both ends, so "/quor,isuser/" becomes "quor,isuser" and then the
    // pieces "quor" and "isuser".
    while (!path.isEmpty() && (path.front() == u'/' || path.front() == u' '))
        path.remove(0, 1);
    while (!path.isEmpty() && (path.back() == u'/' || path.back() == u' '))
        path.chop(1);
    QStringList pieces;
    QString piece;
    for (QChar c : path) {
        if (c == u',' || c == u' ') {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    // Empty pieces were dropped and those after the second are ignored; a missing kind reads as
    // empty, meaning a channel. A "#" must arrive as "%23", since QUrl takes a bare one as the
    // start of the fragment.
    if (!pieces.isEmpty()) {
        QString key;
        const QString query = url.query(QUrl::FullyDecoded);
        // The key is recognised only at the start of the query and runs to its end: "key=a&b"
        // gives "a&b".
        if (query.startsWith(QLatin1String("key=")) && query.size() > 4)
            key = query.mid(4);
        const QString script = startScript(pieces.value(0), pieces.value(1), key);
        if (!script.isEmpty())
            profile.insert(QStringLiteral("StartScript"), script);
    }
    return profile;
}

QVariantList shippedServerGroups()
{
    // An unreadable list comes back as an empty one, so hosts without a dot are then used as they
    // stand.
    const std::optional<QVariant> root =
        PropertyList::readFile(Paths::resourcesDir() + QStringLiteral("/QuorServers.plist"), nullptr);
    return root ? root->toList() : QVariantList();
}

} // namespace QRIRCURL
