// The app's side of the script plug-ins: the "User" menu the host object adds items to from any
// thread, made before the last main-menu item and gone with its last item.
#include "QRPluginAppServices.h"
#include "QRPluginManager.h"
#include "QRScriptPluginInterface.h"
#include "TestWait.h"
#include "UserDefaults.h"
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QStringList pasTitles(const QMenuBar& bar)
{
    QStringList titles;
    for (QAction* action : bar.actions())
        titles.append(action->text());
    return titles;
}

TEST(QRPluginAppServicesTest, MenuItemsFromAnyThreadGoToTheUserMenuWhichLeavesWithItsLastItem)
{
    QTemporaryDir dir;
    QRPluginManager manager(dir.path());
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    bar.addMenu(QStringLiteral("Help"));
    QRPluginAppServices services(&manager, &bar);
    services.registerShared();
    QRScriptPluginInterface* host = manager.pluginInterface();

    QAction first(QStringLiteral("First"));
    QAction second(QStringLiteral("Second"));
    // From a thread of its own, as a plug-in command run by a connection would.
    QThread* worker = QThread::create([&] {
        host->addMenuItem(&first);
        host->addMenuItem(&second);
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return services.userMenu() && services.userMenu()->actions().size() == 2; }));
    EXPECT_EQ(pasTitles(bar), (QStringList{QStringLiteral("File"), QStringLiteral("User"), QStringLiteral("Help")}));
    EXPECT_EQ(services.userMenu()->actions(), (QList<QAction*>{&first, &second}));

    host->removeMenuItem(&first);
    EXPECT_EQ(services.userMenu()->actions(), QList<QAction*>{&second});
    host->removeMenuItem(&second);
    EXPECT_EQ(services.userMenu(), nullptr);
    EXPECT_EQ(pasTitles(bar), (QStringList{QStringLiteral("File"), QStringLiteral("Help")}));
    // A null item only makes the menu.
    host->addMenuItem(nullptr);
    ASSERT_NE(services.userMenu(), nullptr);
    EXPECT_TRUE(services.userMenu()->actions().isEmpty());
    EXPECT_EQ(pasTitles(bar), (QStringList{QStringLiteral("File"), QStringLiteral("User"), QStringLiteral("Help")}));
}

} // namespace

namespace {

// The Plugins page's catalogue over the shipped bundles, and the notification plug-in's settings
// view: a box turned on subscribes its event at once and stores its state; off unsubscribes it.
TEST(QRPluginAppServicesTest, TheCatalogueListsTheBundlesAndASettingsBoxSubscribesAtOnce)
{
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("Growl"), QStringLiteral("Server")}) {
        const QString bundle = dir.filePath(name + QStringLiteral(".plugin"));
        ASSERT_TRUE(QDir().mkpath(bundle));
        for (const QString& file : {QStringLiteral("Info.plist"), name + QStringLiteral(".so")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUOR_PLUGINS_DIR "/") + name + QStringLiteral(".plugin/") + file,
                                    bundle + u'/' + file));
    }
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(QStringLiteral("GPPrivateMessage"));
    defaults->removeObjectForKey(QStringLiteral("GPPrivateNotice"));
    // Growl is the notification plug-in of the host version before this one (this one's, Yawper,
    // loads only where a notification service runs; its settings view is the same).
    QRPluginManager manager(dir.path(), {}, 1);
    manager.loadPluginList();
    QMenuBar bar;
    QRPluginAppServices services(&manager, &bar);

    QStringList listed;
    for (const QRPlugInInfo& info : services.plugIns())
        listed.append(info.name + u'|' + info.displayName + u'|' + info.version + u'|' + info.comment);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Growl|Growl Plugin|1.4|Growl notifications"),
                                   QStringLiteral("Server|Server Plugin|1.0|IRC connection info functions")}));
    EXPECT_EQ(services.infoView(QStringLiteral("Server")), nullptr);

    QWidget* view = services.infoView(QStringLiteral("Growl"));
    ASSERT_TRUE(view);
    auto* messages = view->findChild<QCheckBox*>(QStringLiteral("GPPrivateMessage"));
    auto* notices = view->findChild<QCheckBox*>(QStringLiteral("GPPrivateNotice"));
    ASSERT_TRUE(messages && notices);
    EXPECT_FALSE(messages->isChecked());
    EXPECT_TRUE(notices->isChecked());
    EXPECT_FALSE(manager.hasTargetsForEvent(QStringLiteral("OnPrivateMessage")));
    EXPECT_TRUE(manager.hasTargetsForEvent(QStringLiteral("OnPrivateNotice")));

    messages->setChecked(true);
    EXPECT_TRUE(manager.hasTargetsForEvent(QStringLiteral("OnPrivateMessage")));
    EXPECT_EQ(defaults->persistentValue(QStringLiteral("GPPrivateMessage")), QVariant(true));
    messages->setChecked(false);
    notices->setChecked(false);
    EXPECT_FALSE(manager.hasTargetsForEvent(QStringLiteral("OnPrivateMessage")));
    EXPECT_FALSE(manager.hasTargetsForEvent(QStringLiteral("OnPrivateNotice")));
    EXPECT_EQ(defaults->persistentValue(QStringLiteral("GPPrivateMessage")), QVariant(false));
    EXPECT_EQ(defaults->persistentValue(QStringLiteral("GPPrivateNotice")), QVariant(false));
    defaults->removeObjectForKey(QStringLiteral("GPPrivateMessage"));
    defaults->removeObjectForKey(QStringLiteral("GPPrivateNotice"));
    defaults->synchronize();
}

} // namespace
