/*
 * Runs dbus-daemon as a child process. start() writes a bus configuration into the temporary
 * folder, launches the daemon with it and reads the bus address from its standard output. Each
 * failing path there sets *reason, so the pointer must not be null. The destructor calls stop()
 * while the process and folder members still exist.
 */
#include "DBusPeer.h"

#include <QFile>
#include <QStandardPaths>

namespace {

QByteArray configuration(const QString& socketPath)
{
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>unix:path=")
        + socketPath.toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow user=\"*\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow receive_sender=\"*\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}

} // namespace

DBusPeer::~DBusPeer()
{
    stop();
}

bool DBusPeer::start(QString* reason)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    // QTemporaryDir creates its folder on construction, so a failure to do so first shows here.
    if (!m_dir.isValid()) {
        *reason = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(configuration(m_dir.filePath(QStringLiteral("bus"))))
            < 0) {
        *reason = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole file.
    config.close();

    m_process.setProgram(program);
    // With --nofork the daemon stays the process that m_process holds, so stop() can end it.
    m_process.setArguments({QStringLiteral("--config-file=") + configPath,
                            QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // Keeps error text out of the address and available for *reason.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *reason = QStringLiteral("dbus-daemon did not start: %1").arg(m_process.errorString());
        return false;
    }
    QByteArray output;
    // The address line may arrive in pieces. The loop ends at the first newline, or when a wait of
    // ten seconds brings no output or the process ends.
    while (!output.contains('\n') && m_process.waitForReadyRead(10000))
        output += m_process.readAllStandardOutput();
    m_address = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    if (m_address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        stop();
        return false;
    }
    return true;
}

void DBusPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A daemon that ignores the polite request for five seconds is killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_address.clear();
}
