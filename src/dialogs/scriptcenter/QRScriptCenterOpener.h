#pragma once
// Opens the Script Center, the raw logs and the Address Book window for the main window (the QRToolWindowServices of the
// application). Registered at start-up. Main thread only.
#include "QRToolWindowServices.h"

class QRScriptCenterOpener : public QRToolWindowServices {
public:
    QRScriptCenterOpener();
    void openScriptCenter() override;
    void customizeUserMenu(const QString& title) override;
    void openRawLog(IRCConnection* connection) override;
    void openAddressBook() override;
};
