#pragma once
// irc:// and ircs:// addresses as connection profiles:
//   scheme "://" [nick [":" password] "@"] host [":" port] ["/" target ["," kind]] ["?key=" channel-key]
// A host without a "." names a server group of the shipped server list when one has that name. The
// target is joined (kind "ischannel" or none) or offered a message prompt (kind "isuser") by the
// connection's start script once it is registered.
//
// Nothing of an address ever becomes script code of its own: a target or key holding a character
// the script language would read as syntax (or a blank, or a control character) gives no start
// script at all, so the address connects without joining; a nick or password holding a blank or a
// control character refuses the whole address, as it could only be meant to smuggle a line onto the
// wire. Pure functions, any thread.

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace QRIRCURL {

// The identity a profile takes from the preferences when the address does not name it.
struct Defaults {
    QString nickname;
    QString username;
    QString realname;
};

bool isIRCURL(const QString& text);
// Whether url is an irc or ircs address.
bool hasIRCScheme(const QUrl& url);

// The profile the address asks for; empty, with *error saying why, when the address cannot be
// used (no host, a nick or password with blanks or control characters). serverGroups is the
// server list ("GroupName", "Servers" of {"IRCServerName", "Port"}).
QVariantMap profileForURL(const QUrl& url, const Defaults& defaults, const QVariantList& serverGroups,
                          QString* error);

// The start script for target, kind and key; empty when there is nothing to do or when a part
// could be read as script syntax.
QString startScript(const QString& target, const QString& kind, const QString& key);
// Whether text can stand as one plain word of a script line: no blank, control character or
// character the script language treats as syntax.
bool isPlainScriptWord(const QString& text);

// The server list shipped with the program (empty when missing or damaged).
QVariantList shippedServerGroups();

} // namespace QRIRCURL
