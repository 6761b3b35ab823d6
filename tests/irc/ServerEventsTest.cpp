// The connection's handlers of its own session's server events: what each changes, which script
// events it fires, what it plays and shows, and what a halting script or an ignore entry leaves
// out. The connection runs on the test's thread (ChannelTestSupport.h).
#include "ChannelTestSupport.h"
#include "FakeNotifyService.h"
#include "IRCQuery.h"
#include "QRFlood.h"
#include "QRFloodTable.h"
#include "QRIgnore.h"
#include "QuorExtension.h"

#include <QDateTime>

#include <algorithm>
#include <iterator>

namespace {

// Feeds server events to one connection and compares the lines, script events, sounds and
// notifications that come out. Numeric replies, PING and PONG go through the parser as whole
// lines, while kicks, nick changes, quits, invitations and actions call the connection's event
// methods directly. Results pile up in the records of ChannelTest until clearRecords() is called,
// so tests call it between steps that must be told apart. A halting script is imitated in two
// ways: by naming an event in events.halting, or by setting the parser's halted mark before a
// direct call. Preferences and ignore entries are put back after each test.
class ServerEventsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The preferences object is shared, so a changed value would outlast the test that set it.
        // These three are the ones the tests here change; a test that changes another has to save
        // and restore it as well.
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        m_showPing = preferences->showPing();
        m_showMOTD = preferences->showMOTD();
        m_rejoin = preferences->autoRejoinOnKick();
    }
    void TearDown() override
    {
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setShowPing(m_showPing);
        preferences->setShowMOTD(m_showMOTD);
        preferences->setAutoRejoinOnKick(m_rejoin);
        // Entries are taken from the front until none is left, so no index has to follow the
        // shrinking list. This happens before the base's TearDown, while the connection can still
        // be used.
        while (connection && connection->ignoreManager()->numberOfIgnores() > 0)
            connection->ignoreManager()->removeIgnore(*connection->ignoreManager()->ignoreAtIndex(0));
        ChannelTest::TearDown();
    }

    // Each line shown, as "type|from|text", with "@" and the target's name when it has one other
    // than the connection.
    QStringList described() const
    {
        QStringList out;
        for (const ShownLine& shownLine : shown) {
            // Sender and text go in with a single arg call, so a "%3" inside the sender is not
            // mistaken for the place of the text.
            QString text = QStringLiteral("%1|%2|%3").arg(shownLine.type).arg(shownLine.from, shownLine.text);
            // A line for the query rob ends in "@rob" and a line for the connection has no suffix.
            // A target that is null or no QRContext gives "@none". The name is read when this
            // method runs, so a context renamed after the line was shown appears under its new
            // name.
            if (shownLine.target != connection.get()) {
                auto* context = qobject_cast<QRContext*>(shownLine.target);
                text += QStringLiteral("@") + (context ? context->contextName() : QStringLiteral("none"));
            }
            out.append(text);
        }
        return out;
    }

    QList<QVariantMap> sheets() const
    {
        // Despite the notification's name these are not just errors: invitations and changes of
        // the away state arrive the same way, in the order they were posted.
        QList<QVariantMap> found;
        for (const SeenNotification& s : seen) {
            if (s.name == IRCConnection::ConnectionDidReceiveError)
                found.append(s.userInfo);
        }
        return found;
    }

    // Sets the mark directly, for tests that call an event method without passing a line through
    // the parser. The entries in events.halting act on an event's name instead.
    void halt() { parser().setHaltedMessage(true); }

private:
    bool m_showPing = true;
    bool m_showMOTD = true;
    bool m_rejoin = false;
};

// --- PING and PONG -------------------------------------------------------------------------------------

TEST_F(ServerEventsTest, APingFiresOnPingAndShowsItsLineUnlessIgnoredHaltedOrSwitchedOff)
{
    // The switch and the halt hide the line but leave the event; an ignore entry suppresses both.
    const struct {
        const char* name;
        bool ignored, halting, showPing;
        bool event, shownLine;
    } cases[] = {
        {"plain", false, false, true, true, true},
        {"switched off", false, false, false, true, false},
        {"halted", false, true, true, true, false},
        {"ignored", true, false, true, false, false},
    };
    for (const auto& c : cases) {
        clearRecords();
        QuorPreferences::sharedPreferences()->setShowPing(c.showPing);
        // Set anew on each pass, so the halt of one case does not reach the next.
        events.halting = c.halting ? QSet<QString>{QStringLiteral("OnPing")} : QSet<QString>{};
        // The entry matches everyone and stays until TearDown, so the ignored case has to be the
        // last one: any case put after it would be ignored too.
        if (c.ignored)
            connection->ignoreManager()->addIgnore(QStringLiteral("*"), QRIgnore::All, 0);
        line(":irc.example PING irc.example :a b");
        const auto pings = events.callsOf(QStringLiteral("OnPing"));
        ASSERT_EQ(pings.size(), c.event ? 1 : 0) << c.name;
        if (c.event) {
            EXPECT_EQ(pings[0].params, (QStringList{"irc.example", "irc.example a b"})) << c.name;
        }
        // Only the start and the end of the last line are compared; what stands between them is
        // left open.
        const bool lineShown = !shown.isEmpty() && shown.last().text.startsWith(QLatin1String("[SEND PONG "))
            && shown.last().text.endsWith(QLatin1String(", irc.example a b]"));
        EXPECT_EQ(lineShown, c.shownLine) << c.name << " " << described().join(u'\n').toStdString();
        if (c.shownLine) {
            EXPECT_EQ(shown.last().type, 5);
        }
    }
}

// The answer "LAGCHECK" is special only while a probe is outstanding. The first PONG is used up by
// the measurement, with no event and no line; the second, with the same text, is treated like any
// other.
TEST_F(ServerEventsTest, APongOfAnOutstandingProbeMeasuresTheLagSilently)
{
    connection->checkLag(); // the probe cannot go out here, but it counts as sent
    ASSERT_TRUE(connection->lagPingSent());
    // Drops whatever the attempt to send the probe left behind, so the empty lists below speak for
    // the PONG alone.
    clearRecords();
    line(":srv PONG srv :LAGCHECK");
    EXPECT_TRUE(connection->lagPingRecv());
    EXPECT_EQ(count(IRCConnection::ServerLagDidReceive, connection.get()), 1);
    EXPECT_TRUE(events.callsOf(QStringLiteral("OnPong")).isEmpty());
    EXPECT_TRUE(shown.isEmpty());

    // The same answer once nothing is outstanding is an ordinary PONG.
    line(":srv PONG srv :LAGCHECK");
    // The records were not cleared in between, so a count that is still 1 means the second PONG
    // announced no measurement.
    EXPECT_EQ(count(IRCConnection::ServerLagDidReceive, connection.get()), 1);
    ASSERT_EQ(events.callsOf(QStringLiteral("OnPong")).size(), 1);
    EXPECT_EQ(events.callsOf(QStringLiteral("OnPong"))[0].params, (QStringList{"srv", "srv LAGCHECK"}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QLatin1String("[RECEIVED PONG ")));
}

// --- Registration ------------------------------------------------------------------------------------

TEST_F(ServerEventsTest, TheWelcomeTakesTheRegisteredNickAndRegisters)
{
    // Made before the first line is handled, so that the polling calls of all the cases are on
    // record at the end.
    FakeNotifyService notify;
    const struct {
        const char* line;
        const char* nick;
        const char* shownText;
    } cases[] = {
        {":srv 001 me :Welcome to the Internet Relay Network me2!u@h.example", "me2",
         "Welcome to the Internet Relay Network me2!u@h.example"},
        // No word with both "!" and "@": the nick the reply addresses.
        {":srv 001 me :Welcome to the network", "me", "Welcome to the network"},
        {":srv 001 Me_ :Welcome", "Me_", "Welcome"},
        // Cut short: still registered, nothing to show.
        {":srv 001", "me", nullptr},
    };
    for (const auto& c : cases) {
        clearRecords();
        // Nick and status are put back on each pass. Otherwise the second case would begin already
        // registered and under the nick the first one left.
        connection->setNickname(QStringLiteral("me"));
        connection->setStatus(QRContext::stsC);
        line(c.line);
        EXPECT_EQ(connection->nickname(), QString::fromUtf8(c.nick)) << c.line;
        EXPECT_TRUE(connection->isRegistered()) << c.line;
        EXPECT_EQ(count(IRCConnection::ConnectionDidRegistered, connection.get()), 1) << c.line;
        const QStringList expected = c.shownText ? QStringList{QStringLiteral("5|srv|") + QString::fromUtf8(c.shownText)}
                                                 : QStringList{};
        EXPECT_EQ(described(), expected) << c.line;
    }
    // Polling of the notify list starts with every registration.
    EXPECT_EQ(notify.pollingCalls(connection.get()).count(QStringLiteral("start")), 4);
}

TEST_F(ServerEventsTest, NotifyPollingStopsWhenTheSessionIsLostOrTheSystemSleeps)
{
    FakeNotifyService notify;
    line(":srv 001 me :Welcome");
    const QRCFSocketError error{QStringLiteral("posix"), 104, QStringLiteral("Connection reset by peer")};
    connection->socketDidEndWithError(nullptr, &error);
    // Registers again so that polling is running once more; the stop that follows can then be put
    // down to the sleep and not to the lost socket.
    line(":srv 001 me :Welcome");
    connection->sleepConnection();
    EXPECT_EQ(notify.pollingCalls(connection.get()), (QStringList{"start", "stop", "start", "stop"}));
}

TEST_F(ServerEventsTest, TheHostLineIsHiddenOnlyWhenTheLineAndTheRegistrationEventBothHalted)
{
    // The cases are the four combinations of the two halts. Either halt alone leaves the line
    // visible.
    const struct {
        bool rawHalts, eventHalts, shownLine;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        clearRecords();
        events.halting.clear();
        if (c.rawHalts)
            events.halting.insert(QStringLiteral("OnRaw"));
        if (c.eventHalts)
            events.halting.insert(QStringLiteral("OnConnectionRegistered"));
        line(":srv 002 me :Your host is srv, running x");
        const auto registered = events.callsOf(QStringLiteral("OnConnectionRegistered"));
        // The event fires once in all four cases, so a script that halts the raw line does not
        // keep the registration event from other handlers.
        ASSERT_EQ(registered.size(), 1);
        EXPECT_EQ(registered[0].params, (QStringList{"srv", "6667", "me"}));
        EXPECT_EQ(!shown.isEmpty(), c.shownLine) << c.rawHalts << c.eventHalts;
    }
}

TEST_F(ServerEventsTest, UniqueIDAndMessageOfTheDay)
{
    line(":srv 042 me 42XAAAAAB :your unique ID");
    EXPECT_EQ(connection->uniqueID(), QStringLiteral("42XAAAAAB"));
    // The sender is empty here, unlike the other numeric replies, which are shown from "srv".
    EXPECT_EQ(described(), QStringList{QStringLiteral("5||Your unique ID: 42XAAAAAB")});

    clearRecords();
    QuorPreferences::sharedPreferences()->setShowMOTD(false);
    line(":srv 372 me :- hidden");
    connection->setForceMOTD(true); // a MOTD the user asked for
    line(":srv 375 me :- srv Message of the day");
    line(":srv 372 me :- shown");
    line(":srv 376 me :End of MOTD");
    line(":srv 372 me :- hidden again");
    // The request overrides the switched-off preference from the 375 on, and the 376 ends it. The
    // 372 lines before the request and after the end are therefore dropped, and the 376 itself
    // shows nothing.
    EXPECT_EQ(lines(), (QStringList{"- srv Message of the day", "- shown"}));
    EXPECT_FALSE(connection->forceMOTD());
}

// --- Own membership -----------------------------------------------------------------------------------

TEST_F(ServerEventsTest, AKickOfOurOwnLeavesTheChannelAndRejoinsWhenAsked)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#Room"), QStringLiteral("me op"));
    QuorPreferences::sharedPreferences()->setAutoRejoinOnKick(false);
    // The event says "#room" while the channel was joined as "#Room": the channel is found
    // regardless of case, and the line and its sender use the channel's own spelling. The call
    // names the kicker and the reason but not who was kicked, since it stands for a kick of our
    // own nick.
    connection->eventChannelKick(QStringLiteral("#room"), QStringLiteral("op!o@h"), QStringLiteral("out"));
    EXPECT_FALSE(channel->isJoined());
    EXPECT_EQ(sounds(), QStringList{QStringLiteral("Kick")});
    EXPECT_EQ(described(), QStringList{QStringLiteral("6|#Room|You have been kicked off channel #Room by op (out)@none")});

    // Halted: no sound and no line, but the rejoin still happens.
    channel->setIsJoined(true);
    clearRecords();
    QuorPreferences::sharedPreferences()->setAutoRejoinOnKick(true);
    halt();
    connection->eventChannelKick(QStringLiteral("#Room"), QStringLiteral("op!o@h"), QStringLiteral("out"));
    EXPECT_FALSE(channel->isJoined());
    EXPECT_TRUE(sounds().isEmpty());
    // (The JOIN itself cannot leave here: no server; that says so on the next line.)
    ASSERT_FALSE(shown.isEmpty());
    // The rejoin is announced under our own nick and comes first. Lines after it are not compared,
    // because the failed JOIN adds its own.
    EXPECT_EQ(described().first(), QStringLiteral("14|me|Performing rejoin on channel #Room@none"));
    EXPECT_FALSE(lines().join(u'\n').contains(QLatin1String("kicked")));

    // A channel we are not in: nothing.
    clearRecords();
    connection->eventChannelKick(QStringLiteral("#other"), QStringLiteral("op!o@h"), QStringLiteral("out"));
    EXPECT_TRUE(shown.isEmpty());
}

// --- Nick changes and quits ----------------------------------------------------------------------------

TEST_F(ServerEventsTest, ANickChangeMovesThroughEveryContextOfTheNick)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("me bob"));
    const IRCChannelPtr b = joinedChannel(QStringLiteral("#b"), QStringLiteral("me carl"));
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("bob"));
    connection->addFloodWithNick(QStringLiteral("bob"), 0);
    // Joining the channels and opening the query left records of their own, which must not mix
    // with those of the nick change.
    clearRecords();
    connection->eventNewNick(QStringLiteral("bob!u@h"), QStringLiteral("rob"));
    // Channel #b has no bob and gets no line. The second suffix is "@rob", not "@bob", because the
    // query has taken the new name by the time the lines are described.
    EXPECT_EQ(described(), (QStringList{"12|bob|bob is now known as rob@#a", "12|bob|bob is now known as rob@rob"}));
    const auto changes = events.callsOf(QStringLiteral("OnNickChange"));
    // One event for each context that knows the nick, the channel first and the query after it.
    // The context's name is the first parameter, so a script can tell them apart.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].params, (QStringList{"#a", "bob!u@h", "rob"}));
    EXPECT_EQ(changes[0].context, a.get());
    EXPECT_EQ(changes[1].context, query.get());
    EXPECT_TRUE(a->hasUser(QStringLiteral("rob")) && !a->hasUser(QStringLiteral("bob")));
    EXPECT_EQ(query->contextName(), QStringLiteral("rob"));
    EXPECT_EQ(connection->queryWithName(QStringLiteral("rob")), query);
    EXPECT_EQ(b->numberOfUsers(), 2);
    // The flood record follows the nick. If it stayed behind, a sender could start from nothing by
    // changing nicks.
    EXPECT_TRUE(connection->floodWithNick(QStringLiteral("rob"), 0));
    EXPECT_FALSE(connection->floodWithNick(QStringLiteral("bob"), 0));
    EXPECT_TRUE(events.callsOf(QStringLiteral("OnMeNickChange")).isEmpty());
}

TEST_F(ServerEventsTest, OurOwnNickChangesEvenWhenEveryChannelHalts)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("me bob"));
    // Halting in the channels hides the lines but must not hold back the change itself: the
    // connection's nick, the member list, the notification and OnMeNickChange all still follow.
    // The sender is written "ME" to show that our own nick is recognised regardless of case.
    events.halting = {QStringLiteral("OnNickChange")};
    connection->eventNewNick(QStringLiteral("ME!u@h"), QStringLiteral("me2"));
    EXPECT_EQ(connection->nickname(), QStringLiteral("me2"));
    EXPECT_EQ(count(IRCConnection::YourNickDidChange, connection.get()), 1);
    ASSERT_EQ(events.callsOf(QStringLiteral("OnMeNickChange")).size(), 1);
    EXPECT_EQ(events.callsOf(QStringLiteral("OnMeNickChange"))[0].params, (QStringList{"ME!u@h", "me2"}));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(a->hasUser(QStringLiteral("me2")));
}

TEST_F(ServerEventsTest, AnIgnoredNickStillMovesButShowsAndFiresNothing)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("me bob"));
    // The entry silences the line and the event. The member list is brought up to date all the
    // same, or it would go on showing a nick that no longer exists.
    connection->ignoreManager()->addIgnore(QStringLiteral("bob!*@*"), QRIgnore::Crap, 0);
    connection->eventNewNick(QStringLiteral("bob!u@h"), QStringLiteral("rob"));
    EXPECT_TRUE(a->hasUser(QStringLiteral("rob")));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(events.callsOf(QStringLiteral("OnNickChange")).isEmpty());

    // The mask names bob and so no longer covers rob. This step checks just that the member is
    // removed under the new nick.
    connection->eventUserQuit(QStringLiteral("rob!u@h"), QStringLiteral("bye"));
    EXPECT_FALSE(a->hasUser(QStringLiteral("rob")));
}

TEST_F(ServerEventsTest, ANickChangeTakesTheSendersFloodRecordsOfEveryKindAlong)
{
    joinedChannel(QStringLiteral("#a"), QStringLiteral("me Bob carl"));
    const int kinds[] = {QRFloodTable::Msg, QRFloodTable::Public, QRFloodTable::Wallop, QRFloodTable::Ctcp};
    for (int kind : kinds) {
        // The count 10 + kind gives each record a value of its own, so one filed under the wrong
        // kind would be noticed. The nick carl is the control: his records must stay where they
        // are.
        connection->addFloodWithNick(QStringLiteral("bob"), kind)->setCount(10 + kind);
        connection->addFloodWithNick(QStringLiteral("carl"), kind)->setCount(1);
    }
    // Only the kinds the sender has records of move; the nick is matched without regard to case.
    connection->eventNewNick(QStringLiteral("Bob!u@h"), QStringLiteral("Rob"));
    // Goes through all kinds, not just the four that were filled, so that a move which creates
    // empty records for the rest is caught too.
    for (int kind = 0; kind < QRFloodTable::TypeCount; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(connection->floodWithNick(QStringLiteral("bob"), kind), nullptr);
        const QRFlood* moved = connection->floodWithNick(QStringLiteral("rob"), kind);
        const bool had = std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
        ASSERT_EQ(moved != nullptr, had);
        if (moved)
            EXPECT_EQ(moved->count(), 10 + kind);
        // Two truth values that must differ: carl has a record exactly where one was made. With
        // had true, the right side is false and the record must exist; with had false, it must be
        // missing.
        ASSERT_NE(connection->floodWithNick(QStringLiteral("carl"), kind) != nullptr, !had);
    }
    // A change of case only keeps the records.
    connection->eventNewNick(QStringLiteral("Rob!u@h"), QStringLiteral("ROB"));
    // Old and new nick match regardless of case. A move that stored under the new nick and then
    // deleted under the old one would throw the record away.
    for (int kind : kinds)
        EXPECT_NE(connection->floodWithNick(QStringLiteral("rob"), kind), nullptr) << kind;
}

TEST_F(ServerEventsTest, AQuitIsShownInEveryContextOfTheNickAndForgetsItsFloodRecords)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("me bob"));
    const IRCChannelPtr b = joinedChannel(QStringLiteral("#b"), QStringLiteral("me"));
    const IRCChannelPtr query = connection->addQuery(QStringLiteral("Bob"));
    connection->addFloodWithNick(QStringLiteral("bob"), 1);
    clearRecords();
    connection->eventUserQuit(QStringLiteral("bob!u@h"), QStringLiteral("gone"));
    // The query was opened as "Bob" and is found for "bob", but keeps its own spelling in the
    // suffix. Channel #b, without bob, stays silent.
    EXPECT_EQ(described(), (QStringList{"13|bob|bob quit (gone)@#a", "13|bob|bob quit (gone)@Bob"}));
    // The quit fires one event for the session and plays one sound, however many contexts show it.
    // That differs from a nick change, where each context gets an event.
    ASSERT_EQ(events.callsOf(QStringLiteral("OnQuit")).size(), 1);
    EXPECT_EQ(events.callsOf(QStringLiteral("OnQuit"))[0].params, (QStringList{"bob!u@h", "gone"}));
    EXPECT_EQ(sounds(), QStringList{QStringLiteral("Quit")});
    EXPECT_FALSE(a->hasUser(QStringLiteral("bob")));
    EXPECT_FALSE(connection->floodWithNick(QStringLiteral("bob"), 1));

    // A halting handler hides the lines; the member still goes.
    a->addUser(QStringLiteral("carl"));
    clearRecords();
    events.halting = {QStringLiteral("OnQuit")};
    connection->eventUserQuit(QStringLiteral("carl!u@h"), QStringLiteral("gone"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(a->hasUser(QStringLiteral("carl")));
}

// --- Invitations, WALLOPS, actions -----------------------------------------------------------------------

TEST_F(ServerEventsTest, AnInvitationAsksTheUserUnlessHalted)
{
    connection->eventINVITE(QStringLiteral("#club"), QStringLiteral("ann!a@h"));
    EXPECT_EQ(connection->lastInvitedChannel(), QStringLiteral("#club"));
    EXPECT_EQ(connection->lastRecvNick(), QStringLiteral("ann!a@h"));
    ASSERT_EQ(sheets().size(), 1);
    // The sheet names the sender by nick alone, although lastRecvNick above keeps the full
    // "ann!a@h". The two answers and the channel are there because the user has to decide.
    EXPECT_EQ(sheets()[0], (QVariantMap{{"Code", 1001},
                                        {"Title", "Channel invite"},
                                        {"Message", "ann has invited you to join the #club channel!"},
                                        {"DefAnswer", "Accept"},
                                        {"AltAnswer", "Refuse"},
                                        {"Channel", "#club"},
                                        {"Users", "ann"}}));
    clearRecords();
    halt();
    connection->eventINVITE(QStringLiteral("#other"), QStringLiteral("bob!b@h"));
    // The halt suppresses the question but not the memory: the channel last invited to is still
    // recorded.
    EXPECT_EQ(connection->lastInvitedChannel(), QStringLiteral("#other"));
    EXPECT_TRUE(sheets().isEmpty());

    line(":srv 341 me carl #club");
    ASSERT_EQ(sheets().size(), 1);
    // The server's word on an invitation we sent is a plain message without answers or channel.
    // Its code is the text "341", whereas the question above has the number 1001.
    EXPECT_EQ(sheets()[0], (QVariantMap{{"Code", "341"}, {"Title", "Channel invite"}, {"Message", "Inviting carl to join #club."}}));
}

TEST_F(ServerEventsTest, WallopsAndActionsShowFromTheSendersNick)
{
    connection->eventWALLOPS(QStringLiteral("net news"), QStringLiteral("oper!o@h"));
    connection->eventCTCPACTION(QStringLiteral("waves"), QStringLiteral("ann!a@h"));
    halt();
    connection->eventCTCPACTION(QStringLiteral("hidden"), QStringLiteral("ann!a@h"));
    // WALLOPS has no halted test.
    connection->eventWALLOPS(QStringLiteral("still shown"), QStringLiteral("oper!o@h"));
    // None of the three has a suffix, so they are shown in the connection itself. The halted
    // action is the one that is missing.
    EXPECT_EQ(described(), (QStringList{"3|oper|net news", "9|ann|waves", "3|oper|still shown"}));
}

// --- Own user modes and away ---------------------------------------------------------------------------

TEST_F(ServerEventsTest, OwnUserModesFollowTheModeString)
{
    // The modes carry over from case to case, so the order matters. After "+iw" i and w are set;
    // "+o-i" leaves o and w; "sw" takes w away and leaves o; "+s+x" adds s, and x touches none of
    // the four. A reply without a mode string changes nothing and is not announced.
    const struct {
        const char* line;
        bool i, o, s, w;
        bool announced;
    } cases[] = {
        {":srv 221 me +iw", true, false, false, true, true},
        {":me!u@h MODE me :+o-i", false, true, false, true, true},
        // Without a sign the letters are taken away.
        {":srv 221 me sw", false, true, false, false, true},
        {":srv 221 me +s+x", false, true, true, false, true},
        {":srv 221 me", false, true, true, false, false},
    };
    for (const auto& c : cases) {
        clearRecords();
        // The handler is reached through the parser for 221; MODE lines through the connection.
        const IRCTokens parsed = tokens(c.line);
        if (parsed.command() == QLatin1String("MODE"))
            connection->eventModes(parsed);
        else
            line(c.line);
        EXPECT_EQ(connection->invisible(), c.i) << c.line;
        EXPECT_EQ(connection->ircOperator(), c.o) << c.line;
        EXPECT_EQ(connection->notices(), c.s) << c.line;
        EXPECT_EQ(connection->wallops(), c.w) << c.line;
        EXPECT_EQ(count(IRCConnection::YourModeDidChange, connection.get()), c.announced ? 1 : 0) << c.line;
        if (c.announced) {
            // Counted from zero, token 3 is the mode string, after prefix, command and target. The
            // line comes from "srv" even for the MODE whose prefix is our own nick.
            EXPECT_EQ(described(), QStringList{QStringLiteral("7|srv|Your user modes are ") + parsed.at(3)}) << c.line;
            EXPECT_EQ(sounds(), QStringList{QStringLiteral("UserMode")}) << c.line;
            EXPECT_EQ(events.callsOf(QStringLiteral("OnUserMode"))[0].params, QStringList{parsed.at(3)});
        }
    }
    clearRecords();
    events.halting = {QStringLiteral("OnUserMode")};
    line(":srv 221 me +i");
    // The mode i was off at the end of the cases above, so this shows that a halted event still
    // changes the state and loses only its line and its sound.
    EXPECT_TRUE(connection->invisible());
    EXPECT_TRUE(shown.isEmpty() && sounds().isEmpty());
}

TEST_F(ServerEventsTest, AwayMarksUsEverywhereAndBackTellsHowLong)
{
    const IRCChannelPtr a = joinedChannel(QStringLiteral("#a"), QStringLiteral("me bob"));
    // Read before the line is handled, so the recorded start can be equal or later but not
    // earlier.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    line(":srv 306 me :You have been marked as being away");
    EXPECT_TRUE(connection->isAway());
    EXPECT_GE(qint64(connection->awayStart()), before);
    EXPECT_TRUE(a->userIsAway(QStringLiteral("me")));
    EXPECT_FALSE(a->userIsAway(QStringLiteral("bob")));
    // The channel announces its changed member list once, and the connection announces its own
    // change separately.
    EXPECT_EQ(count(IRCChannel::UsersDidChange, a.get()), 1);
    EXPECT_EQ(count(IRCConnection::YourModeDidChange, connection.get()), 1);
    EXPECT_EQ(events.callsOf(QStringLiteral("OnMeAway"))[0].params, QStringList{"You have been marked as being away"});
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_EQ(sheets()[0], (QVariantMap{{"Title", "You are now in Away mode!"}, {"Message", ""}, {"Code", 306}}));

    // Away for a day, an hour, a minute and a second.
    clearRecords();
    // 90061 is 86400 + 3600 + 60 + 1 seconds, so each unit of the text has a value and a dropped
    // one would show.
    const quint32 start = quint32(QDateTime::currentSecsSinceEpoch() - 90061);
    connection->setAwayStart(start);
    line(":srv 305 me :You are no longer marked as being away");
    EXPECT_FALSE(connection->isAway());
    EXPECT_FALSE(a->userIsAway(QStringLiteral("me")));
    EXPECT_EQ(events.callsOf(QStringLiteral("OnMeBack"))[0].params,
              (QStringList{QString::number(start), "You are no longer marked as being away"}));
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_EQ(sheets()[0].value("Title"), QStringLiteral("You are no longer in Away mode"));
    const QString message = sheets()[0].value("Message").toString();
    // The clock may reach the next second between the calculation of the start and the handling of
    // the reply, so one and two seconds are both right.
    EXPECT_TRUE(message == QLatin1String("Leaving away status after 1 dd 1 hh 1 mm 1 ss")
                || message == QLatin1String("Leaving away status after 1 dd 1 hh 1 mm 2 ss"))
        << message.toStdString();

    // Back while not away: the sheet has no message.
    clearRecords();
    line(":srv 305 me :You are no longer marked as being away");
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_EQ(sheets()[0].value("Message"), QString());
}

// --- WHOIS, WHOWAS, ISON, USERHOST ------------------------------------------------------------------------

TEST_F(ServerEventsTest, WhoisRepliesShowTheirLines)
{
    const qint64 signOn = 1700000000;
    // The expected text is made with the formatter itself, because the clock time and the zone
    // name depend on the machine the test runs on.
    const QString signOnText =
        QuorExtension::stringWithTime(signOn, QStringLiteral("%a, %d %B %Y %H:%M:%S %Z"));
    // Idle time is given in one unit and cut, not rounded: 3599 seconds become 59 min, 60 become 1
    // min, and 59 stay 59 sec. A sign-on time of 0 is treated like a missing one. In the 303 reply
    // the double space between the nicks yields no empty name.
    const struct {
        QString line;
        QStringList shown;
    } cases[] = {
        {":srv 311 me Bob bob host.example * :Bob Real",
         {"WHOIS request for Bob", "The user Bob (bob@host.example) (Bob Real)"}},
        {":srv 312 me Bob irc.example :The server", {"is/was on IRC from server irc.example (The server)"}},
        // Without the nick the server and its text come first.
        {":srv 312 me irc.example :The server", {"is/was on IRC from server irc.example (The server)"}},
        {":srv 313 me Bob :is an IRC operator", {"is an IRC operator"}},
        {":srv 316 me Bob :is a channel operator", {"is a channel operator"}},
        {":srv 317 me Bob 3599 " + QString::number(signOn) + " :seconds idle, signon time",
         {"has been idle from 59 min and connected from " + signOnText}},
        {":srv 317 me Bob 59 0 :seconds idle, signon time",
         {"has been idle from 59 sec and connected from (not available)"}},
        {":srv 317 me Bob 60 :seconds idle", {"has been idle from 1 min and connected from (not available)"}},
        {":srv 319 me Bob :@#a +#b", {"is on channels: @#a +#b"}},
        {":srv 319 me Bob :", {}},
        {":srv 301 me Bob :gone fishing", {"is away (gone fishing)"}},
        {":srv 301 me Bob", {"is away ()"}},
        {":srv 318 me Bob :End of WHOIS list", {}},
        {":srv 314 me Bartholomew12 bart h.example * :Bart Real", {"Bartholom bart@h.example (Bart Real)"}},
        {":srv 314 me al al h * :Al", {"al        al@h (Al)"}},
        {":srv 369 me al :End of WHOWAS", {}},
        {":srv 303 me :ann  bob", {"ann,bob is on"}},
        {":srv 303 me :", {"None of the nicks asked for is on IRC"}},
    };
    for (const auto& c : cases) {
        clearRecords();
        // The cases are QString values, some put together with the sign-on time, and go straight
        // to the parser.
        parser().processMessage(c.line);
        // WHOWAS puts the nick in a column of nine characters and a space: "Bartholomew12" is cut
        // to "Bartholom", and "al" is filled up with seven spaces before the separating one. The
        // closing replies and an empty channel list show nothing.
        EXPECT_EQ(lines(), c.shown) << c.line.toStdString();
        for (const ShownLine& shownLine : shown) {
            EXPECT_EQ(shownLine.type, 5);
            EXPECT_EQ(shownLine.from, QStringLiteral("srv"));
        }
    }
    clearRecords();
    // Halting the raw event hides these replies as well, checked with one of the WHOIS group and
    // the ISON reply.
    events.halting = {QStringLiteral("OnRaw")};
    line(":srv 311 me Bob bob host.example * :Bob Real");
    line(":srv 303 me :ann");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ServerEventsTest, WhoisRepliesForAWaitingNotifyEntryFillItAndShowNothing)
{
    FakeNotifyService notify;
    const auto bob = notify.addEntry(QStringLiteral("bob"), true);
    const auto idle = notify.addEntry(QStringLiteral("carl"), false);
    line(":srv 311 me Bob bob host.example * :Bob Real");
    line(":srv 312 me Bob irc.example :The server");
    line(":srv 313 me Bob :is an IRC operator");
    line(":srv 317 me Bob 5 0 :seconds idle");
    line(":srv 319 me Bob :#a");
    line(":srv 301 me Bob :away");
    EXPECT_TRUE(shown.isEmpty()) << lines().join(u'\n').toStdString();
    // The first four calls come from the 311, which also replaces the spelling "bob" with the
    // server's "Bob". The server comes from the 312 and the away mark from the 301. The 313, 317
    // and 319 add nothing to the entry, yet they too are kept from the user.
    EXPECT_EQ(bob->calls(), (QStringList{"setOnStatusTo:1", "setNick:Bob", "setUserHost:bob@host.example",
                                         "setRealname:Bob Real", "setIRCServer:irc.example", "setAway:1"}));
    EXPECT_EQ(bob->onlineConnection(), connection.get());

    // An entry that waits for nothing leaves the reply to the user.
    line(":srv 311 me carl c h * :Carl");
    // The same two lines a 311 gives when there is no entry at all.
    EXPECT_EQ(lines().size(), 2);
    EXPECT_TRUE(idle->calls().isEmpty());
}

TEST_F(ServerEventsTest, AWhoisOfANickThatOnlySharesTheHashNeverTouchesTheEntry)
{
    FakeNotifyService notify;
    // A list that finds entries by hash alone hands out the entry of "`r" for "ab".
    notify.matchByHashOnly = true;
    const auto entry = notify.addEntry(QStringLiteral("`r"), true);
    // The test depends on these two nicks having the same hash. Should the hash function change,
    // it stops here instead of passing without having tried a collision; a new pair is then
    // needed.
    ASSERT_EQ(QuorExtension::myHash(u"ab"), QuorExtension::myHash(u"`r"));
    line(":srv 311 me ab a h * :Ab Real");
    // The entry does wait for a reply, so the comparison of the nicks themselves is what keeps it
    // from being filled with the data of another user.
    EXPECT_TRUE(entry->calls().isEmpty());
    EXPECT_EQ(entry->nick(), QStringLiteral("`r"));
    EXPECT_EQ(lines(), (QStringList{"WHOIS request for ab", "The user ab (a@h) (Ab Real)"}));
}

TEST_F(ServerEventsTest, UserhostReportsEachEntryWithItsOwnFlags)
{
    FakeNotifyService notify;
    // In "x*=-u@h" the star marks an operator and the minus an away user; "y=+v@k" has neither.
    // "z=w@j" lacks a sign and is still accepted, with its host whole. "nonsense" has no equals
    // sign and "=+a@b" no nick, so both are skipped without disturbing the entries before them.
    line(":srv 302 me :x*=-u@h y=+v@k z=w@j nonsense =+a@b");
    // The notify list gets the text of the reply unsplit, including the parts that are not shown
    // to the user.
    EXPECT_EQ(notify.userHostReplies(), QStringList{"x*=-u@h y=+v@k z=w@j nonsense =+a@b"});
    EXPECT_EQ(lines(), (QStringList{"USERHOST request for x", "User: x (u@h)", "is away", "is an IRC Operator",
                                    "USERHOST request for y", "User: y (v@k)",
                                    "USERHOST request for z", "User: z (w@j)"}));
    // The notify list's own poll is filed there and shows nothing.
    clearRecords();
    // Makes the fake claim the reply as its own; the same entry for x that gave four lines above
    // now gives none.
    notify.consumeUserHost = true;
    line(":srv 302 me :x*=-u@h");
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
