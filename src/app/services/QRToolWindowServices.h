#pragma once
// The tool windows beside the main window that the main window opens: the Script Center, the
// raw log of a connection and the Address Book window. They live in the layer above this one, which implements this
// interface and registers it at start-up; until then their items are disabled.
// Main thread only.

#include <QString>

class IRCConnection;

class QRToolWindowServices {
public:
    virtual ~QRToolWindowServices() = default;

    // Opens the Script Center, or brings the open one forward.
    virtual void openScriptCenter() = 0;
    // Opens the Script Center at the popup menu of that title, expanded and selected.
    virtual void customizeUserMenu(const QString& title) = 0;
    // Opens (or brings forward) the raw log of the connection; null opens a log that binds to
    // the first connection it sees without a log.
    virtual void openRawLog(IRCConnection* connection) = 0;
    // Opens the Address Book window (the nicks of the people in the contacts folder), or brings
    // the open one forward.
    virtual void openAddressBook() = 0;

    static QRToolWindowServices* shared();
    // Registers (or with nullptr removes) the implementation; it is kept without ownership.
    static void setShared(QRToolWindowServices* services);
};
