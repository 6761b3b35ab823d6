// The whole engine under load, without the GUI: one connection through the connection
// controller to a scripted server (bench/blaster.py), every notification handled on the main
// thread as the application would, and the figures printed when the server ends the link.
//
//   load_engine --port P [--host 127.0.0.1] [--nick bench] [--timeout 300] [--no-flood-protection]
//               [--count-handler]
//
// --count-handler registers the script interpreter for the engine's events with one
// "OnChannelMessage" handler that only counts ("%Lines++"), and adds "handler_count=C" to the line.
// With flood protection on (the default setting) most of a burst from few senders is dropped as a
// flood before it is shown; without it every line reaches the main thread.
//
// Prints one line: "main_thread_lines=N vmhwm_kb=K", where N counts the "MessageNeedDisplay"
// notifications the main thread handled and K is the peak resident memory read from
// /proc/self/status once the link closed (after the server's PING was answered). Exit status 0 when the connection
// registered and closed, 1 otherwise.
#include "BenchAppServices.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "QREventManager.h"
#include "QRObject.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

namespace {

struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString nick = QStringLiteral("bench");
    int timeoutSeconds = 300;
    bool floodProtection = true;
    bool countHandler = false;
};

Options parseOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({{QStringLiteral("host"), QStringLiteral("Server address."), QStringLiteral("host")},
                       {QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("port")},
                       {QStringLiteral("nick"), QStringLiteral("Nickname."), QStringLiteral("nick")},
                       {QStringLiteral("timeout"), QStringLiteral("Seconds before giving up."), QStringLiteral("seconds")},
                       {QStringLiteral("no-flood-protection"), QStringLiteral("Show every line, however fast a sender.")},
                       {QStringLiteral("count-handler"), QStringLiteral("Run a counting OnChannelMessage script handler.")}});
    parser.process(app);
    Options options;
    if (parser.isSet(QStringLiteral("host")))
        options.host = parser.value(QStringLiteral("host"));
    options.port = parser.value(QStringLiteral("port")).toInt();
    if (parser.isSet(QStringLiteral("nick")))
        options.nick = parser.value(QStringLiteral("nick"));
    if (parser.isSet(QStringLiteral("timeout")))
        options.timeoutSeconds = parser.value(QStringLiteral("timeout")).toInt();
    options.floodProtection = !parser.isSet(QStringLiteral("no-flood-protection"));
    options.countHandler = parser.isSet(QStringLiteral("count-handler"));
    if (options.port <= 0 || options.port > 65535 || options.timeoutSeconds <= 0)
        parser.showHelp(2);
    return options;
}

// Peak resident set size in KiB ("VmHWM:   12345 kB"), or -1.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Counts the display notifications on the main thread, as the message views would take them.
class DisplayCounter : public QObject {
public:
    DisplayCounter()
    {
        NotificationCenter::defaultCenter()->addObserver(this, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            if (n.payloadAs<std::shared_ptr<const QRMessage>>())
                ++m_lines;
        });
    }
    ~DisplayCounter() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    qint64 lines() const { return m_lines; }

private:
    qint64 m_lines = 0;
};

// Watches the connection until it was registered and then lost its link, or time runs out.
int runUntilClosed(QuorConnectionController& controller, const Options& options)
{
    bool registered = false;
    int result = 1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<IRCConnection*> connections = controller.ircConnections();
        IRCConnection* connection = connections.isEmpty() ? nullptr : connections.first();
        if (connection && connection->isRegistered())
            registered = true;
        if (registered && connection && !connection->isConnected() && !connection->isRegistered()) {
            result = 0;
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(options.timeoutSeconds * 1000, [] { QCoreApplication::quit(); });
    poll.start();
    QCoreApplication::exec();
    if (result != 0)
        std::fprintf(stderr, "load_engine: %s\n", registered ? "the link did not close in time" : "never registered");
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const Options options = parseOptions(app);
    BenchAppServices services;
    QRObject::setSharedQuorInstance(&services);
    // A lost link ends the run instead of starting another session.
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    QuorPreferences::sharedPreferences()->setFloodProtection(options.floodProtection);

    if (options.countHandler) {
        QRUserParser::registerWithEngine();
        QREventManager::sharedEventManager()->addEventWithName(QStringLiteral("count"), QStringLiteral("%Lines++"),
                                                               true, true, QStringLiteral("OnChannelMessage"));
    }
    DisplayCounter counter;
    QuorConnectionController controller;
    controller.connectWithProfile({{QStringLiteral("ConnectionID"), 1},
                                   {QStringLiteral("IRCServerName"), options.host},
                                   {QStringLiteral("Port"), options.port},
                                   {QStringLiteral("NickName"), options.nick},
                                   {QStringLiteral("TextEncoding"), 4u}});
    const int result = runUntilClosed(controller, options);
    const long peak = peakResidentKiB();
    // Lines posted before the link closed are still queued for the main thread: deliver them.
    QCoreApplication::sendPostedEvents();
    controller.closeAllConnectionsAndWait(QStringLiteral("done"), 10000);
    std::printf("main_thread_lines=%lld vmhwm_kb=%ld", static_cast<long long>(counter.lines()), peak);
    if (options.countHandler) {
        const QRDataContainerPtr& globals = QRUserParser::sharedUserParser()->globalDataContainer();
        std::printf(" handler_count=%s", qPrintable(globals->variableWithName(QStringLiteral("Lines")).value_or(QStringLiteral("0"))));
    }
    std::printf("\n");
    QRObject::setSharedQuorInstance(nullptr);
    return result;
}
