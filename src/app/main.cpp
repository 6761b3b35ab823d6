// Entry point of the Quor client: the application object, then the delegate runs the program.
#include "QRRegistration.h"
#include "QRTestProbe.h"
#include "QuorAppDelegate.h"
#include "QuorWindowController.h"
#include "QuorThread.h"
#include "Paths.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <clocale>
#include <cstring>
#include <langinfo.h>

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
    QuorAppDelegate delegate;
    // The sheets, the windows beside the main one and what the preference panes reach, each
    // registered in its own file (QRRegistration), over the main window the delegate makes at
    // launch; undone once the delegate has run, before it goes.
    const QRRegistrations registrations({[&delegate]() -> QWidget* {
        return delegate.windowController() ? delegate.windowController()->window() : nullptr;
    }});
    return delegate.run(QApplication::arguments().mid(1));
}
