// The context windows on the offscreen platform: the window of a $window.open context shows the
// lines for its context and for no context only and writes nothing to the buffer; a window a
// script made names its own context after its title; and the window functions, called from a
// script thread, make and read their windows on the main thread.
#include "WindowsTestSupport.h"
#include "QRCommand.h"
#include "QRScriptUIServices.h"
#include "QRUserParser.h"
#include "outline/QRUsersTable.h"
#include "views/QRChannelView.h"
#include "input/QuorTextView.h"
#include "windows/QRSMWindowController.h"
#include "windows/QRScriptWindow.h"
#include "windows/QRScriptWindowController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QThread>
#include <QtTest/QTest>

namespace {

class QRContextWindowsTest : public WindowsTest {
protected:
    void TearDown() override
    {
        // The services object was given the controller, so it goes before the base class takes its
        // own objects down. The contexts are removed while the shared connection controller can
        // still be reached.
        services.reset();
        // std::exchange empties the member first, so the loop runs over its own copy and no
        // removed pointer stays in the fixture.
        for (QRContext* context : std::exchange(scriptContexts, {}))
            QuorConnectionController::sharedConnectionController()->removeContext(context);
        WindowsTest::TearDown();
    }

    // Evaluates one "$" form in a frame over context, as a script does.
    static QString evaluate(const QString& text, QRContext* context)
    {
        QRCommand frame(text, nullptr, context);
        QString result;
        // A form the parser does not accept is reported with its text, and the empty or partial
        // result is still returned to the caller.
        EXPECT_TRUE(QRUserParser::sharedUserParser()->parseIdentifier(frame, result)) << text.toStdString();
        return result;
    }

    std::unique_ptr<QRScriptUIServices> services;
    // Contexts that a script's call created are not owned by the test's locals. A test adds them
    // here so that TearDown removes them.
    QList<QRContext*> scriptContexts;
};

} // namespace

TEST_F(QRContextWindowsTest, AContextWindowShowsItsOwnLinesAndThoseForNoContext)
{
    QRContext context;
    context.setContextName(QStringLiteral("Script"));
    QPointer<QRSMWindowController> window = new QRSMWindowController(&context, controller.get());
    window->show();
    // The three lines differ in their context: the window's own, none, and the connection's. The
    // first two must appear and the third must not.
    post(QStringLiteral("for the script"), QString(), QRMessage::Client, &context);
    post(QStringLiteral("for no one"), QString(), QRMessage::Client, nullptr);
    post(QStringLiteral("for the server"), QString(), QRMessage::Server, connection.get());
    const QString shown = window->channelView()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("for the script")));
    EXPECT_TRUE(shown.contains(QStringLiteral("for no one")));
    EXPECT_FALSE(shown.contains(QStringLiteral("for the server")));
    // The display road stores the line once; the window adds nothing to the buffer.
    EXPECT_EQ(context.textBuffer().string().count(QStringLiteral("for the script")), 1);

    QTest::keyClicks(window->lineView(), QStringLiteral("/echo typed"));
    QTest::keyClick(window->lineView(), Qt::Key_Return);
    // Typed text has to reach the script host once, with the window's context and not the one
    // selected in the main window.
    EXPECT_EQ(scripts.typedIn, QList<QRContext*>{&context});
    EXPECT_EQ(window->closeChannelTitle(), QStringLiteral("Close Script"));
    // Its close item closes the window and leaves the context alone.
    window->closeCurrentChannel();
    flushMainThread();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(context.contextName(), QStringLiteral("Script"));
}

TEST_F(QRContextWindowsTest, ARightClickFiresThePopupEventInTheWindowsContextAndTheCloseKeyClosesIt)
{
    // This host claims the event types that end in "Popup" and records each event with its
    // context, so the test can check both what fired and where.
    struct Popups : NoScripts {
        QStringList events;
        QList<QRContext*> contexts;
        bool checkIfTriggeringEventForType(const QString& type) const override { return type.endsWith(u"Popup"); }
        bool doEventForType(const QString& type, QRContext* context, const QStringList&) override
        {
            events.append(type);
            contexts.append(context);
            return true;
        }
    } popups;
    controller->setScriptHost(&popups);
    QRContext context;
    context.setContextName(QStringLiteral("Script"));
    QPointer<QRSMWindowController> window = new QRSMWindowController(&context, controller.get());
    window->show();
    window->activateWindow();
    // The close key pressed further down is a shortcut, and Qt delivers those to the active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QWidget* messages = window->channelView()->viewport();
    const QPoint at = messages->rect().center();
    // The event goes to the viewport, where a scroll area receives its mouse events, and carries
    // the same point in local and in global coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, messages->mapToGlobal(at));
    QApplication::sendEvent(messages, &click);
    EXPECT_EQ(popups.events, QStringList{QStringLiteral("OnDefaultViewPopup")});
    EXPECT_EQ(popups.contexts, QList<QRContext*>{&context});

    QTest::keyClick(window->lineView(), Qt::Key_W, Qt::ControlModifier);
    flushMainThread();
    EXPECT_TRUE(window.isNull());
    // The recording host is a local object, so the controller gets the fixture's host back before
    // it goes out of scope.
    controller->setScriptHost(&scripts);
}

TEST_F(QRContextWindowsTest, TheWindowGoesWithItsContext)
{
    auto* context = new QRContext;
    QPointer<QRSMWindowController> window = new QRSMWindowController(context, controller.get());
    window->show();
    // Deleting the context while its window is open must close the window as well, since the
    // window would otherwise show a context that no longer exists.
    delete context;
    flushMainThread();
    EXPECT_TRUE(window.isNull());
}

TEST_F(QRContextWindowsTest, AScriptMadeWindowNamesItsContextAfterItsTitle)
{
    auto* titled = new QRScriptWindow;
    // The title is set before the controller is made, so the new context can take its name from
    // it. Later changes go through setTitle(), which renames both the window and the context.
    titled->setWindowTitle(QStringLiteral("Made"));
    auto* controllerOfTitled = new QRScriptWindowController(titled, controller.get());
    EXPECT_EQ(controllerOfTitled->currentContext()->contextName(), QStringLiteral("Made"));
    EXPECT_EQ(titled->uniqueID(), controllerOfTitled->currentContext()->contextID());
    titled->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(controllerOfTitled->currentContext()->contextName(), QStringLiteral("Renamed"));
    EXPECT_EQ(titled->windowTitle(), QStringLiteral("Renamed"));
    // An empty title leaves the context's name as it was, so the close item still has a name to
    // show.
    titled->setTitle(QString());
    EXPECT_EQ(controllerOfTitled->currentContext()->contextName(), QStringLiteral("Renamed"));
    EXPECT_EQ(controllerOfTitled->closeChannelTitle(), QStringLiteral("Close Renamed"));

    auto* untitled = new QRScriptWindow;
    // The default name is read from a fresh context instead of being written out, so the test
    // holds whatever that default is.
    const QString defaultName = QRContext().contextName();
    auto* controllerOfUntitled = new QRScriptWindowController(untitled, controller.get());
    EXPECT_EQ(untitled->windowTitle(), QString());
    EXPECT_EQ(controllerOfUntitled->currentContext()->contextName(), defaultName);

    // Its lines, and no one else's.
    titled->show();
    post(QStringLiteral("to the made window"), QString(), QRMessage::Client, controllerOfTitled->currentContext());
    post(QStringLiteral("to the other"), QString(), QRMessage::Client, controllerOfUntitled->currentContext());
    EXPECT_TRUE(controllerOfTitled->channelView()->toPlainText().contains(QStringLiteral("to the made window")));
    EXPECT_FALSE(controllerOfTitled->channelView()->toPlainText().contains(QStringLiteral("to the other")));

    QPointer<QRScriptWindowController> gone = controllerOfTitled;
    controllerOfTitled->closeCurrentChannel();
    untitled->close();
    flushMainThread();
    EXPECT_TRUE(gone.isNull());
    // A script window without a controller has no context, and its id is 0.
    EXPECT_EQ(QRScriptWindow().uniqueID(), 0);
}

TEST_F(QRContextWindowsTest, WindowFunctionsFromAScriptThreadWorkOnTheMainThread)
{
    services = std::make_unique<QRScriptUIServices>(controller.get(), [] {});
    services->registerShared();
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#quor"), QStringLiteral("ana bob"));
    // bob is the away user and is expected at row 1, after ana. Selecting that row gives $away() a
    // selected user to answer for, so the result below should be 1.
    channel->setAwayTo(true, QStringLiteral("bob"));
    controller->toggleContext(channel.get());
    controller->usersTable()->selectRow(1);

    QString opened, away;
    std::atomic<bool> done{false};
    // The lambda writes both strings before it sets done, and the main thread reads them after
    // wait() returns, so the two threads do not touch them at once.
    std::unique_ptr<QThread> script(QThread::create([&] {
        opened = evaluate(QStringLiteral("$window.open(,From a thread,10,10,300,280)"), nullptr);
        away = evaluate(QStringLiteral("$away()"), channel.get());
        done = true;
    }));
    script->start();
    // The main thread must keep handling events here, because the functions do their work on it.
    // Calling wait() straight away would leave both threads waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    script->wait();
    ASSERT_NE(opened, QStringLiteral("0"));
    QRContext* context = QuorConnectionController::sharedConnectionController()->contextWithID(opened);
    ASSERT_NE(context, nullptr);
    scriptContexts.append(context);
    EXPECT_EQ(away, QStringLiteral("1"));

    QRSMWindowController* window = nullptr;
    // The script gets back a context id and no window pointer, so the window is found among the
    // top-level widgets by its context.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QRSMWindowController*>(top); candidate && candidate->currentContext() == context)
            window = candidate;
    }
    ASSERT_NE(window, nullptr);
    // A widget belongs to the thread that created it, so this proves the window was made on the
    // main thread although the call came from the script's.
    EXPECT_EQ(window->thread(), QThread::currentThread());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("From a thread"));
}
