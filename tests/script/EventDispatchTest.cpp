// Events reaching their listeners: the script handlers in order (a halt, an error, a disabled
// handler, one that removes itself while it runs), then the user's running scripts with the
// context id in front, then the plug-in subscribers, a freed one dropped.
#include "QREventDispatch.h"
#include "QREventManager.h"
#include "ScriptTestSupport.h"
#include <QThread>
#include <thread>

namespace {

class RecordingScripts : public QREventScriptTargets {
public:
    int numberOfRunningAS() const override { return 1; }
    // A handler for every event but the ones listed as unheard.
    bool hasHandlerForEvent(const QString& type, bool raw) const override
    {
        // Numeric events are listed with "raw:" in front, so a name in the list cannot silence an
        // event of the other kind.
        return !unheard.contains((raw ? QStringLiteral("raw:") : QString()) + type);
    }
    bool executeHandler(const QString& type, const QVariantList& params) override
    {
        // The call is noted before the answer is given, so it counts even when the script does not
        // take the event.
        calls.append({type, params});
        return takes;
    }
    bool executeRawHandler(const QString& numeric, const QVariantList& params) override
    {
        calls.append({QStringLiteral("raw:") + numeric, params});
        return takes;
    }
    QList<std::pair<QString, QVariantList>> calls;
    // The answer of both execute methods; true claims the event as handled.
    bool takes = false;
    QStringList unheard;
};

// The dispatch is given the method as text, so the slot must be known to Qt's meta-object system.
// That is what Q_OBJECT, Q_INVOKABLE and the moc include at the end are for.
class Subscriber : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void onEvent(const QVariantMap& event) { received.append(event); }
    QList<QVariantMap> received;
};

class Subscriptions : public QREventPluginTargets {
public:
    bool hasTargetsForEvent(const QString& type) const override { return m_targets.contains(type); }
    // Returns a list of its own, so the caller can go on walking through it while removeEvent()
    // changes the stored one.
    QList<QREventPluginTarget> targetsForEvent(const QString& type) const override { return m_targets.value(type); }
    void removeEvent(const QString& type, const QObject* target, const QByteArray& method) override
    {
        QList<QREventPluginTarget>& list = m_targets[type];
        // Object and method both have to match, so an object that loses one subscription keeps its
        // others.
        list.removeIf([&](const QREventPluginTarget& t) { return t.target.data() == target && t.method == method; });
        // hasTargetsForEvent() looks only at the key, so an empty list left behind would still
        // count as a listener. This also clears the entry that operator[] makes for an unknown
        // type.
        if (list.isEmpty())
            m_targets.remove(type);
    }
    void add(const QString& type, QObject* target, const char* method)
    {
        m_targets[type].append({target, method});
    }

private:
    QHash<QString, QList<QREventPluginTarget>> m_targets;
};

class EventDispatchTest : public ScriptTest {
protected:
    void TearDown() override
    {
        // The targets are locals of the test bodies and are gone by now, so the dispatch must drop
        // its pointers to them first.
        QREventDispatch::setScriptTargets(nullptr);
        QREventDispatch::setPluginTargets(nullptr);
        // The manager is shared; handlers left in it would run in the next test as well.
        events()->clearAllEvents();
        events()->clearAllRawEvents();
        ScriptTest::TearDown();
    }
    static QREventManager* events() { return QREventManager::sharedEventManager(); }
    static void handle(const char* type, const char* name, const char* code, bool enabled = true)
    {
        ASSERT_TRUE(events()->addEventWithName(QString::fromUtf8(name), QString::fromUtf8(code), enabled, true,
                                               QString::fromUtf8(type)));
    }
    // Goes the way a caller does, check first and then fire. False therefore means either that
    // nobody listens or that nobody took the event.
    bool fire(const QString& type, const QStringList& params, QRContext* context = nullptr)
    {
        if (!parser().checkIfTriggeringEventForType(type))
            return false;
        return parser().doEventForType(type, context, params);
    }
};

TEST_F(EventDispatchTest, EveryEnabledHandlerRunsAndAHaltMarksTheEventHandled)
{
    // $0 and $1 are the event's parameters in order, here "irc.test" and "123". The halt ends this
    // handler before its last echo and marks the event, but does not keep the later handlers from
    // running.
    handle("OnPing", "first", "echo first $0 $1; halt; echo never");
    handle("OnPing", "off", "echo disabled", false);
    // The unknown command ends this handler only, so its first echo is shown and its last one is
    // not.
    handle("OnPing", "broken", "echo broken; nosuchcommand; echo never");
    handle("OnPing", "last", "echo last $0");
    EXPECT_TRUE(fire(QStringLiteral("OnPing"), {QStringLiteral("irc.test"), QStringLiteral("123")}));
    // The broken handler's error is not shown; the handlers after it still run.
    EXPECT_EQ(takeShown(), (QStringList{QStringLiteral("first irc.test 123"), QStringLiteral("broken"),
                                        QStringLiteral("last irc.test")}));

    // The handler with the halt is gone, so the same event now reports false although the others
    // still run.
    events()->removeEventWithName(QStringLiteral("first"), QStringLiteral("OnPing"), false);
    EXPECT_FALSE(fire(QStringLiteral("OnPing"), {QStringLiteral("s")}));
    EXPECT_EQ(takeShown(), (QStringList{QStringLiteral("broken"), QStringLiteral("last s")}));
}

TEST_F(EventDispatchTest, TheCheckAnswersForListenersOnly)
{
    EXPECT_FALSE(parser().checkIfTriggeringEventForType(QStringLiteral("OnJoin")));
    handle("OnJoin", "off", "echo never", false);
    // The check counts a disabled handler too, while firing does not run it. A true answer means
    // that firing may be worth it, not that something will run.
    EXPECT_TRUE(parser().checkIfTriggeringEventForType(QStringLiteral("OnJoin")));
    EXPECT_FALSE(parser().doEventForType(QStringLiteral("OnJoin"), nullptr, {}));
    EXPECT_TRUE(takeShown().isEmpty());
    EXPECT_FALSE(parser().checkIfTriggeringRawEventForType(QStringLiteral("433")));
    // $2 is the third parameter. With srv, 433 and me it gives "me", so the numeric itself is $1.
    ASSERT_TRUE(events()->addRawEventWithName(QStringLiteral("nick"), QStringLiteral("echo taken $2; halt"), true,
                                              true, QStringLiteral("433")));
    EXPECT_TRUE(parser().checkIfTriggeringRawEventForType(QStringLiteral("433")));
    EXPECT_TRUE(parser().doRawEventForType(QStringLiteral("433"), nullptr,
                                           {QStringLiteral("srv"), QStringLiteral("433"), QStringLiteral("me")}));
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("taken me")});

    // A user script's handler makes its event worth firing; an event no script handles is not,
    // and firing it anyway calls no script.
    RecordingScripts scripts;
    scripts.unheard = QStringList{QStringLiteral("OnPart"), QStringLiteral("raw:401")};
    QREventDispatch::setScriptTargets(&scripts);
    // No script handler is stored for OnQuit, so this answer comes from the user scripts alone.
    EXPECT_TRUE(parser().checkIfTriggeringEventForType(QStringLiteral("OnQuit")));
    EXPECT_FALSE(parser().checkIfTriggeringEventForType(QStringLiteral("OnPart")));
    EXPECT_FALSE(parser().checkIfTriggeringRawEventForType(QStringLiteral("401")));
    // Fired without asking first, so the dispatch has to check for itself before it calls a
    // script.
    EXPECT_FALSE(parser().doEventForType(QStringLiteral("OnPart"), nullptr, {}));
    EXPECT_TRUE(scripts.calls.isEmpty());
}

TEST_F(EventDispatchTest, UserScriptsGetTheContextIdFirstAndPluginsTheirDictionary)
{
    RecordingScripts scripts;
    QREventDispatch::setScriptTargets(&scripts);
    Subscriptions plugins;
    QREventDispatch::setPluginTargets(&plugins);
    Subscriber alive;
    auto* freed = new Subscriber;
    plugins.add(QStringLiteral("OnTopic"), &alive, "onEvent");
    plugins.add(QStringLiteral("OnTopic"), freed, "onEvent");
    // The same live object with a method it does not have. The dispatch should drop this entry
    // without dropping the object's other one.
    plugins.add(QStringLiteral("OnTopic"), &alive, "noSuchMethod");
    // Deleted while still subscribed and before anything is fired, so the dispatch meets an entry
    // whose object is gone.
    delete freed;
    QRContext context;
    const QStringList params{QStringLiteral("nick"), QStringLiteral("#c"), QStringLiteral("new topic")};

    // There is no stored handler to halt, so a true result can only come from the user scripts.
    scripts.takes = true;
    EXPECT_TRUE(fire(QStringLiteral("OnTopic"), params, &context));
    ASSERT_EQ(scripts.calls.size(), 1);
    EXPECT_EQ(scripts.calls.first().first, QStringLiteral("OnTopic"));
    EXPECT_EQ(scripts.calls.first().second,
              (QVariantList{context.contextID(), QStringLiteral("nick"), QStringLiteral("#c"), QStringLiteral("new topic")}));
    // One delivery although the object is subscribed twice, since the second entry names no
    // callable method.
    ASSERT_EQ(alive.received.size(), 1);
    EXPECT_EQ(alive.received.first().value(QStringLiteral("ReferenceID")).toString(), context.stringContextID());
    EXPECT_EQ(alive.received.first().value(QStringLiteral("PositionalParameters")).toStringList(), params);
    // The freed subscriber and the method nobody answers are gone; the live one stays.
    ASSERT_EQ(plugins.targetsForEvent(QStringLiteral("OnTopic")).size(), 1);

    scripts.takes = false;
    EXPECT_FALSE(fire(QStringLiteral("OnTopic"), params));
    // Without a context the scripts still get an id in front, namely 0, so their parameters keep
    // their positions. The plug-ins get an empty reference instead.
    EXPECT_EQ(scripts.calls.last().second.first(), QVariant(0));
    EXPECT_EQ(alive.received.last().value(QStringLiteral("ReferenceID")).toString(), QString());
    EXPECT_TRUE(parser().doRawEventForType(QStringLiteral("001"), nullptr, {}) == false);
    // The numeric reaches the scripts by the raw path, which they can see from the prefix.
    EXPECT_EQ(scripts.calls.last().first, QStringLiteral("raw:001"));
}

TEST_F(EventDispatchTest, AHandlerThatRemovesItselfWhileItRunsIsSafe)
{
    // An empty body removes a handler, so this one deletes itself, carries on with its echo and
    // then adds a new one. $2 is the third parameter, "b".
    handle("OnNickChange", "once", "event(OnNickChange, once) {}; echo still running $2; event(OnNickChange, later) { echo later }");
    handle("OnNickChange", "second", "echo second");
    fire(QStringLiteral("OnNickChange"), {QStringLiteral("#c"), QStringLiteral("a"), QStringLiteral("b")});
    // The handlers were taken before any ran: the list change counts from the next event on.
    EXPECT_EQ(takeShown(), (QStringList{QStringLiteral("still running b"), QStringLiteral("second")}));
    // Now "once" is gone and "later" runs after "second", as it was added last. No parameters are
    // needed, since neither handler reads one.
    fire(QStringLiteral("OnNickChange"), {});
    EXPECT_EQ(takeShown(), (QStringList{QStringLiteral("second"), QStringLiteral("later")}));
}

TEST_F(EventDispatchTest, HandlersRunOnTheFiringThreadsWhileTheListChanges)
{
    // This handler stays for the whole test, so the check has to say yes in every round, whatever
    // happens to "extra".
    handle("OnPrivateMessage", "count", "%:n = 1");
    // Atomic because three threads count in it at the same time.
    std::atomic<int> handled{0};
    std::vector<std::thread> firing;
    for (int t = 0; t < 3; ++t) {
        // The threads use the locals by reference, so they must be joined before the test returns.
        firing.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (parser().checkIfTriggeringEventForType(QStringLiteral("OnPrivateMessage"))) {
                    parser().doEventForType(QStringLiteral("OnPrivateMessage"), nullptr, {QStringLiteral("x")});
                    ++handled;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Adds, switches and removes one handler while the others fire. The steps of 2 and 3 give
        // all four mixes: added on and left on (0), off and off (1), on then off (2), off then on
        // (3).
        events()->addEventWithName(QStringLiteral("extra"), QStringLiteral("halt"), i % 2 == 0, true,
                                   QStringLiteral("OnPrivateMessage"));
        events()->enableEventWithName(QStringLiteral("extra"), QStringLiteral("OnPrivateMessage"), i % 3 == 0);
        events()->removeEventWithName(QStringLiteral("extra"), QStringLiteral("OnPrivateMessage"), false);
    }
    // The count is final only after all threads have ended, and a std::thread destroyed without a
    // join would end the process.
    for (std::thread& t : firing)
        t.join();
    // Three threads times 200 rounds. One round in which the check missed the lasting handler
    // would make the sum smaller.
    EXPECT_EQ(handled.load(), 600);
}

} // namespace

#include "EventDispatchTest.moc"
