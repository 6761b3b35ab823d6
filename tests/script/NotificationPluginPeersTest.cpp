// The notification plug-ins with a real notification server: dunst on a private session bus
// and an Xvfb display of the test's own, watched by dbus-monitor. The Growl bundle (the host version
// before this one) turns irssi's private notice on ngircd into a desktop notification; Yawper, the
// one the program's bundles register, refuses to load and says why where no service can show
// notifications, and loads once one runs.
#include "DBusPeer.h"
#include "FunctionsFixture.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IrssiPeer.h"
#include "NotificationCenter.h"
#include "NotificationPeer.h"
#include "PeerSessionConnect.h"
#include "Peers.h"
#include "QREventDispatch.h"
#include "QRPluginManager.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SysLog.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using NpNote = NotificationPeer::Note;

class NotificationPluginPeersTest : public FunctionsFixture {
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        QString why;
        REQUIRE_PEER(NotificationPeer::installed(), QStringLiteral("dunst is not installed"));
        REQUIRE_PEER(m_bus.start(&why), why);
        m_savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        // The session's events reach the interpreter, and through it the plug-ins.
        QRUserParser::registerWithEngine();
        m_savedPrefs = QuorPreferences::sharedPreferences()->dataQueueTimeout();
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    }
    void TearDown() override
    {
        if (m_registry && m_server)
            EXPECT_TRUE(m_registry->closeAllConnectionsAndWait(QStringLiteral("bye"), 10000));
        IRCEngineServices::setScriptEvents(nullptr);
        QREventDispatch::setPluginTargets(nullptr);
        parser().setPluginHost(nullptr);
        m_manager.reset();
        m_notifications.reset();
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
        if (m_savedBus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedBus);
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(m_savedPrefs);
        FunctionsFixture::TearDown();
    }

    // Xvfb on a display it picks, then dunst on it and the private bus, then dbus-monitor.
    bool startNotificationServer(QString* why)
    {
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QString display;
        waitUntil([&] {
            m_xvfb.waitForReadyRead(100);
            display += QString::fromLatin1(m_xvfb.readAllStandardOutput());
            return display.contains(u'\n');
        });
        if (!display.contains(u'\n')) {
            *why = QStringLiteral("Xvfb did not start");
            return false;
        }
        m_notifications = std::make_unique<NotificationPeer>();
        if (!m_notifications->start(u':' + display.trimmed(), m_bus.address(), why))
            return false;
        m_capabilities = m_notifications->capabilities();
        return true;
    }
    // The Notify calls seen so far.
    QList<NpNote> notes() { return m_notifications->notes(); }
    bool waitForNotes(qsizetype count) { return m_notifications->waitForNotes(count); }
    QString notesLog() { return m_notifications ? m_notifications->log() : QString(); }
    // A plug-ins folder with a copy of the tree's bundle name, and a manager over it.
    QRPluginManager& manager(const QString& name, int hostVersion)
    {
        const QString bundle = m_plugins.filePath(name + QStringLiteral(".plugin"));
        EXPECT_TRUE(QDir().mkpath(bundle));
        for (const QString& file : {QStringLiteral("Info.plist"), name + QStringLiteral(".so")})
            EXPECT_TRUE(QFile::copy(QStringLiteral(QUOR_PLUGINS_DIR "/") + name + QStringLiteral(".plugin/") + file,
                                    bundle + u'/' + file));
        m_manager = std::make_unique<QRPluginManager>(m_plugins.path(), QRPluginManager::Clock(), hostVersion);
        parser().setPluginHost(m_manager.get());
        QREventDispatch::setPluginTargets(m_manager.get());
        m_manager->loadPluginList();
        return *m_manager;
    }
    bool run(const QString& text)
    {
        QRCommand frame(text, nullptr, nullptr);
        return parser().parseCommand(frame);
    }

    DBusPeer m_bus;
    QProcess m_xvfb;
    std::unique_ptr<NotificationPeer> m_notifications;
    QStringList m_capabilities;
    QTemporaryDir m_plugins;
    std::unique_ptr<QRPluginManager> m_manager;
    std::unique_ptr<RunningPeer> m_server;
    QuorConnectionController* m_registry = nullptr;

private:
    QByteArray m_savedBus;
    float m_savedPrefs = 0.0f;
};

TEST_F(NotificationPluginPeersTest, IrssisPrivateNoticeBecomesADesktopNotificationWithItsTextMadeSafe)
{
    QString why;
    ASSERT_TRUE(startNotificationServer(&why)) << why.toStdString();
    ASSERT_TRUE(m_capabilities.contains(QStringLiteral("body-markup"))) << m_capabilities.join(u' ').toStdString();
    // Growl, through its bridge, is the notification plug-in of the host version before this one.
    QRPluginManager& plugins = manager(QStringLiteral("Growl"), 1);
    ASSERT_EQ(plugins.loadedPlugins().size(), 1) << "Growl loads at start-up";
    EXPECT_EQ(plugins.loadedPlugins().first().plugin->displayName(), QStringLiteral("Growl Plugin"));

    m_server = Peers::startNgircd(Peers::NgircdConfig{}, &why);
    REQUIRE_PEER(m_server, why);
    std::unique_ptr<IrssiPeer> irssi = IrssiPeer::start(m_server->port(), QStringLiteral("irsbot"), &why);
    REQUIRE_PEER(irssi, why);
    m_registry = QuorConnectionController::sharedConnectionController();
    IRCConnection* connection = connectRegistered(m_server->port(), QStringLiteral("quorbot"));
    ASSERT_TRUE(connection);

    // With the defaults a private message is not shown; the private notice after it is, with
    // IRC styles removed and markup escaped (dunst reads markup in bodies).
    irssi->type(QStringLiteral("/msg quorbot a private message"));
    irssi->type(QStringLiteral("/notice quorbot \x02look\x02 <b>here</b> & \x03" "4red"));
    ASSERT_TRUE(waitForNotes(1)) << notesLog().toStdString() << irssi->logs().right(800).toStdString();
    QList<NpNote> seen = notes();
    ASSERT_EQ(seen.size(), 1) << notesLog().toStdString();
    EXPECT_EQ(seen.at(0).summary, QStringLiteral("Private Notice"));
    EXPECT_EQ(seen.at(0).body, QStringLiteral("irsbot: look &lt;b&gt;here&lt;/b&gt; &amp; red"));
    EXPECT_EQ(seen.at(0).expire, -1);

    // GROWL.NOTIFY: no title is a warning and nothing is sent; -S stays on screen; an icon file
    // is taken only when it is an image.
    takeShown();
    ASSERT_TRUE(run(QStringLiteral("GROWL.NOTIFY")));
    // (Lines of the connection's own may still be arriving beside it.)
    const QStringList shown = takeShown();
    EXPECT_EQ(shown.filter(QStringLiteral("Missing title")).size(), 1) << shown.join(u'\n').toStdString();
    QTemporaryDir files;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(files.filePath(QStringLiteral("icon.png"))));
    QFile junk(files.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    ASSERT_TRUE(run(QStringLiteral("GROWL.NOTIFY -S Sticky")));
    ASSERT_TRUE(run(QStringLiteral("GROWL.NOTIFY Pictured text %1").arg(files.filePath(QStringLiteral("icon.png")))));
    ASSERT_TRUE(run(QStringLiteral("GROWL.NOTIFY Junk text %1").arg(files.filePath(QStringLiteral("junk.png")))));
    // An action rule's notification, posted on a connection's thread.
    NotificationCenter::defaultCenter()->post(QStringLiteral("QRActionManagerNotification"), nullptr,
                                              {{QStringLiteral("GROWL_NOTIFICATION_TITLE"), QStringLiteral("Action: Friends")},
                                               {QStringLiteral("GROWL_NOTIFICATION_DESCRIPTION"), QStringLiteral("ana is on")},
                                               {QStringLiteral("GROWL_NOTIFICATION_STICKY"), true}});
    ASSERT_TRUE(waitForNotes(5)) << notesLog().toStdString();
    seen = notes();
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen.at(1).summary, QStringLiteral("Sticky"));
    EXPECT_EQ(seen.at(1).body, QString(""));
    EXPECT_EQ(seen.at(1).expire, 0);
    EXPECT_EQ(seen.at(2).summary, QStringLiteral("Pictured"));
    EXPECT_TRUE(seen.at(2).image);
    EXPECT_EQ(seen.at(2).expire, -1);
    EXPECT_EQ(seen.at(3).summary, QStringLiteral("Junk"));
    EXPECT_FALSE(seen.at(3).image);
    EXPECT_EQ(seen.at(4).summary, QStringLiteral("Action: Friends"));
    EXPECT_EQ(seen.at(4).body, QStringLiteral("ana is on"));
    EXPECT_EQ(seen.at(4).expire, 0);
}

TEST_F(NotificationPluginPeersTest, TheProgramsYawperLoadsOnlyWhereANotificationServiceAnswers)
{
    // The bundles the program ships, at its host version: Yawper is the one registered for GROWL.
    QStringList logged;
    SysLog::setSinkForTesting([&logged](const QString& line) { logged.append(line); });
    m_manager = std::make_unique<QRPluginManager>(QStringLiteral(QUOR_PLUGINS_DIR), QRPluginManager::Clock(),
                                                  QRPluginManager::HostVersion);
    QRPluginManager& plugins = *m_manager;
    parser().setPluginHost(&plugins);
    QREventDispatch::setPluginTargets(&plugins);
    plugins.loadPluginList();
    EXPECT_TRUE(plugins.pluginDictionary().value(QStringLiteral("GROWL")).endsWith(QStringLiteral("/Yawper.plugin")))
        << plugins.pluginDictionary().value(QStringLiteral("GROWL")).toStdString();
    // No notification service on the private bus: Yawper refuses, says why, and GROWL is unknown.
    EXPECT_FALSE(plugins.pluginForPrefix(QStringLiteral("GROWL")));
    SysLog::setSinkForTesting({});
    EXPECT_TRUE(logged.contains(QStringLiteral("Yawper: desktop notifications are off: no notification service "
                                               "(org.freedesktop.Notifications) runs on the session bus")))
        << logged.join(u'\n').toStdString();
    takeShown();
    EXPECT_FALSE(run(QStringLiteral("GROWL.NOTIFY Nobody hears")));

    QString why;
    ASSERT_TRUE(startNotificationServer(&why)) << why.toStdString();
    const QRPluginPtr yawper = plugins.pluginForPrefix(QStringLiteral("GROWL"));
    ASSERT_TRUE(yawper);
    EXPECT_EQ(yawper->version(), QStringLiteral("1.2"));
    // A notify-list event without its nick sends neither title nor description.
    QREventDispatch::doEvent(QStringLiteral("OnNotifyOnLine"), false, nullptr, {});
    QREventDispatch::doEvent(QStringLiteral("OnNotifyOnLine"), false, nullptr, {QStringLiteral("ana!a@b")});
    ASSERT_TRUE(waitForNotes(2)) << notesLog().toStdString();
    const QList<NpNote> seen = notes();
    EXPECT_EQ(seen.at(0).summary, QString(""));
    EXPECT_EQ(seen.at(0).body, QString(""));
    EXPECT_EQ(seen.at(1).summary, QStringLiteral("Notify OnLine"));
    EXPECT_EQ(seen.at(1).body, QStringLiteral("ana is on"));
}

} // namespace

