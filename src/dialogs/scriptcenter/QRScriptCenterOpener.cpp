/*
 * Forwards the main window's requests for tool windows to the controllers that own them, and gives
 * the raw logs a way to find a connection.
 */
#include "QRScriptCenterOpener.h"

#include "QRRawLogController.h"
#include "QRABManager.h"
#include "QRSCenterController.h"
#include "QuorConnectionController.h"

QRScriptCenterOpener::QRScriptCenterOpener()
{
    // The lookup runs at each call, so it finds the connection that has the ID at that moment.
    QRRawLogController::setConnectionResolver([](const QString& contextID) {
        return QuorConnectionController::sharedConnectionController()->connectionWithID(contextID);
    });
}

void QRScriptCenterOpener::openScriptCenter()
{
    QRSCenterController::sharedController();
}

void QRScriptCenterOpener::customizeUserMenu(const QString& title)
{
    QRSCenterController::sharedController()->customizeMenu(title);
}

void QRScriptCenterOpener::openRawLog(IRCConnection* connection)
{
    QRRawLogController::openForConnection(connection);
}

void QRScriptCenterOpener::openAddressBook()
{
    QRABManager::sharedABManager();
}
