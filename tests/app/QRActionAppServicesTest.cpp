// The application's services for action responses: when the attention request alerts the main
// window and for how long, and the console line of a user script that cannot run yet, asked
// from a connection's thread and shown on the main thread.
#include "QRActionAppServices.h"
#include "TestWait.h"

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

TEST(QRActionAppServicesTest, AUserScriptRequestIsReportedOnTheMainThread)
{
    QWidget window;
    QStringList reported;
    QList<QThread*> threads;
    QRActionAppServices services(nullptr, &window, [&](const QString& line) {
        reported.append(line);
        threads.append(QThread::currentThread());
    });
    services.registerShared();
    EXPECT_EQ(QRActionServicesRegistry::get(), &services);

    QThread* worker = QThread::create([] { QRActionServicesRegistry::get()->runUserScript(QStringLiteral("/home/u/hello.js")); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringList{QStringLiteral("User scripts are not available yet: /home/u/hello.js was not run")});
    EXPECT_EQ(threads.value(0), QThread::currentThread());
    // Asking while nothing plays: no sound controller, no sound.
    EXPECT_FALSE(services.playSound(QStringLiteral("Glass")));
}

TEST(QRActionAppServicesTest, TheServicesTakeThemselvesBackWhenTheyGo)
{
    {
        QRActionAppServices services(nullptr, nullptr, {});
        services.registerShared();
    }
    EXPECT_EQ(QRActionServicesRegistry::get(), nullptr);
}

} // namespace
