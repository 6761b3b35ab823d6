// quor-crash-reporter [CRASH_LOG]: started by quor's fatal-signal handler with the crash log it
// has just written; without one it waits for a new report in Quor's CrashReports folder.
#include "Paths.h"
#include "PropertyList.h"
#include "QRCrashReporter.h"
#include "QRCrashReporterProbe.h"
#include "UserDefaults.h"

#include <QApplication>

namespace {

// The support address from Quor's preferences, read without changing the file.
QString supportAddress()
{
    const auto preferences = PropertyList::readFile(Paths::preferencesFile());
    const QString address = preferences
                                ? preferences->toMap().value(QString::fromLatin1(QRCrashReporter::SupportAddressKey)).toString().trimmed()
                                : QString();
    return address.isEmpty() ? QString::fromLatin1(QRCrashReporter::DefaultSupportAddress) : address;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quor Crash Reporter"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    const QString crashLog = arguments.size() > 1 ? arguments.at(1) : QString();
    Paths::ensureDir(Paths::configDir());
    auto settings = std::make_shared<UserDefaults>(Paths::crashReporterSettingsFile());
    QRCrashReporter reporter(crashLog, Paths::crashReportsDir(), settings, supportAddress());
    QObject::connect(&reporter, &QRCrashReporter::finished, &app, &QApplication::quit, Qt::QueuedConnection);
    // What the window shows, for a test that drives the program (off without its variable).
    const std::unique_ptr<ProbeServer> probe = QRCrashReporterProbe::fromEnvironment();
    reporter.start();
    return app.exec();
}
