// Every command and function of a script that reaches the windows, run by the interpreter on a
// worker thread (as a connection's events and timers run them) over the real main window on the
// offscreen platform: ACTIVATE, CLEAR, HISTORY, OPENURL, SERVER without a host, QUIT -Q, DEFMENU,
// POPUP, "$?", $away and $window.open. Each does its widget work on the main thread (the main
// thread check counts no violation), and each has its effect. Once the application shuts down a
// worker no longer waits for the main thread.
#include "../../irc/ChannelTestSupport.h"
#include "ScriptHostFakes.h"
#include "NotificationCenter.h"
#include "SysLog.h"
#include "QRContext.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRScriptAppBridge.h"
#include "windows/QRSMWindowController.h"
#include "QRScriptHost.h"
#include "QRScriptUIServices.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "TestWait.h"
#include "input/QuorTextView.h"
#include "menus/QRMainThreadCheck.h"
#include "views/QRChannelView.h"

#include <QApplication>
#include <QDesktopServices>
#include "QuorInputFieldSheet.h"
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Takes the "quortest:" addresses OPENURL hands to the desktop, noting the thread.
class URLReceiver : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    bool onMainThread = true;
public Q_SLOTS:
    void open(const QUrl& url)
    {
        urls.append(url);
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
};

class QRScriptThreadsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        QRMainThreadCheck::resetViolations();
        QRPopupsManager::load();
        registry = QuorConnectionController::sharedConnectionController();
        windows = std::make_unique<QuorWindowController>(registry, &scripts);
        windows->showWindow();
        bridge = std::make_unique<QRScriptAppBridge>(windows.get());
        services = std::make_unique<QRScriptUIServices>(windows.get(), [this] { ++quits; });
        popups = std::make_unique<QRPopupMenuPresenter>(&scripts);
        QRScriptAppServices::setShared(bridge.get());
        services->registerShared();
        QRScriptMenuServices::setShared(popups.get());
        QDesktopServices::setUrlHandler(QStringLiteral("quortest"), &urls, "open");
        registry->addContext(connection.get());
        windows->reloadOutline();
        context = connection.get();
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("quortest"));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QRSMWindowController*>(window))
                window->close();
        }
        popups->contextualMenu()->hide();
        QRScriptMenuServices::setShared(nullptr);
        QRScriptAppServices::setShared(nullptr);
        services.reset();
        bridge.reset();
        popups.reset();
        windows.reset();
        if (QRContext* made = registry->contextWithName(QStringLiteral("Worker window")))
            registry->removeContext(made);
        registry->removeContext(connection.get());
        QRPopupsManager::load();
        ChannelTest::TearDown();
    }

    // Runs script on a worker thread in context while the main thread turns its event loop;
    // false when it did not end in time.
    bool runOnWorker(const QString& script)
    {
        std::atomic<bool> done{false};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            QRUserParser::sharedUserParser()->parseCommandBuffer(script, context, {});
            done = true;
        }));
        worker->start();
        const bool ended = waitUntil([&] { return done.load(); }, 20000);
        worker->wait();
        return ended;
    }

    QuorConnectionController* registry = nullptr;
    NoScripts scripts;
    URLReceiver urls;
    std::unique_ptr<QuorWindowController> windows;
    std::unique_ptr<QRScriptAppBridge> bridge;
    std::unique_ptr<QRScriptUIServices> services;
    std::unique_ptr<QRPopupMenuPresenter> popups;
    QRContext* context = nullptr;
    int quits = 0;
};

// Answers each input window the main thread shows with text.
void answerInputWindows(QTimer& user, const QString& text)
{
    QObject::connect(&user, &QTimer::timeout, &user, [text] {
        auto* dialog = qobject_cast<QuorInputFieldSheet*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        dialog->setInputString(text);
        dialog->accept();
    });
    user.start(10);
}

} // namespace

TEST_F(QRScriptThreadsTest, EveryWindowCommandAndFunctionFromAWorkerRunsItsWidgetWorkOnTheMainThread)
{
    const QString id = context->stringContextID();
    context->setHistory({AttributedText(QStringLiteral("typed before"))});
    QRUserParser::sharedUserParser()->displayLine(QStringLiteral("a line to clear"), {}, context);
    ASSERT_TRUE(waitUntil([&] { return context->textBuffer().string().contains(QStringLiteral("a line to clear")); }));
    QTimer user;
    answerInputWindows(user, QStringLiteral("typed answer"));

    ASSERT_TRUE(runOnWorker(QStringLiteral(
        "activate %1\n"
        "history\n"
        "clear -H\n"
        "clear %1\n"
        "openurl quortest://worker/page\n"
        "defmenu(WorkerMenu) { item(Hi,,) { action { echo hi } } }\n"
        "%answer = $?(From a worker,preset)\n"
        "%away = $away()\n"
        "%window = $window.open(,Worker window,10,10,240,200)\n"
        "server\n"
        "quit -Q\n"
        "echo answer=%answer\n"
        "popup WorkerMenu bob\n").arg(id)));

    EXPECT_EQ(QRMainThreadCheck::violations(), 0);
    // ACTIVATE showed the context, HISTORY read and CLEAR -H emptied its history, CLEAR its lines.
    EXPECT_EQ(windows->currentContext(), context);
    EXPECT_TRUE(windows->lineView()->history().isEmpty());
    EXPECT_FALSE(context->textBuffer().string().contains(QStringLiteral("a line to clear")));
    // OPENURL reached the desktop from the main thread.
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls.first(), QUrl(QStringLiteral("quortest://worker/page")));
    EXPECT_TRUE(urls.onMainThread);
    // POPUP showed the worker's menu (last: another window would close it).
    EXPECT_TRUE(waitUntil([&] { return popups->contextualMenu()->isVisible(); }));
    EXPECT_EQ(popups->contextualMenu()->title(), QStringLiteral("WorkerMenu"));
    // $window.open made its window; SERVER without a host answered in the main window; QUIT -Q
    // asked the application to quit.
    QRSMWindowController* made = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* script = qobject_cast<QRSMWindowController*>(window); script && script->windowTitle() == QStringLiteral("Worker window"))
            made = script;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->thread(), QThread::currentThread());
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    // "$?" gave what the user typed into the window the main thread showed.
    EXPECT_TRUE(waitUntil([&] { return context->textBuffer().string().contains(QStringLiteral("answer=typed answer")); }))
        << context->textBuffer().string().toStdString();
    // The connection command without a server opened the quick connection sheet there.
    QWidget* quick = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("QuorManualConnSheet") && widget->isVisible())
                quick = widget;
        }
        return quick != nullptr;
    }));
    EXPECT_EQ(quick ? quick->thread() : nullptr, QThread::currentThread());
    delete quick;
    EXPECT_EQ(QRMainThreadCheck::violations(), 0);
}

TEST_F(QRScriptThreadsTest, AfterTheShutdownBeganAWorkerNoLongerWaitsForTheMainThread)
{
    NotificationCenter::defaultCenter()->setShuttingDown(true);
    std::atomic<bool> done{false};
    // The main thread does not turn its event loop: a worker that waited would never end.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QRUserParser::sharedUserParser()->parseCommandBuffer(
            QStringLiteral("activate %1\nclear -H\nhistory\n").arg(context->stringContextID()), context, {});
        done = true;
    }));
    worker->start();
    const bool ended = worker->wait(10000);
    NotificationCenter::defaultCenter()->setShuttingDown(false);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(done);
    EXPECT_NE(windows->currentContext(), context);
}

TEST(QRMainThreadCheckTest, WorkOffTheMainThreadIsCountedAndLogged)
{
    QRMainThreadCheck::resetViolations();
    QStringList logged;
    SysLog::setSinkForTesting([&](const QString& message) { logged.append(message); });
    EXPECT_TRUE(QRMainThreadCheck::onMainThread("on the main thread"));
    bool answer = true;
    std::unique_ptr<QThread> worker(QThread::create([&] { answer = QRMainThreadCheck::onMainThread("Worker::paint"); }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    SysLog::setSinkForTesting({});
    EXPECT_FALSE(answer);
    EXPECT_EQ(QRMainThreadCheck::violations(), 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(QStringLiteral("Worker::paint")));
    QRMainThreadCheck::resetViolations();
}

#include "QRScriptThreadsTest.moc"
