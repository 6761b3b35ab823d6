// Entry point of the Quor client: the application object, then the delegate runs the program.
#include "DCCStatusMonitor.h"
#include "QRActionsController.h"
#include "QRDialogSheets.h"
#include "QRIdentManagerServices.h"
#include "QRNotifyList.h"
#include "QRPrefsController.h"
#include "QRTestProbe.h"
#include "QRWindowOpeners.h"
#include "QuorAppDelegate.h"
#include "QuorWindowController.h"
#include "notify/QRNotifySheets.h"
#include "addressbook/QRABManager.h"
#include "scriptcenter/QRRawLogController.h"
#include "scriptcenter/QRSCenterController.h"
#include "QuorThread.h"
#include "Paths.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace {

// The DCC activity window as the preference panes open and close it.
class DCCStatusMonitorOpener : public QRDCCStatusMonitorServices {
public:
    bool isInitialized() const override { return DCCStatusMonitor::isInitializedShared(); }
    void open() override { DCCStatusMonitor::sharedDCCStatusMonitor()->open(); }
    void close() override
    {
        if (DCCStatusMonitor::isInitializedShared())
            DCCStatusMonitor::sharedDCCStatusMonitor()->close();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuorThread::setMainThread();
    // Regular expressions and time formatting work on UTF-8 text: make sure the C library's
    // character type is UTF-8 even when the user's locale is not.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication::setApplicationName(QStringLiteral("Quor"));
    QApplication::setApplicationVersion(QStringLiteral("0.9.9"));
    QApplication::setDesktopFileName(QStringLiteral("quor"));
    QApplication::setWindowIcon(QIcon(Paths::resourcesDir() + QStringLiteral("/quor.png")));
    // Tells a window test where things are on the screen; off unless the environment asks.
    const std::unique_ptr<ProbeServer> probe = QRTestProbe::fromEnvironment();
    QRDialogSheets sheets;
    QRSheetServices::setShared(&sheets);
    // The windows beside the main one, in the order of their items in the Window menu.
    QRRawLogController::registerWindow();
    DCCStatusMonitor::registerWindow();
    QRABManager::registerWindow();
    QRSCenterController::registerWindow();
    QRPrefsWindowOpener preferencesWindow;
    QRPreferencesWindowOpener::setShared(&preferencesWindow);
    // The Ident page switches the program's one ident client.
    QRIdentManagerServices identServices;
    QRPrefsController::setIdentServices(&identServices);
    DCCStatusMonitorOpener dccStatusMonitor;
    QRPrefsController::setDCCStatusMonitor(&dccStatusMonitor);
    QuorAppDelegate delegate;
    // The notify and action sheets open over the main window, which the delegate makes at launch.
    const auto mainWindow = [&delegate]() -> QWidget* {
        return delegate.windowController() ? delegate.windowController()->window() : nullptr;
    };
    QRNotifySheets notifySheets(mainWindow);
    QRNotifyList::setSheetOpener(&notifySheets);
    QRActionsController::registerEditorOpener(mainWindow);
    const int status = delegate.run(QApplication::arguments().mid(1));
    QRNotifyList::setSheetOpener(nullptr);
    QRPrefsController::setDCCStatusMonitor(nullptr);
    QRWindowOpeners::clear();
    QRPreferencesWindowOpener::setShared(nullptr);
    QRPrefsController::setIdentServices(nullptr);
    return status;
}
