#pragma once
// Opens the Script Center and the raw logs for the main window (the QRToolWindowServices of the
// application). Registered at start-up. Main thread only.
#include "QRToolWindowServices.h"

class QRScriptCenterOpener : public QRToolWindowServices {
public:
    QRScriptCenterOpener();
    void openScriptCenter() override;
    void customizeUserMenu(const QString& title) override;
    void openRawLog(IRCConnection* connection) override;
};
