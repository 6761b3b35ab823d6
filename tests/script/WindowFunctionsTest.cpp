// "$?", $window.open and $away through the window services, and what they say without them.
#include "FunctionsFixture.h"
#include "QRScriptWindowServices.h"
#include "QuorConnectionController.h"
#include <QThread>

namespace {

// Test double whose answers are the public fields a test sets. Each call logs its arguments in
// order before it answers. Nothing here is locked, so a test that runs a script on another thread
// reads the logs only after that thread has ended.
class FakeWindows : public QRScriptWindowServices {
public:
    std::optional<QString> inputText(const QString& title, const QString& initialText) override
    {
        titles.append(title);
        initials.append(initialText);
        return typed;
    }
    std::optional<bool> selectedUserIsAway() override { return away; }
    // The call is logged before canOpen is returned, so a refused window leaves an entry in opened
    // too.
    bool openScriptWindow(QRContext* context, const std::optional<QRect>& frame, bool miniaturize) override
    {
        opened.append({context, frame, miniaturize, QThread::currentThread()});
        return canOpen;
    }

    struct Opened {
        QRContext* context;
        std::optional<QRect> frame;
        bool miniaturize;
        QThread* thread;
    };
    // No value stands for a cancelled input window, while an empty string stands for a window
    // confirmed with no text.
    std::optional<QString> typed;
    std::optional<bool> away;
    bool canOpen = true;
    QStringList titles;
    QStringList initials;
    QList<Opened> opened;
};

class WindowFunctionsTest : public FunctionsFixture {
protected:
    // The services are unregistered first because windows is a member of this fixture and is
    // destroyed after TearDown. The registry is shared between tests, so the opened contexts are
    // taken out of it here. A leftover context named "Test" would break the lookup that expects
    // nullptr in the test without windows.
    void TearDown() override
    {
        QRScriptWindowServices::setShared(nullptr);
        QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
        for (const FakeWindows::Opened& o : windows.opened)
            registry->removeContext(o.context);
        FunctionsFixture::TearDown();
    }
    FakeWindows windows;
};

TEST_F(WindowFunctionsTest, WithoutWindowsEachSaysSoAndGivesNothing)
{
    EXPECT_EQ(value(QStringLiteral("$?(Name,bob)")), QString());
    EXPECT_EQ(value(QStringLiteral("$window.open(,Test,0,0,0,0)")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$away()")), QString());
    // One warning for each of the three calls, in call order.
    EXPECT_EQ(takeShown(), (QStringList{
                               QStringLiteral("[parser warning in '$?'] : The input window needs Quor's windows"),
                               QStringLiteral("[parser warning in '$window.open'] : Script windows need Quor's windows"),
                               QStringLiteral("[parser warning in '$away'] : The user list needs Quor's windows")}));
    // The refused call must not have registered its context either.
    EXPECT_EQ(QuorConnectionController::sharedConnectionController()->contextWithName(QStringLiteral("Test")), nullptr);
}

TEST_F(WindowFunctionsTest, InputGivesTheTypedTextOnlyWhenOneWasTyped)
{
    QRScriptWindowServices::setShared(&windows);
    windows.typed = QStringLiteral("hello there");
    EXPECT_EQ(value(QStringLiteral("$?(Your name,bob)")), QStringLiteral("hello there"));
    // Assigning a null QString still gives the optional a value, so this is empty typed text and
    // not the cancel case below.
    windows.typed = QString();
    EXPECT_EQ(value(QStringLiteral("$?(Title)")), QString());
    windows.typed.reset(); // cancelled
    EXPECT_EQ(value(QStringLiteral("$?()")), QString());
    // Arguments left out of the call arrive as empty strings, and the window is asked for even
    // with no title.
    EXPECT_EQ(windows.titles, (QStringList{QStringLiteral("Your name"), QStringLiteral("Title"), QString()}));
    EXPECT_EQ(windows.initials, (QStringList{QStringLiteral("bob"), QString(), QString()}));
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(WindowFunctionsTest, AwayReadsTheSelectedUser)
{
    QRScriptWindowServices::setShared(&windows);
    windows.away = true;
    EXPECT_EQ(value(QStringLiteral("$away()")), QStringLiteral("1"));
    windows.away = false;
    EXPECT_EQ(value(QStringLiteral("$away()")), QStringLiteral("0"));
    windows.away.reset();
    EXPECT_EQ(value(QStringLiteral("$away()")), QString());
    // The list holds a single warning, so the calls answering "1" and "0" showed nothing.
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$away'] : No selected user")});
}

TEST_F(WindowFunctionsTest, WindowOpenMakesANamedScriptContextWithItsWindow)
{
    QRScriptWindowServices::setShared(&windows);
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    const QString first = value(QStringLiteral("$window.open(am,Test,10,20,300,200)"));
    const QString second = value(QStringLiteral("$window.open(x,,10,20,0,200)"));
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run if a
    // window is missing.
    ASSERT_EQ(windows.opened.size(), 2);
    EXPECT_EQ(first, windows.opened[0].context->stringContextID());
    EXPECT_EQ(registry->contextWithName(QStringLiteral("Test")), windows.opened[0].context);
    // The last four arguments are x, y, width and height. Comparing the optional with a plain
    // QRect also fails when no frame was passed.
    EXPECT_EQ(windows.opened[0].frame, QRect(10, 20, 300, 200));
    EXPECT_TRUE(windows.opened[0].miniaturize);
    EXPECT_EQ(second, windows.opened[1].context->stringContextID());
    EXPECT_EQ(windows.opened[1].context->contextName(), QStringLiteral("<no caption>"));
    EXPECT_FALSE(windows.opened[1].frame); // a zero width keeps the default frame
    EXPECT_FALSE(windows.opened[1].miniaturize);
    const QString third = value(QStringLiteral("$window.open(,Odd,10,20,-300,200)"));
    ASSERT_EQ(windows.opened.size(), 3);
    EXPECT_EQ(third, windows.opened[2].context->stringContextID());
    EXPECT_FALSE(windows.opened[2].frame); // no window has a negative size

    // A window that cannot be made leaves no context behind.
    windows.canOpen = false;
    EXPECT_EQ(value(QStringLiteral("$window.open(,Lost)")), QStringLiteral("0"));
    EXPECT_EQ(registry->contextWithName(QStringLiteral("Lost")), nullptr);
    // TearDown hands every logged context to the registry, and this one was logged although its
    // window was refused. The registry no longer holds it, so its entry has to go first.
    windows.opened.removeLast();
}

TEST_F(WindowFunctionsTest, WindowOpenFromAnotherThreadMakesTheContextOnTheRegistrysThread)
{
    QRScriptWindowServices::setShared(&windows);
    QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    QString result;
    // Written on the script thread and polled on this one, hence atomic. The plain result is
    // written before it and read only after the thread has ended.
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> script(QThread::create([&] {
        result = value(QStringLiteral("$window.open(,Threaded)"));
        done = true;
    }));
    script->start();
    // QThread::wait() blocks without running this thread's event loop, so it is called only once
    // the script has its result.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // The function may still be returning when done turns true, and a QThread must not be
    // destroyed while it runs.
    script->wait();
    ASSERT_EQ(windows.opened.size(), 1);
    QRContext* context = windows.opened[0].context;
    EXPECT_EQ(result, context->stringContextID());
    EXPECT_EQ(context->thread(), registry->thread());
    // A QObject and its parent must live on the same thread, so this goes together with the check
    // above.
    EXPECT_EQ(context->parent(), registry);
}

} // namespace
