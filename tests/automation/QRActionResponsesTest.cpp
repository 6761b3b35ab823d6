// The responses of matching action rules for one event: the dispatch over the rules (handled,
// stop, rules passed over), the highlighted line and its counters, the notification, the rule's
// variables in script responses, and what is asked of the application's services.
#include "FakeActionServices.h"
#include "IRCChannel.h"
#include "IRCQuery.h"
#include "NotificationCenter.h"
#include "QRActionManager.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QRUserParser.h"
#include "SysLog.h"
#include "TextAttributes.h"

#include <QDir>
#include <QFont>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// An invalid colour, QColor(), is allowed and gives a highlight response that posts no line and
// leaves the event unhandled; the dispatch table relies on this.
QRActionResponse highlight(const QColor& color, int style = QRActionResponse::PlainStyle)
{
    QRActionResponse response(QRActionResponse::Highlight);
    response.setHighlightColor(color);
    response.setHighlightStyle(style);
    return response;
}

// The response can be present but switched off. With false it still takes part in the dispatch,
// where it resets the handled result of an earlier highlight.
QRActionResponse ignore(bool on)
{
    QRActionResponse response(QRActionResponse::IgnoreMessage);
    response.setIgnoreMessage(on);
    return response;
}

QRActionResponse sound(const QString& name)
{
    QRActionResponse response(QRActionResponse::PlaySound);
    response.setSoundPath(name);
    return response;
}

QRActionResponse script(const QString& code)
{
    QRActionResponse response(QRActionResponse::ExecuteScript);
    response.setScriptCode(code);
    return response;
}

QRActionResponse stop()
{
    return QRActionResponse(QRActionResponse::StopEvaluating);
}

// Builds a rule without conditions, since the tests pass rules straight to
// performResponsesForActions as if they had already matched. Responses keep the order given, which
// decides the handled result. The description "Friends" reappears in the notification title,
// "Action: Friends".
QRActionPtr rule(const QList<QRActionResponse>& responses, int event = QRAction::ChannelMessage)
{
    auto action = std::make_shared<QRAction>(event, std::nullopt);
    action->setActionDescription(QStringLiteral("Friends"));
    for (const QRActionResponse& response : responses)
        action->addResponse(response);
    return action;
}

// Wraps each pointer in a QVariant, the form in which evaluateActionsForEvent returns its matches.
IRCActions::ActionList listOf(const QList<QRActionPtr>& rules)
{
    IRCActions::ActionList list;
    for (const QRActionPtr& action : rules)
        list.append(QVariant::fromValue(action));
    return list;
}

// The message is shared, so it outlives the post that delivered it; target is a plain pointer that
// the tests only compare, never own.
struct ShownLine {
    QObject* target = nullptr;
    std::shared_ptr<const QRMessage> message;
};

// Drives performResponsesForActions and gathers its two visible effects: message lines posted for
// display go to shown, and requests to the application go to services.
class QRActionResponsesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The null object lets lines for different contexts through, the fixture's channel as well
        // as a bare context. The callback writes to this fixture, so TearDown has to remove it.
        NotificationCenter::defaultCenter()->addObserver(&observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            shown.append({n.object.data(), *n.payloadAs<std::shared_ptr<const QRMessage>>()});
        });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&observer); }

    // The rules' responses for a message "hello there" from bob in #c.
    bool dispatch(const QList<QRActionPtr>& rules, QRContext* where = nullptr)
    {
        // One context fills both context arguments here. A test that needs them to differ calls
        // performResponsesForActions directly.
        QRContext* context = where ? where : channel.get();
        return manager.performResponsesForActions(listOf(rules), nullptr, context, QStringLiteral("bob"),
                                                  QStringLiteral("bob!~bob@host.example"), context,
                                                  QStringLiteral("hello there"), IRCActions::Message);
    }

    // The highlighted lines posted (the script responses' error lines left out).
    QList<ShownLine> highlights() const
    {
        QList<ShownLine> found;
        for (const ShownLine& line : shown) {
            // Only highlighted lines carry this key in their user info, which separates them from
            // the error lines.
            if (line.message->userInfo().contains(QRHighlightMessageAction))
                found.append(line);
        }
        return found;
    }

    QTemporaryDir dir;
    QRActionManager manager{dir.filePath(QStringLiteral("Actions.plist"))};
    FakeActionServices services;
    IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#c"));
    QObject observer;
    QList<ShownLine> shown;
};

TEST_F(QRActionResponsesTest, DispatchReportsHandledFromTheLastHighlightOrIgnoreAndPassesOverLaterRules)
{
    const QColor red(Qt::red);
    struct Case {
        const char* name;
        QList<QList<QRActionResponse>> rules;
        bool handled;
        int highlighted;
        QStringList requests;
    };
    // The last highlight or ignore in a rule decides the result. In the first case the red
    // highlight sets handled and posts its line, then the ignore that is off clears handled, so
    // the result is false with one line shown. A handled event ends the run after the current
    // rule, which is why "Basso" is missing in the fourth case; a stop does the same but returns
    // false.
    const QList<Case> cases{
        {"highlight then an ignore that is off", {{highlight(red), ignore(false)}}, false, 1, {}},
        {"ignore on", {{ignore(true)}}, true, 0, {}},
        {"ignore on, then a highlight without colour", {{ignore(true), highlight(QColor())}}, false, 0, {}},
        {"the first rule highlights: the second's sound does not play",
         {{highlight(red)}, {sound(QStringLiteral("Basso"))}}, true, 1, {}},
        {"a stop: the rule's later responses run, later rules' do not",
         {{stop(), sound(QStringLiteral("Glass.wav"))}, {sound(QStringLiteral("Basso"))}}, false, 0,
         {QStringLiteral("sound:Glass")}},
        {"not handled: every rule runs",
         {{highlight(QColor()), sound(QStringLiteral("Ping"))}, {sound(QStringLiteral("Pop"))}}, false, 0,
         {QStringLiteral("sound:Ping"), QStringLiteral("sound:Pop")}},
        {"no rules", {}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines and requests pile up over dispatches, so both are emptied or a case would count
        // those of the one before.
        shown.clear();
        services.clear();
        QList<QRActionPtr> rules;
        for (const QList<QRActionResponse>& responses : c.rules)
            rules.append(rule(responses));
        // The dispatch has to come first: the two checks below read what it left behind.
        EXPECT_EQ(dispatch(rules), c.handled);
        EXPECT_EQ(highlights().size(), c.highlighted);
        EXPECT_EQ(services.requests(), c.requests);
    }
}

TEST_F(QRActionResponsesTest, AHighlightPostsTheMarkedLineAndCountsItAsTheOneUnreadAfter999)
{
    // At 999 the unread count starts over: the next message makes it 1, not 1000. The unread
    // highlights start over with it, from 40 to 1, while the total of highlighted messages goes on
    // from 41 to 42.
    channel->setStatistic(QRContext::Statistic::UnreadMessages, 999);
    channel->setStatistic(QRContext::Statistic::UnreadHighlights, 40);
    channel->setStatistic(QRContext::Statistic::HighlightMessages, 41);
    // The ignore that follows does not take back the highlight: the line is still posted and
    // counted.
    ASSERT_TRUE(dispatch({rule({highlight(QColor(0, 128, 255)), ignore(true)})}));

    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].target, channel.get());
    const QRMessage& line = *shown[0].message;
    EXPECT_EQ(line.message(), QStringLiteral("hello there"));
    EXPECT_EQ(line.from(), QStringLiteral("bob"));
    EXPECT_EQ(line.type(), IRCActions::Message);
    EXPECT_EQ(line.userInfo().value(QRHighlightMessageAction).value<QColor>(), QColor(0, 128, 255));
    EXPECT_EQ(line.userInfo().value(QRHighlightMessageActionMarkAsUnRead), QStringLiteral(""));
    // The plain style adds no font, so the line keeps the colour mark alone.
    EXPECT_FALSE(line.userInfo().contains(TextAttributes::Font));

    const QRContext::Statistics counted = channel->statistics();
    EXPECT_EQ(counted.unreadMessages, 1u);
    EXPECT_EQ(counted.unreadHighlights, 1u);
    EXPECT_EQ(counted.highlightMessages, 42u);
    EXPECT_EQ(counted.rPublicMessages, 1u);
    EXPECT_EQ(counted.lastMessageType, 17u);
}

TEST_F(QRActionResponsesTest, TheHighlightStyleAddsTheBoldFontOrTheUnderline)
{
    // Two separate dispatches, so shown[0] is the bold line and shown[1] the underlined one. Each
    // is also checked for the absence of the other's attribute.
    dispatch({rule({highlight(Qt::red, QRActionResponse::BoldStyle)})});
    dispatch({rule({highlight(Qt::red, QRActionResponse::UnderlineStyle)})});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].message->userInfo().value(TextAttributes::Font).value<QFont>().bold());
    EXPECT_FALSE(shown[0].message->userInfo().contains(TextAttributes::UnderlineStyle));
    EXPECT_EQ(shown[1].message->userInfo().value(TextAttributes::UnderlineStyle).toInt(), 1);
    EXPECT_FALSE(shown[1].message->userInfo().contains(TextAttributes::Font));
}

TEST_F(QRActionResponsesTest, AHighlightInTheConsoleCountsNothing)
{
    // A sender context that is no channel or query: a bare context.
    QRContext bare;
    // Starting from 5 rather than 0 makes both a count and a reset visible.
    bare.setStatistic(QRContext::Statistic::UnreadMessages, 5);
    EXPECT_TRUE(manager.performResponsesForActions(listOf({rule({highlight(Qt::red)})}), nullptr, nullptr,
                                                   QStringLiteral("irc.example"), QStringLiteral("irc.example"),
                                                   &bare, QStringLiteral("notice"), IRCActions::Notice));
    EXPECT_EQ(bare.statistic(QRContext::Statistic::UnreadMessages), 5u);
    ASSERT_EQ(shown.size(), 1);
    // With no channel given, the line goes to the sender's context, and the event still counts as
    // handled.
    EXPECT_EQ(shown[0].target, &bare);
}

TEST_F(QRActionResponsesTest, TheNotificationCarriesTitleTextAndStickyOnThePostingThread)
{
    QList<Notification> posted;
    QList<QThread*> threads;
    QObject listener;
    // The callback runs on the posting thread, here the worker. It may fill these local lists
    // without a lock because the test's thread is blocked in wait() meanwhile.
    NotificationCenter::defaultCenter()->addObserver(&listener, QRActionResponse::NotificationName, nullptr,
                                                     [&](const Notification& n) {
        posted.append(n);
        threads.append(QThread::currentThread());
    });
    struct Case {
        int event;
        QString description; // null: nothing posted
    };
    // The sender, text and context are the same in each case; the rule's event alone picks the
    // wording. OwnJoin and OwnPart have no wording, so nothing is posted even though the response
    // is switched on.
    const QList<Case> cases{
        {QRAction::ChannelMessage, QStringLiteral("bob: hello there")},
        {QRAction::PrivateNotice, QStringLiteral("bob: hello there")},
        {QRAction::Join, QStringLiteral("bob has joined #c")},
        {QRAction::Part, QStringLiteral("bob has left #c")},
        {QRAction::OperatorGiven, QStringLiteral("(#c) bob has been opped")},
        {QRAction::OperatorTaken, QStringLiteral("(#c) op status for bob has been removed")},
        {QRAction::NotifyOnLine, QStringLiteral("bob is on")},
        {QRAction::NotifyOffLine, QStringLiteral("bob is off")},
        {QRAction::ServerNotice, QStringLiteral("[bob] hello there")},
        {QRAction::OwnJoin, QString()},
        {QRAction::OwnPart, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        posted.clear();
        QRActionResponse notify(QRActionResponse::Notify);
        notify.setNotifyWithGrowl(true);
        // Sticky is set for the Join case only, so the check below sees both values of the flag.
        notify.setStickyGrowlNotify(c.event == QRAction::Join);
        // Run on a thread of its own, as a connection's thread runs it.
        QThread* worker = QThread::create([&] { dispatch({rule({notify}, c.event)}); });
        worker->start();
        // The worker must have finished before posted and threads are read.
        worker->wait();
        if (c.description.isNull()) {
            EXPECT_TRUE(posted.isEmpty());
        } else {
            ASSERT_EQ(posted.size(), 1);
            // Compared while the worker still exists; it is deleted at the end of the turn.
            EXPECT_EQ(threads.last(), worker);
            EXPECT_EQ(posted[0].object, nullptr);
            EXPECT_EQ(posted[0].userInfo.value(QRActionResponse::NotificationTitleKey), QStringLiteral("Action: Friends"));
            EXPECT_EQ(posted[0].userInfo.value(QRActionResponse::NotificationDescriptionKey), c.description);
            EXPECT_EQ(posted[0].userInfo.value(QRActionResponse::NotificationStickyKey).toBool(),
                      c.event == QRAction::Join);
        }
        delete worker;
    }
    // A new Notify response is off until setNotifyWithGrowl(true). The list is still empty from
    // the OwnPart case, so it needs no clearing here.
    QRActionResponse off(QRActionResponse::Notify);
    dispatch({rule({off})});
    EXPECT_TRUE(posted.isEmpty());
    // The callback refers to locals of this test and must not outlive them.
    NotificationCenter::defaultCenter()->removeObserver(&listener);
}

// Two connections evaluate the same rule at the same moment: one matches, one does not. The
// one that matched still gets its responses, and the rule does not stop the rules after it.
TEST_F(QRActionResponsesTest, ARuleMatchedForOneConnectionRunsEvenAfterAnotherConnectionFailedIt)
{
    const QRActionPtr shared = rule({sound(QStringLiteral("Friend"))});
    // dispatch() sends as bob, whom this condition would reject. "Friend" is still requested
    // below, so the dispatch takes the rules it is given as matched and does not evaluate them
    // again.
    shared->addConditionFrom(QStringLiteral("alice"), QRAction::Contains);
    shared->setAllConditionsMustBeSatisfied(true);
    const QRActionPtr later = rule({sound(QStringLiteral("Later"))});

    ASSERT_TRUE(shared->evaluate(1, QStringLiteral("alice"), QStringLiteral("#c"), QStringLiteral("a@h"), QStringLiteral("hi")));
    // The second connection's evaluation, between the first one's evaluation and its responses.
    std::thread other([&] {
        EXPECT_FALSE(shared->evaluate(2, QStringLiteral("mallory"), QStringLiteral("#c"), QStringLiteral("m@h"),
                                      QStringLiteral("hi")));
    });
    // Joining here fixes the order: the match for connection 1, the failure for connection 2, then
    // the responses. A result remembered in the shared rule would by now be the failure.
    other.join();
    // A sound does not make the event handled, so the result is false and the later rule runs too.
    EXPECT_FALSE(dispatch({shared, later}));
    EXPECT_EQ(services.requests(), (QStringList{QStringLiteral("sound:Friend"), QStringLiteral("sound:Later")}));
}

TEST_F(QRActionResponsesTest, ScriptResponsesShareTheRulesVariablesForTheEvent)
{
    const QRDataContainerPtr globals = QRUserParser::sharedUserParser()->globalDataContainer();
    dispatch({rule({script(QStringLiteral("%seen = %nick|%userhost|%channel|%message")),
                    script(QStringLiteral("%Seen = %seen"))})});
    EXPECT_EQ(globals->variableWithName(QStringLiteral("Seen")),
              QStringLiteral("bob|~bob@host.example|#c|hello there"));

    // A join has no message, and a plain name no user@host: those variables are not set.
    manager.performResponsesForActions(
        listOf({rule({script(QStringLiteral("%Seen = %nick|%userhost|%message|"))},
                     QRAction::Join)}),
        nullptr, channel.get(), QStringLiteral("bob"), QStringLiteral("bob"), channel.get(), QString(),
        IRCActions::NoDisplay);
    // The unset variables expand to nothing and only the separators remain: bob, then three bars.
    EXPECT_EQ(globals->variableWithName(QStringLiteral("Seen")), QStringLiteral("bob|||"));
    // The container belongs to the shared parser and outlives this test, so the variable is
    // removed by hand.
    globals->removeVariable(QStringLiteral("Seen"));
}

TEST_F(QRActionResponsesTest, AChannelNameFromTheServerNeverRunsAsScript)
{
    const QRDataContainerPtr globals = QRUserParser::sharedUserParser()->globalDataContainer();
    // The part after the semicolon has the form of an assignment to a global variable, like %Seen
    // in the scripts above. If the name were run as script text, Injected could appear in the
    // global container.
    const IRCChannelPtr crafted = IRCChannel::channelWithName(QStringLiteral("#x;%Injected=1"));
    QRActionResponse reply(QRActionResponse::SendChannelMessage);
    reply.setChannelMessage(QStringLiteral("hi %nick"));
    dispatch({rule({reply})}, crafted.get());
    EXPECT_FALSE(globals->variableWithName(QStringLiteral("Injected")).has_value());

    // And the channel message is for channels only.
    const std::shared_ptr<IRCQuery> query = IRCQuery::queryWithNick(QStringLiteral("bob"));
    // Called directly, because its return value shows the refusal of a query, which the dispatch
    // result would not tell apart.
    EXPECT_FALSE(reply.performSendChannelMessage({nullptr, query.get(), QStringLiteral("bob")}, *globals));
}

TEST_F(QRActionResponsesTest, ServiceResponsesAskTheApplicationOnlyWhenConfigured)
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // The script paths below begin with "~", so HOME is pointed at the temporary directory to make
    // them resolve there. It holds for the whole process, hence the restore at the end.
    qputenv("HOME", QFile::encodeName(home.path()));
    // A directory with a script's name: the path exists but is no file, so it must lead to no
    // request.
    QDir(home.path()).mkpath(QStringLiteral("scripts/folder.js"));
    QFile file(home.filePath(QStringLiteral("scripts/hello.js")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto bounce = [](bool on, int type) {
        QRActionResponse r(QRActionResponse::BounceDockIcon);
        r.setBounceDockIcon(on, type);
        return r;
    };
    auto speak = [](const QString& voice, const QString& text) {
        QRActionResponse r(QRActionResponse::SpeakString);
        r.setSpeakVoice(voice);
        r.setSpeakString(text);
        return r;
    };
    // The path is passed with its "~"; the request is expected to hold the full path.
    auto userScript = [](const QString& path) {
        QRActionResponse r(QRActionResponse::RunUserScript);
        r.setAppleScriptPath(path);
        return r;
    };
    struct Case {
        QRActionResponse response;
        QString request; // empty: nothing asked
    };
    // A sound loses its extension, so "Glass.aiff" is asked for as "Glass". The voice "Default" is
    // passed on as an empty voice, giving "speak::hello", whereas a response whose own voice is
    // empty asks for nothing. Spoken text keeps %nick as written.
    const QList<Case> cases{
        {sound(QStringLiteral("Glass.aiff")), QStringLiteral("sound:Glass")},
        {sound(QString()), QString()},
        {bounce(true, 1), QStringLiteral("attention:1")},
        {bounce(false, 1), QString()},
        {speak(QStringLiteral("Alice"), QStringLiteral("%nick is here")), QStringLiteral("speak:Alice:%nick is here")},
        {speak(QStringLiteral("Default"), QStringLiteral("hello")), QStringLiteral("speak::hello")},
        {speak(QString(), QStringLiteral("hello")), QString()},
        {speak(QStringLiteral("Alice"), QString()), QString()},
        {userScript(QStringLiteral("~/scripts/hello.js")), QStringLiteral("script:") + home.filePath(QStringLiteral("scripts/hello.js"))},
        {userScript(QStringLiteral("~/scripts/missing.js")), QString()},
        {userScript(QStringLiteral("~/scripts/folder.js")), QString()},
        {userScript(QString()), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.responseType());
        services.clear();
        dispatch({rule({c.response})});
        // An empty request stands for an empty list, not for a list holding one empty string.
        EXPECT_EQ(services.requests(), c.request.isEmpty() ? QStringList() : QStringList{c.request});
    }
    qputenv("HOME", savedHome);
}

TEST_F(QRActionResponsesTest, WithoutServicesAResponseSaysItCannotRun)
{
    QStringList logged;
    SysLog::setSinkForTesting([&](const QString& line) { logged.append(line); });
    // The sound response is fully configured, so the missing services are the only reason left for
    // it not to run.
    QRActionServicesRegistry::set(nullptr);
    dispatch({rule({sound(QStringLiteral("Glass"))})});
    // The sink and the services are put back before the first ASSERT, which leaves the test when
    // it fails. The sink writes to a local list and must not stay installed beyond it.
    SysLog::setSinkForTesting({});
    QRActionServicesRegistry::set(&services);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("cannot run"))) << logged[0].toStdString();
}

} // namespace
