// The application's services for action responses: when the attention request alerts the main
// window and for how long, and the lines saying a user script cannot run yet and showing a
// notification's text, asked from a connection's thread and shown on the main thread.
#include "NotificationCenter.h"
#include "QRActionAppServices.h"
#include "QRActionResponse.h"
#include "QRMessage.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(QRActionAppServicesTest, TheAttentionTypeDecidesWhetherAndHowLongTheWindowAsks)
{
    struct Case {
        int type;
        bool active;
        std::optional<int> duration;
    };
    const QList<Case> cases{
        {0, false, QRActionAppServices::ShortAlertMs}, {0, true, QRActionAppServices::ShortAlertMs},
        {1, false, 0},                                   {1, true, std::nullopt},
        {2, false, 0},                                   {2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.active);
        EXPECT_EQ(QRActionAppServices::alertDuration(c.type, c.active), c.duration);
    }
}

// A user script that cannot be loaded shows a line on the main thread. A rule's desktop
// notification is the notification plug-in's, so the app shows nothing for it.
TEST(QRActionAppServicesTest, AUserScriptThatCannotBeLoadedIsShownOnTheMainThreadAndNotificationsAreLeftToThePlugin)
{
    // The user scripts are the scripts module of the built tree, which the first script loads.
    const QByteArray savedTree = qgetenv("QUOR_TREE_DIR");
    qputenv("QUOR_TREE_DIR", QFile::encodeName(QFileInfo(QStringLiteral(QUOR_BINARY)).dir().absoluteFilePath(QStringLiteral(".."))));
    QWidget window;
    QStringList shown;
    QList<QThread*> threads;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QRMessageNeedDisplay, nullptr, [&](const Notification& n) {
        if (const auto* line = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
            shown.append(QStringLiteral("%1|%2|%3").arg((*line)->type()).arg(n.object ? "object" : "none", (*line)->message()));
            threads.append(QThread::currentThread());
        }
    });
    QRActionAppServices services(nullptr, &window);
    services.registerShared();
    EXPECT_EQ(QRActionServicesRegistry::get(), &services);

    QThread* worker = QThread::create([] {
        QRActionServicesRegistry::get()->runUserScript(QStringLiteral("/home/u/hello.js"));
        NotificationCenter::defaultCenter()->post(
            QRActionResponse::NotificationName, nullptr,
            {{QRActionResponse::NotificationTitleKey, QStringLiteral("Action: Friends")},
             {QRActionResponse::NotificationDescriptionKey, QStringLiteral("ana is on")},
             {QRActionResponse::NotificationStickyKey, false}});
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }));
    QCoreApplication::processEvents();
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    savedTree.isNull() ? qunsetenv("QUOR_TREE_DIR") : qputenv("QUOR_TREE_DIR", savedTree);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("14|none|I cannot load the AppleScript at path '/home/u/hello.js'.")}));
    EXPECT_EQ(threads, (QList<QThread*>{QThread::currentThread()}));
    // Without a sound controller there is no sound to play.
    EXPECT_FALSE(services.playSound(QStringLiteral("Glass")));
}

TEST(QRActionAppServicesTest, TheServicesTakeThemselvesBackWhenTheyGo)
{
    {
        QRActionAppServices services(nullptr, nullptr);
        services.registerShared();
    }
    EXPECT_EQ(QRActionServicesRegistry::get(), nullptr);
}

} // namespace
