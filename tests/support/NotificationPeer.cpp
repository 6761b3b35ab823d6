/*
 * Runs a notification server and a bus monitor as child processes and turns the monitor's printed
 * text into Note records. start() brings up dunst first, asks it for its capabilities over a
 * short-lived bus connection, then starts dbus-monitor on the same bus. From then on the monitor's
 * output gathers in m_output, and notes() parses that whole text again at each call, so counts run
 * from the start of the watch.
 */
#include "NotificationPeer.h"

#include "Peers.h"
#include "TestWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcessEnvironment>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

// Asks the process to end and kills it after five seconds. The last wait collects a killed
// process; after a normal end it returns at once.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

NotificationPeer::~NotificationPeer()
{
    stop(m_monitor);
    stop(m_dunst);
}

bool NotificationPeer::installed()
{
    return !Peers::findProgram(QStringLiteral("dunst")).isEmpty();
}

bool NotificationPeer::start(const QString& display, const QString& busAddress, QString* why)
{
    if (!installed()) {
        *why = QStringLiteral("dunst is not installed");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The display and bus are set for the child alone; the test's own environment stays as it was.
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    m_dunst.setProcessEnvironment(environment);
    m_dunst.setProcessChannelMode(QProcess::MergedChannels);
    // Markup in bodies on: the server says so in its capabilities ("body-markup").
    QFile config(m_dir.filePath(QStringLiteral("dunstrc")));
    if (!config.open(QIODevice::WriteOnly) || config.write("[global]\n    markup = full\n") < 0) {
        *why = QStringLiteral("cannot write dunst's configuration");
        return false;
    }
    // Closing writes out the buffered text before dunst reads the file.
    config.close();
    m_dunst.start(Peers::findProgram(QStringLiteral("dunst")), {QStringLiteral("-config"), config.fileName()});
    const QString watch = QStringLiteral("notification-peer-watch");
    // The block ends the life of bus before disconnectFromBus() below, since a connection stays
    // open as long as a QDBusConnection object refers to it.
    bool up = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, watch);
        // interface() is null when the connection failed, so it is tested before use.
        up = waitUntil([&] { return bus.interface() && bus.interface()->isServiceRegistered(Service).value(); });
        // If dunst is not up, the reply is an error and value() gives an empty list; up decides
        // about failure further down.
        const QDBusReply<QStringList> capabilities = bus.call(QDBusMessage::createMethodCall(
            Service, QStringLiteral("/org/freedesktop/Notifications"), Service, QStringLiteral("GetCapabilities")));
        m_capabilities = capabilities.value();
    }
    // Qt hands out an existing connection for a known name, so this name must be released before a
    // later start() with another bus address.
    QDBusConnection::disconnectFromBus(watch);
    if (!up) {
        *why = QStringLiteral("dunst did not take the notification service: ") + QString::fromLocal8Bit(m_dunst.readAll());
        return false;
    }
    m_monitor.start(Peers::findProgram(QStringLiteral("dbus-monitor")),
                    {QStringLiteral("--address"), busAddress,
                     QStringLiteral("type='method_call',interface='org.freedesktop.Notifications',member='Notify'")});
    // A started process is not yet connected to the bus. The first signal in its output shows that
    // it is, so calls a test makes too early are not missed.
    const bool watching = m_monitor.waitForStarted(5000) && waitUntil([&] {
        m_monitor.waitForReadyRead(50);
        m_output += QString::fromUtf8(m_monitor.readAllStandardOutput());
        return m_output.contains(QStringLiteral("NameAcquired")) || m_output.contains(QStringLiteral("signal"));
    });
    if (!watching)
        *why = QStringLiteral("dbus-monitor did not start watching");
    return watching;
}

QList<NotificationPeer::Note> NotificationPeer::notes()
{
    // Reading takes the new text from the process, so it must be added to m_output. A call that
    // arrived in two pieces becomes whole at a later parse.
    m_output += QString::fromUtf8(m_monitor.readAllStandardOutput());
    return parse(m_output);
}

bool NotificationPeer::waitForNotes(qsizetype count, int timeoutMs)
{
    // waitForReadyRead() lets QProcess take in output without a running event loop. count is the
    // total since the watch began, not the number of new calls.
    return waitUntil([&] {
        m_monitor.waitForReadyRead(50);
        return notes().size() >= count;
    }, timeoutMs);
}

QString NotificationPeer::log()
{
    // Called for its side effect of moving the monitor's pending output into m_output.
    notes();
    return m_output + QStringLiteral("\n-- dunst:\n") + QString::fromLocal8Bit(m_dunst.readAll());
}

QList<NotificationPeer::Note> NotificationPeer::parse(const QString& output)
{
    QList<Note> found;
    const QStringList calls = output.split(QStringLiteral("method call "));
    for (const QString& call : calls) {
        if (!call.contains(QStringLiteral("member=Notify")))
            continue;
        QStringList strings;
        Note note;
        bool desktopEntryNext = false;
        for (const QString& line : call.split(u'\n')) {
            // A hint is a dict entry: its key's line, then its variant's.
            if (desktopEntryNext && line.contains(QStringLiteral("string \""))) {
                // The text starts 8 characters after the match, the length of "string" with its
                // blank and quote; chop() removes the closing quote.
                QString value = line.mid(line.indexOf(QStringLiteral("string \"")) + 8);
                value.chop(1);
                note.desktopEntry = value;
                desktopEntryNext = false;
                continue;
            }
            if (line.contains(QStringLiteral("string \"desktop-entry\""))) {
                desktopEntryNext = true;
                continue;
            }
            // Arguments of the call itself are indented by three blanks.
            if (line.startsWith(QStringLiteral("   string \""))) {
                // Three blanks and those 8 characters make 11: from a line with "Hi" in quotes,
                // mid(11) leaves Hi and a quote, and chop(1) leaves Hi.
                QString text = line.mid(11);
                text.chop(1);
                strings.append(text);
            } else if (line.startsWith(QStringLiteral("   int32 "))) {
                note.expire = line.mid(9).toInt();
            } else if (line.contains(QStringLiteral("string \"image-data\""))) {
                note.image = true;
            }
        }
        // A call dbus-monitor has not finished printing yet ends without its expire timeout.
        if (note.expire == -2)
            continue;
        // The call's own strings come as application name, icon, summary and body. The replaced id
        // between the first two is a uint32 and does not shift the positions.
        if (strings.size() >= 4) {
            note.icon = strings.at(1);
            note.summary = strings.at(2);
            note.body = strings.at(3);
        }
        found.append(note);
    }
    return found;
}
