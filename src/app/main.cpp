// Entry point of the Quor client: the application object, then the delegate runs the program.
#include "QRRegistration.h"
#include "QRTestProbe.h"
#include "QuorAppDelegate.h"
#include "QuorWindowController.h"
#include "QuorThread.h"
#include "Paths.h"
#include "QuorVersion.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace {

// What `quor --help` prints: the arguments and where the files live, for the environment it runs
// in.
QString usage()
{
    return QStringLiteral(
               "Usage: quor [ADDRESS | FILE.qrs]...\n"
               "       quor --help | --version\n"
               "\n"
               "A desktop IRC client.\n"
               "\n"
               "  irc://[nick[:password]@]host[:port][/target[,kind]][?key=channel-key]\n"
               "              connect to the server (port 6667 unless given) and join the\n"
               "              channel (kind ischannel, the default; write # as %23), or open a\n"
               "              message to the nick (kind isuser); a host without a dot names a\n"
               "              server group of the server list\n"
               "  ircs://...  the same over TLS (port 6697 unless given)\n"
               "  FILE.qrs    run the script file after start-up\n"
               "  --help      print this text and exit\n"
               "  --version   print the version and exit\n"
               "\n"
               "A second quor hands its addresses and script files to the one already running.\n"
               "\n"
               "Settings:        %1\n"
               "Scripts, aliases, events and other data: %2\n"
               "Logs and received files (unless chosen otherwise): %3\n")
        .arg(Paths::preferencesFile(), Paths::appSupportDir(), Paths::documentsDir());
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything needs a display or looks for a running Quor.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quor " QUOR_VERSION_STRING "\n", stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QuorThread::setMainThread();
    // Regular expressions and time formatting work on UTF-8 text: make sure the C library's
    // character type is UTF-8 even when the user's locale is not.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication::setApplicationName(QStringLiteral("Quor"));
    QApplication::setApplicationVersion(QStringLiteral(QUOR_VERSION_STRING));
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
