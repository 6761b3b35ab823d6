// The script layer's window and application services over the real windows on the offscreen
// platform: the input window of "$?" (answered, cancelled, and asked from a script thread that
// waits while the main thread runs it), $away of the selected user, $window.open's context window
// with its lines and its input line, and the commands' quit, DCC and connection-sheet answers.
#include "../irc/ChannelTestSupport.h"
#include "ScriptHostFakes.h"
#include "QRCommand.h"
#include "outline/QRUsersTable.h"
#include "input/QuorTextView.h"
#include "views/QRChannelView.h"
#include "QRScriptUIServices.h"
#include "windows/QRSMWindowController.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "TestWait.h"

#include <QApplication>
#include "QuorInputFieldSheet.h"
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>

namespace {

// The open input window, once it is shown.
// The quick connection sheet the script's connection command opened, or null.
QWidget* shownQuickConnectionSheet()
{
    // The sheet is looked up by object name among all top-level widgets, and hidden ones are
    // passed over, so the function can be polled until the sheet is really on screen.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("QuorManualConnSheet") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QuorInputFieldSheet* openInputWindow()
{
    // The cast gives null both when no modal window is open and when the modal window is of
    // another type.
    return qobject_cast<QuorInputFieldSheet*>(QApplication::activeModalWidget());
}

// Answers the next input window from the main thread's event loop: types text and confirms, or
// cancels when text is null.
void answerInputWindow(const QString& text, QString* seenLabel = nullptr, QString* seenInitial = nullptr)
{
    // The timer lives on the heap because it must outlast this function: callers arm it first and
    // then make the call that blocks in the input window. For the same reason the lambda copies
    // its captures, and the two out pointers must stay valid until the window is answered.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QuorInputFieldSheet* dialog = openInputWindow();
        if (!dialog || !dialog->isVisible())
            return;
        if (seenLabel)
            *seenLabel = dialog->sheetTitle();
        if (seenInitial)
            *seenInitial = dialog->inputString();
        // Null and empty differ here: QString() cancels, while an empty but non-null string would
        // be entered and confirmed.
        if (text.isNull()) {
            dialog->reject();
        } else {
            dialog->setInputString(text);
            dialog->accept();
        }
        // Deletion is deferred because the timer is still emitting the signal that runs this
        // handler.
        timer->deleteLater();
    });
    timer->start(10);
}

// Evaluates one "$" form in a frame over context, as a script does.
QString evaluate(const QString& text, QRContext* context)
{
    QRCommand frame(text, nullptr, context);
    QString result;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; on failure the result is still returned.
    EXPECT_TRUE(QRUserParser::sharedUserParser()->parseIdentifier(frame, result)) << text.toStdString();
    return result;
}

// Puts the real window controller and script services on top of the channel fixture's connection.
// The services hold a raw pointer to the controller, so setup builds the controller first and
// teardown releases it after them.
class QRScriptUIServicesTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        registry.addContext(connection.get());
        controller = std::make_unique<QuorWindowController>(&registry, &scripts);
        controller->showWindow();
        // The quit callback only counts, so a test can see a quit request without the test process
        // ending.
        services = std::make_unique<QRScriptUIServices>(controller.get(), [this] { ++quits; });
        services->registerShared();
    }
    void TearDown() override
    {
        // Script windows are closed while the services, their contexts and the main controller
        // still exist.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QRSMWindowController*>(window))
                window->close();
        }
        services.reset();
        // The exchange empties the member before the loop, which then walks a list of its own that
        // nothing else can change.
        for (QRContext* context : std::exchange(scriptContexts, {}))
            QuorConnectionController::sharedConnectionController()->removeContext(context);
        controller.reset();
        registry.removeContext(connection.get());
        // The base teardown comes last because the steps above still use the connection.
        ChannelTest::TearDown();
    }

    QRSMWindowController* scriptWindow(const QString& title) const
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* script = qobject_cast<QRSMWindowController*>(window);
            if (script && script->windowTitle() == title)
                return script;
        }
        return nullptr;
    }

    QuorConnectionController registry;
    TypedLines scripts;
    std::unique_ptr<QuorWindowController> controller;
    std::unique_ptr<QRScriptUIServices> services;
    // Contexts that a test opens through $window.open; the test must append them itself, as
    // teardown removes only those listed here.
    QList<QRContext*> scriptContexts;
    int quits = 0;
};

} // namespace

TEST_F(QRScriptUIServicesTest, RegistersBothInterfacesAndClearsThemWhenGone)
{
    EXPECT_EQ(QRScriptWindowServices::shared(), services.get());
    EXPECT_EQ(QRCommandServices::shared(), services.get());
    // Teardown resets this pointer again, which does nothing on an empty unique_ptr.
    services.reset();
    EXPECT_EQ(QRScriptWindowServices::shared(), nullptr);
    EXPECT_EQ(QRCommandServices::shared(), nullptr);
}

TEST_F(QRScriptUIServicesTest, TheInputWindowGivesWhatWasTypedOrNothingWhenCancelled)
{
    QString label, initial;
    // The answer is armed before the call, because inputText returns only once the window has been
    // answered.
    answerInputWindow(QStringLiteral("carol"), &label, &initial);
    EXPECT_EQ(services->inputText(QStringLiteral("Your name"), QStringLiteral("bob")), QStringLiteral("carol"));
    EXPECT_EQ(label, QStringLiteral("Your name"));
    EXPECT_EQ(initial, QStringLiteral("bob"));

    answerInputWindow(QString());
    // Cancelling gives nullopt, not the preset "bob" and not an empty string, so callers can tell
    // it from typed text.
    EXPECT_EQ(services->inputText(QStringLiteral("Your name"), QStringLiteral("bob")), std::nullopt);
    EXPECT_EQ(openInputWindow(), nullptr);

    // Through the interpreter: the typed text takes the call's place.
    answerInputWindow(QStringLiteral("typed text"));
    EXPECT_EQ(evaluate(QStringLiteral("$?(Title,preset)"), connection.get()), QStringLiteral("typed text"));
}

TEST_F(QRScriptUIServicesTest, AScriptThreadWaitsForTheInputWindowOnTheMainThread)
{
    // Set after result is written, so the main thread can poll it without touching the plain
    // QString that the script thread is filling.
    std::atomic<bool> done{false};
    QString result;
    // The main thread runs the window (inside its own event loop, as a script thread's request
    // arrives); the user answers it with the keyboard.
    QString label;
    Qt::WindowModality modality = Qt::NonModal;
    QThread* dialogThread = nullptr;
    // Starts as true so that the check below fails if the window never opens; only a handler that
    // finds the script still waiting sets it to false.
    bool doneWhileOpen = true;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        QuorInputFieldSheet* dialog = openInputWindow();
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before any key is sent, so the answer is typed only once.
        user.stop();
        label = dialog->sheetTitle();
        modality = dialog->windowModality();
        dialogThread = dialog->thread();
        doneWhileOpen = done;
        auto* field = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(field, QStringLiteral("answer"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    user.start(10);
    std::unique_ptr<QThread> script(QThread::create([&] {
        result = evaluate(QStringLiteral("$?(From a timer,)"), nullptr);
        done = true;
    }));
    script->start();
    // The main thread has to keep processing events here: it runs the window, so a bare wait on
    // the script thread would leave both threads waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    script->wait();
    EXPECT_EQ(label, QStringLiteral("From a timer"));
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(dialogThread, QThread::currentThread());
    EXPECT_FALSE(doneWhileOpen);
    EXPECT_EQ(result, QStringLiteral("answer"));

    // Once the application shuts down, a script thread gets no window and does not wait.
    NotificationCenter::defaultCenter()->setShuttingDown(true);
    // Preset to a value so that the nullopt checked below can only come from the call.
    std::optional<QString> late = QStringLiteral("unset");
    std::unique_ptr<QThread> lateScript(QThread::create([&] { late = services->inputText(QStringLiteral("Late"), {}); }));
    lateScript->start();
    // This wait runs no event loop, unlike the one above, so a call that still needed the main
    // thread would not return and the wait would end false after ten seconds.
    const bool ended = lateScript->wait(10000);
    // The flag sits in the shared notification centre, so it is put back before the assertion,
    // which may leave the test early.
    NotificationCenter::defaultCenter()->setShuttingDown(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(late, std::nullopt);
    EXPECT_EQ(openInputWindow(), nullptr);
}

TEST_F(QRScriptUIServicesTest, AwayIsTheSelectedUsersFlag)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#quor"));
    channel->addUser(QStringLiteral("ana"));
    channel->addUser(QStringLiteral("bob"));
    channel->setAwayTo(true, QStringLiteral("bob"));
    controller->toggleContext(channel.get());
    // With no row selected the answer is nullopt, which is distinct from false for a user who is
    // present.
    EXPECT_EQ(services->selectedUserIsAway(), std::nullopt);

    // Row 0 is ana, who is present, and row 1 is bob, who was marked away above.
    const struct {
        int row;
        bool away;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        controller->usersTable()->clearSelection();
        controller->usersTable()->selectRow(c.row);
        EXPECT_EQ(services->selectedUserIsAway(), c.away) << c.row;
        EXPECT_EQ(evaluate(QStringLiteral("$away()"), channel.get()), c.away ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(QRScriptUIServicesTest, WindowOpenShowsTheContextsLinesAndRunsTypedLinesInIt)
{
    // The last two numbers are the window's width and height, checked below as 320 by 300. The
    // call's result is the new context's id as text.
    const QString id = evaluate(QStringLiteral("$window.open(,Script one,30,40,320,300)"), nullptr);
    ASSERT_NE(id, QStringLiteral("0"));
    QRContext* context = QuorConnectionController::sharedConnectionController()->contextWithName(QStringLiteral("Script one"));
    ASSERT_NE(context, nullptr);
    // Noted before the remaining assertions, so teardown removes the context even if one of them
    // ends the test.
    scriptContexts.append(context);
    EXPECT_EQ(context->stringContextID(), id);
    QRSMWindowController* window = scriptWindow(QStringLiteral("Script one"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(320, 300));
    EXPECT_EQ(window->currentContext(), context);

    // A line for the context shows in its window, not in the main window's view.
    QRUserParser::sharedUserParser()->displayLine(QStringLiteral("for the script window"), {}, context);
    ASSERT_TRUE(waitUntil([&] { return window->channelView()->toPlainText().contains(QStringLiteral("for the script window")); }));
    // Checked only after the line has arrived in the script window; earlier, its absence here
    // would prove nothing.
    EXPECT_FALSE(controller->channelView()->toPlainText().contains(QStringLiteral("for the script window")));

    QTest::keyClicks(window->lineView(), QStringLiteral("/echo hi"));
    QTest::keyClick(window->lineView(), Qt::Key_Return);
    EXPECT_EQ(scripts.typed, QStringList{QStringLiteral("/echo hi")});
    // The typed line is handed on with the script window's own context, so a command runs there
    // and not in whatever the main window shows.
    EXPECT_EQ(scripts.typedIn, QList<QRContext*>{context});
    EXPECT_TRUE(window->lineView()->toPlainText().isEmpty());

    // Miniaturized when asked; the default frame without a size.
    const QString second = evaluate(QStringLiteral("$window.open(am,Script two,0,0,0,0)"), nullptr);
    ASSERT_NE(second, QStringLiteral("0"));
    scriptContexts.append(QuorConnectionController::sharedConnectionController()->contextWithName(QStringLiteral("Script two")));
    QRSMWindowController* minimized = scriptWindow(QStringLiteral("Script two"));
    ASSERT_NE(minimized, nullptr);
    EXPECT_TRUE(minimized->isMinimized());
}

TEST_F(QRScriptUIServicesTest, QuitComesFromAnyThreadAfterTheScriptEnds)
{
    services->terminateApplication();
    // The request returns before the quit callback has run; the callback comes later, once the
    // event loop turns, which lets the calling script finish.
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));

    std::unique_ptr<QThread> script(QThread::create([&] { services->terminateApplication(); }));
    script->start();
    script->wait();
    EXPECT_TRUE(waitUntil([&] { return quits == 2; }));
}

TEST_F(QRScriptUIServicesTest, NoContextIsADCCChatAndTheConnectionCommandOpensTheQuickConnectionSheet)
{
    EXPECT_FALSE(services->isDCCChat(connection.get()));
    EXPECT_FALSE(services->isDCCChatConnected(connection.get()));
    EXPECT_FALSE(services->sendDCCChatMessage(connection.get(), QStringLiteral("hello")));
    services->manualConnection();
    QWidget* sheet = nullptr;
    // The lambda stores the pointer it finds as it polls, so the sheet can be deleted afterwards.
    EXPECT_TRUE(waitUntil([&] { return (sheet = shownQuickConnectionSheet()) != nullptr; }));
    // Deleted here so that no visible sheet is left among the top-level widgets; deleting null is
    // harmless if none appeared.
    delete sheet;
}
