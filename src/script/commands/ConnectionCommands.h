#pragma once
// The connection commands: SERVER opens a new connection (on a thread of its own, through the
// connection registry), QUIT and BYE close the context's connection or quit the application, and
// ALLSERV and ALLCHAN run script text in every connected server or every joined channel. They run
// on the thread of the script that calls them.
#include <QString>
#include <QVariantMap>

class QRCommandTable;

namespace ConnectionCommands {
void registerHandlers(QRCommandTable& table);

// The profile SERVER connects with, from its host, port (as typed, "6667" when empty) and
// switches (NICK, USERN, REALN, PW, S).
QVariantMap serverProfile(const QString& host, const QString& port, const QVariantMap& switches);
}
