#pragma once
// The checks of what a user types into the connection sheets: a server to connect to, a port, a
// nick. Each answers an empty text when the value can work, else the message shown at the field.
// Pure functions, any thread.

#include <QString>

namespace QRConnectionFields {

// A host name (letters, digits, "-", "_" and dots between labels) or an IPv4 or IPv6 address.
QString serverError(const QString& server);
// A TCP port of a server: 1 to 65535, each of which the engine connects to as given (some
// networks serve IRC on 443 or 994).
QString portError(const QString& port);
// A port of a proxy: 1 to 65535.
QString proxyPortError(const QString& port);
// A nick a server can take: no spaces, none of ",!@*?" or control characters, not starting with
// a digit, "-", ":", "#", "&", "+" or "!", at most 50 characters.
QString nickError(const QString& nick);
// A user name for USER: no spaces or control characters, no "@".
QString userNameError(const QString& userName);

} // namespace QRConnectionFields
