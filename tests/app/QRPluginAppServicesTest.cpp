// The app's side of the script plug-ins: the "User" menu the host object adds items to from any
// thread, made before the last main-menu item and gone with its last item.
#include "QRPluginAppServices.h"
#include "QRPluginManager.h"
#include "QRScriptPluginInterface.h"
#include "TestWait.h"
#include <QAction>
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
