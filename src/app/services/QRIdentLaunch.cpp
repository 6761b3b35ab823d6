/*
 * Launches the ident daemon and then asks it to answer, repeating both steps until they succeed,
 * authorisation fails or the user gives up.
 */
#include "QRIdentLaunch.h"

#include "QRIdentManager.h"
#include "QuorWindowController.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

void QRIdentLaunch::start(QuorWindowController* windows)
{
    QRIdentManager* ident = QRIdentManager::sharedIdentManager();
    for (;;) {
        int result = ident->authorizeAndLaunchIfNeeded();
        // Only a launch result of 1 goes on to startIdent. If that fails, 1 becomes 0, which leads
        // to the question; a launch result of -1 skips it and at most prints the error.
        if (result == 1)
            result = ident->startIdent() ? 1 : 0;
        if (result != 0) {
            if (result < 0 && !ident->lastError().isEmpty())
                windows->displayClientLine(ident->lastError(), nullptr);
            return;
        }
        QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("QRIdentLaunch", "Unable to start 'Quor Ident'"),
                        ident->lastError(), QMessageBox::NoButton, windows->window());
        box.setObjectName(QStringLiteral("QuorIdentPrompt"));
        QPushButton* again = box.addButton(QCoreApplication::translate("QRIdentLaunch", "Try Again"), QMessageBox::AcceptRole);
        box.addButton(QCoreApplication::translate("QRIdentLaunch", "Ignore"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        box.exec();
        if (box.clickedButton() != again)
            return;
    }
}
