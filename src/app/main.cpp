// Entry point of the Quor client. Until the main window controller exists this opens a plain
// main window titled "Quor" with a Quit command.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>

#include "QuorThread.h"

#include <clocale>
#include <langinfo.h>
#include <cstring>

#include "IRCContactPictures.h"
#include "Paths.h"
#include "QRUserParser.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QuorThread::setMainThread();
    // Regular expressions and time formatting work on UTF-8 text: make sure the C library's
    // character type is UTF-8 even when the user's locale is not.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication::setApplicationName(QStringLiteral("Quor"));
    QApplication::setApplicationVersion(QStringLiteral(QUOR_VERSION_STRING));

    // Channel members get their pictures from the contacts folder.
    IRCContactPictures pictures;
    IRCEngineServices::setUserPictures(&pictures);
    // The script interpreter receives the engine's events and runs the profiles' start scripts.
    QRUserParser::registerWithEngine();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quor"));
    window.resize(900, 600);
    QMenu* fileMenu = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quit = fileMenu->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
