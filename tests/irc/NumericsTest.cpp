// The numeric reply handlers fed recorded and hand-made reply lines: which numerics the table
// handles, replies cut short, the server lines with their exact texts, and the replies to the
// channels' own requests filed silently into the model.
#include "ChannelTestSupport.h"
#include "FakeNotifyService.h"
#include "IRCReplyFields.h"

#include <QSet>
#include <QTimeZone>

namespace {

// Server lines are fed in through line(), and each test then checks up to four outcomes: the lines
// shown, the script events fired, the notifications posted, and the state of the connection and
// its channels. Whether a reply is shown or filed silently often hangs on a wait flag, set when
// the engine itself has asked and cleared by the reply that ends the request. Tests therefore set
// or clear these flags before feeding lines. The records pile up until clearRecords(), so it is
// called between steps that are judged separately. The last test calls the field readers directly,
// without a connection.
class NumericsTest : public ChannelTest {};

// The numerics this client handles itself; every other one is shown as it came.
QSet<int> handledNumerics()
{
    QSet<int> handled{1, 2, 3, 4, 5, 15, 17, 18, 42, 221, 234, 235, 265, 266, 267, 275, 301, 302, 303, 305, 306, 307,
                      321, 322, 323, 324, 329, 332, 333, 341, 346, 347, 348, 349, 351, 352, 353, 366, 367, 368, 369,
                      371, 372, 374, 375, 376, 377, 378, 381, 391};
    for (int n = 211; n <= 219; ++n)
        handled.insert(n);
    for (int n = 240; n <= 259; ++n)
        handled.insert(n);
    for (int n = 311; n <= 319; ++n)
        handled.insert(n);
    return handled;
}

TEST_F(NumericsTest, EveryHandledNumericTakesEvenALineCutShortAndNoOtherIs)
{
    const QSet<int> handled = handledNumerics();
    // The 50 numbers listed singly and the ranges of 9, 20 and 9 do not overlap, which makes 88. A
    // number listed twice or left out shows up here.
    ASSERT_EQ(handled.size(), 88);
    // A joined channel with a second member gives the short lines naming #c real state that they
    // could damage.
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    // Cut after the own nick, after the first parameter, and with no parameter at all.
    const char* const shapes[] = {":srv %1", ":srv %1 me", ":srv %1 me #c", ":srv %1 me x"};
    for (int numeric = 1; numeric < 1000; ++numeric) {
        if (numeric >= 400 && numeric <= 599)
            continue; // the error replies have a handler of their own
        // Numerics have three digits on the wire, so 5 must be sent as 005.
        const QString code = QStringLiteral("%1").arg(numeric, 3, 10, QLatin1Char('0'));
        for (const char* shape : shapes) {
            // Cleared for each shape, so that a raw line left by an earlier one is not found
            // again.
            clearRecords();
            const QString text = QString::fromUtf8(shape).arg(code);
            line(text);
            // Raw means the whole line, unchanged, with type 14. A handler may still show a text
            // of its own, which does not count here.
            const bool shownRaw = std::any_of(shown.cbegin(), shown.cend(),
                                              [&](const ShownLine& l) { return l.text == text && l.type == 14; });
            // The comparison works both ways: a handled numeric must not come out raw, and an
            // unhandled one must not vanish.
            EXPECT_EQ(shownRaw, !handled.contains(numeric)) << text.toStdString();
        }
    }
    // The channel is still whole.
    EXPECT_TRUE(channel->hasUser(QStringLiteral("bob")));
}

TEST_F(NumericsTest, RepliesCutShortReadAsEmptyFields)
{
    // An empty list means that nothing at all is shown. Elsewhere the fixed wording stays and the
    // missing fields are blank or 0: a 251 that only says "There are 5 users" gets 0 services and
    // 0 servers filled in.
    const struct {
        const char* line;
        QStringList shown;
    } cases[] = {
        {":srv 311 me", {"WHOIS request for ", "The user  (@) ()"}},
        {":srv 312 me x", {"is/was on IRC from server x ()"}},
        {":srv 314 me", {QString(10, u' ') + QStringLiteral("@ ()")}},
        {":srv 317 me n", {"has been idle from 0 sec and connected from (not available)"}},
        {":srv 042 me", {"Your unique ID: "}},
        {":srv 319 me", {}},
        {":srv 341 me", {}},
        {":srv 352 me", {QString(15, u' ') + QStringLiteral("@ ()")}},
        {":srv 353 me", {":  "}},
        {":srv 324 me", {"Mode for the channel  is \"\""}},
        {":srv 367 me", {"Ban for: "}},
        {":srv 251 me", {}},
        {":srv 251 me :There are 5 users", {"There are 5 users and 0 services on 0 servers"}},
        {":srv 391 me", {"TIME Reply from : "}},
        {":srv 302 me", {}},
        {":srv 002 me", {}},
        {":srv 351 me", {" "}},
    };
    for (const auto& c : cases) {
        clearRecords();
        line(c.line);
        EXPECT_EQ(lines(), c.shown) << c.line;
    }
    // The 042 line above carried no ID, so the connection must not have taken some other parameter
    // for one.
    EXPECT_EQ(connection->uniqueID(), QString());
}

TEST_F(NumericsTest, ServerInformationLines)
{
    // The expected sender is a column of its own because it is not simply the line's prefix: the
    // 265 and 266 rows arrive from "s" and are shown from "srv", and the 351 and 371 rows have no
    // sender. In the last row the maximum 99999999999 does not fit an int and is held at
    // 2147483647.
    const struct {
        const char* line;
        const char* shown;
        const char* from;
    } cases[] = {
        {":srv 004 me srv ngircd-26.1 abBcCFiIoqrRswx abehiIklmMnoOPqQrRstvVz", "srv ngircd-26.1 abBcCFiIoqrRswx abehiIklmMnoOPqQrRstvVz", "srv"},
        {":srv 003 me :This server has been started Sat Dec 12 2026", "This server has been started Sat Dec 12 2026", "srv"},
        {":srv 015 me :srv.example (3 users)", "srv.example (3 users)", "srv"},
        {":srv 211 me link1 0 1 2 :open", "link1 0 1 2 open", "srv"},
        {":srv 256 me srv :Administrative info", "srv Administrative info", "srv"},
        {":srv 267 me :shared", "shared", "srv"},
        {":srv 351 me ngircd-26.1 srv :comment", "ngircd-26.1 srv", ""},
        {":srv 371 me :ngircd 26.1", "ngircd 26.1", ""},
        {":srv 251 me :There are 3 users and 0 services on 1 servers", "There are 3 users and 0 services on 1 servers", "srv"},
        {":srv 252 me 2 :operator(s) online", "2 operator(s) online", "srv"},
        {":srv 253 me 1 :unknown connection(s)", "1 unknown connection(s)", "srv"},
        {":srv 254 me 4 :channels formed", "4 channels formed", "srv"},
        {":srv 255 me :I have 3 users, 0 services and 1 servers", "I have 3 users, 0 services and 1 servers", "srv"},
        {":s 265 me :Current local users: 3 Max: 9", "Current local users: 3  Max: 9", "srv"},
        // The counts as parameters of their own, as ngircd sends them.
        {":s 265 me 3 9 :Current local users: 3, Max: 9", "Current local users: 3  Max: 9", "srv"},
        {":s 266 me :Current global users: 12 Max: 99999999999", "Current global users: 12  Max: 2147483647", "srv"},
    };
    for (const auto& c : cases) {
        clearRecords();
        line(c.line);
        // Exactly one line is required before shown[0] is read.
        ASSERT_EQ(shown.size(), 1) << c.line;
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.shown)) << c.line;
        EXPECT_EQ(shown[0].from, QString::fromUtf8(c.from)) << c.line;
        EXPECT_EQ(shown[0].type, 5) << c.line;
    }
    // 004 waits on a halting script; the statistics lines do not.
    clearRecords();
    // Halting OnRaw applies to both lines that follow, yet only the text of the 211 appears.
    events.halting = {QStringLiteral("OnRaw")};
    line(":srv 004 me srv ngircd-26.1");
    line(":srv 211 me link1");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("link1")});
}

TEST_F(NumericsTest, RemoteWordingIsNeverFilledInAsAFormat)
{
    // These texts hold place markers of QString and of printf style, and each must come out
    // exactly as received.
    line(":srv 307 me bob :has %1 %2 %n %s %@ registered");
    line(":srv 275 me bob :is using a secure connection %1");
    EXPECT_EQ(lines(), (QStringList{"has %1 %2 %n %s %@ registered", "is using a secure connection %1"}));
    clearRecords();
    // The host is %1, the nick %2 and the real name starts with %3. If the line were built by
    // chained arg() calls, the host would be taken for a marker and overwritten by a later field.
    line(":srv 352 me #x u %1 srv %2 H :0 %3 real");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("#x %2        H   u@%1 (%3 real)")});
}

// --- WHO --------------------------------------------------------------------------------------------------

TEST_F(NumericsTest, AWhoReplyUpdatesTheMemberAndShowsItsLine)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob carl"));
    // The flags H*@ read as present, IRC operator and channel operator. The last parameter holds
    // the hop count 0 and then the real name.
    line(":s 352 me #c ~b host.example s bob H*@ :0 Bob Real");
    // The snapshot is a value, not a view of the member, so it has to be fetched again after a
    // later line.
    std::optional<IRCUser> bob = channel->userSnapshotWithName(QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    EXPECT_FALSE(bob->away());
    EXPECT_TRUE(bob->ircOp());
    EXPECT_TRUE(bob->chanOp());
    EXPECT_EQ(bob->realname(), QStringLiteral("Bob Real"));
    EXPECT_EQ(bob->userHost(), QStringLiteral("~b@host.example"));
    EXPECT_EQ(bob->hopcount(), 0);
    ASSERT_EQ(events.callsOf(QStringLiteral("OnWho")).size(), 1);
    // Scripts get the nick ahead of the user name, unlike the order on the wire.
    EXPECT_EQ(events.callsOf(QStringLiteral("OnWho"))[0].params,
              (QStringList{"#c", "bob", "~b", "host.example", "Bob Real"}));
    EXPECT_EQ(events.callsOf(QStringLiteral("OnWho"))[0].context, connection.get());
    // The nick is padded to nine characters and the flags to three, each followed by a space, so
    // "bob" has seven spaces after it.
    EXPECT_EQ(lines(), QStringList{QStringLiteral("#c bob       H*@ ~b@host.example (Bob Real)")});

    // Flags the client does not keep ("%", "&") change nothing; "G" marks away; "+" voices.
    clearRecords();
    // The shown flags are cut to three characters, so G%&+ appears as G%& although the voice flag
    // behind it still reaches the member.
    line(":s 352 me #c c h s carl G%&+ :3 Carl");
    const std::optional<IRCUser> carl = channel->userSnapshotWithName(QStringLiteral("carl"));
    EXPECT_TRUE(carl->away());
    EXPECT_TRUE(carl->voice());
    EXPECT_FALSE(carl->halfOp() || carl->chanOp() || carl->chanAdmin() || carl->chanOwner());
    EXPECT_EQ(carl->hopcount(), 3);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("#c carl      G%& c@h (Carl)")});

    // A long nick is cut to nine characters; a real name without a hop count is taken whole.
    clearRecords();
    // #other is not a joined channel, so there is no member to update, but the line is shown all
    // the same.
    line(":s 352 me #other u h s averyverylongnick H :Real Name");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("#other averyvery H   u@h (Real Name)")});
    // A halting OnWho hides the line; the member is still updated.
    clearRecords();
    events.halting = {QStringLiteral("OnWho")};
    // Halting affects the display only: the G is still stored and bob becomes away.
    line(":s 352 me #c u2 h2 s bob G :1 Bob");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(channel->userIsAway(QStringLiteral("bob")));
}

TEST_F(NumericsTest, TheChannelsOwnWhoIsFiledSilentlyAndEndsWithUsersDidChange)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    // From here until the 315 the WHO counts as the channel's own, which keeps its replies from
    // scripts and from the display.
    channel->beginWaitForUsersInfo();
    line(":s 352 me #c ~b host s bob G :0 Bob Real");
    EXPECT_TRUE(events.calls().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(channel->userIsAway(QStringLiteral("bob")));
    EXPECT_EQ(channel->userHostForUser(QStringLiteral("bob")), QStringLiteral("~b@host"));
    // The end reply clears the wait, marks the channel synchronized and posts UsersDidChange once
    // for the whole listing.
    line(":s 315 me #c :End of WHO list");
    EXPECT_FALSE(channel->waitForUsersInfo());
    EXPECT_TRUE(channel->channelIsSynchronized());
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1);
    // The synchronisation line of the channel itself.
    ASSERT_EQ(shown.size(), 1);
    // Only the fixed beginning of the text is compared, as the rest is not known to the test.
    EXPECT_TRUE(shown[0].text.contains(QLatin1String("Channel synchronized in")));

    // The user's own WHO of the channel afterwards is shown, and its end posts nothing.
    clearRecords();
    // The wait is over, so the same reply is now treated as an answer to the user.
    line(":s 352 me #c ~b host s bob H :0 Bob Real");
    line(":s 315 me #c :End of WHO list");
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 0);
}

TEST_F(NumericsTest, AWhoForAChannelLeftWhileItsWhoRanStaysSilent)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#gone"), QStringLiteral("me bob"));
    channel->beginWaitForUsersInfo();
    // The channel leaves the connection while its WHO is still running. The reply must be
    // recognised without finding the channel there, otherwise it would be shown like the one for
    // #other above.
    connection->removeChannel(channel.get());
    clearRecords();
    line(":s 352 me #gone u h s bob H :0 Bob");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(events.callsOf(QStringLiteral("OnWho")).isEmpty());
}

// --- NAMES ---------------------------------------------------------------------------------------------------

TEST_F(NumericsTest, NamesForAChannelThatDoesNotWaitAreShownWithTheirKind)
{
    // The sign before the channel selects the word in front of the colon. An unknown sign such as
    // ? gives no word, which leaves ": #c a".
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {":s 353 me = #c :a @b +c", "Public: #c a @b +c"},
        {":s 353 me @ #c :a", "Secret: #c a"},
        {":s 353 me * #c :a", "Private: #c a"},
        {":s 353 me ? #c :a", ": #c a"},
    };
    for (const auto& c : cases) {
        clearRecords();
        line(c.line);
        EXPECT_EQ(lines(), QStringList{QString::fromUtf8(c.shown)}) << c.line;
        ASSERT_EQ(events.callsOf(QStringLiteral("OnNames")).size(), 1);
        EXPECT_EQ(events.callsOf(QStringLiteral("OnNames"))[0].params.at(0), QStringLiteral("#c"));
        EXPECT_EQ(shown[0].from, QString());
    }
}

TEST_F(NumericsTest, NamesForAChannelThatWaitsFillItsMembers)
{
    // A newly added channel waits for its names, so no flag has to be set here.
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#new"));
    clearRecords();
    // The @ before #new marks the channel secret, whereas the @ and + in the list belong to
    // members and are stripped from their nicks.
    line(":s 353 me @ #new :me @op +voice");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(events.calls().isEmpty());
    EXPECT_EQ(channel->numberOfUsers(), 3);
    EXPECT_TRUE(channel->secretChannel());
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("op")));
    line(":s 366 me #new :End of NAMES list");
    EXPECT_FALSE(channel->waitForNames());
    // Three members arrived but UserDidAdded is posted once, so observers must not expect one
    // notification for each nick.
    EXPECT_EQ(count(IRCChannel::UserDidAdded, channel.get()), 1);
}

// --- The channel list ----------------------------------------------------------------------------------------

TEST_F(NumericsTest, ChannelListEntriesReachTheListOnlyWhileItWaits)
{
    // Without the wait flag the whole listing is swallowed: it is neither shown nor announced.
    line(":s 321 me Channel :Users  Name");
    line(":s 322 me #a 3 :topic");
    line(":s 323 me :End of LIST");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(count(IRCConnection::ChannelEntryDidReceiving, connection.get()), 0);
    EXPECT_EQ(count(IRCConnection::ChannelListDidEnd, connection.get()), 0);

    clearRecords();
    // The flag must be set before the entries arrive, and the 323 clears it, so a further listing
    // needs it set again.
    connection->setWaitForChannelsList(true);
    line(":s 322 me #a 3 :topic a");
    line(":s 322 me #b 1 :");
    line(":s 323 me :End of LIST");
    EXPECT_FALSE(connection->waitForChannelsList());
    QList<QStringList> entries;
    for (const SeenNotification& s : seen) {
        if (s.name == IRCConnection::ChannelEntryDidReceiving)
            entries.append(s.userInfo.value(QStringLiteral("Tokens")).toStringList());
    }
    // Each entry carries all tokens of the line, including the prefix and the own nick, so the
    // channel stands at index 3. The empty topic of #b stays as an empty last token instead of
    // being dropped.
    EXPECT_EQ(entries, (QList<QStringList>{{"s", "322", "me", "#a", "3", "topic a"}, {"s", "322", "me", "#b", "1", ""}}));
    EXPECT_EQ(count(IRCConnection::ChannelListDidEnd, connection.get()), 1);
    EXPECT_TRUE(events.calls().isEmpty()); // the engine's own request: scripts see nothing
}

// --- Modes, creation time, topic, lists -----------------------------------------------------------------------

TEST_F(NumericsTest, ModesCreationTimeAndTopicGoToTheOpenChannel)
{
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#c"));
    // Only the names wait is ended. The modes wait stays open, which makes the first 324 the
    // answer to the channel's own request.
    channel->setWaitForNames(false);
    clearRecords();
    // The k in +tnk takes the parameter behind the modes, so the key becomes "sesame".
    line(":s 324 me #c +tnk sesame");
    EXPECT_FALSE(channel->waitForChannelModes());
    EXPECT_TRUE(channel->keyedChannel());
    EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame"));
    EXPECT_TRUE(shown.isEmpty());
    // The first 324 ended the wait, so this one is shown, as is the one for a channel that is not
    // open.
    line(":s 324 me #c +tn");
    line(":s 324 me #elsewhere +s");
    EXPECT_EQ(lines(), (QStringList{"Mode for the channel #c is \"+tn\"", "Mode for the channel #elsewhere is \"+s\""}));

    clearRecords();
    line(":s 329 me #c 1700000000");
    line(":s 332 me #c :the topic");
    line(":s 333 me #c op!o@h 1700000100");
    line(":s 332 me #elsewhere :not ours");
    EXPECT_EQ(channel->creationTime(), 1700000000.0);
    // Read after the 332 for #elsewhere, so this also proves that a foreign topic does not
    // overwrite the channel's own.
    EXPECT_EQ(channel->topic(), QStringLiteral("the topic"));
    // Only the nick in front of the ! of op!o@h is kept.
    EXPECT_EQ(channel->topicBy(), QStringLiteral("op"));
    EXPECT_EQ(channel->topicDate(), 1700000100.0);
    // A line filed under anything but the open channel, such as one for #elsewhere, would fail
    // here.
    for (const ShownLine& l : shown)
        EXPECT_EQ(l.target, channel.get()) << l.text.toStdString();
}

TEST_F(NumericsTest, MaskListsKeepEachMaskOnce)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    // The channel's own request: filled silently, then announced.
    channel->setWaitForBanList(true);
    line(":s 367 me #c *!*@a.example op 1700000000");
    line(":s 367 me #c *!*@b.example op 1700000000");
    line(":s 368 me #c :End of Channel Ban List");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(channel->waitForBanList());
    // Two masks were added but the change is announced once for the whole list.
    EXPECT_EQ(count(IRCChannel::ChannelModeDidChange, channel.get()), 1);
    // The user's own listing: shown, and a mask already held (in any case) is not added again.
    line(":s 367 me #c *!*@A.EXAMPLE op 1700000000");
    line(":s 367 me #c *!*@c.example op 1700000000");
    // The repeated mask is recognised despite its capitals, and the spelling received first is the
    // one kept. The line itself is still shown as it came.
    EXPECT_EQ(channel->banList(), (QStringList{"*!*@a.example", "*!*@b.example", "*!*@c.example"}));
    EXPECT_EQ(lines(), (QStringList{"Ban for: *!*@A.EXAMPLE", "Ban for: *!*@c.example"}));

    clearRecords();
    // No wait is set for these two lists, yet for an open channel they are filled without showing
    // anything, unlike the ban list above.
    line(":s 348 me #c *!*@e.example");
    line(":s 348 me #c *!*@E.example");
    line(":s 346 me #c *!*@i.example");
    line(":s 346 me #c *!*@i.example");
    EXPECT_EQ(channel->exceptionList(), QStringList{"*!*@e.example"});
    EXPECT_EQ(channel->inviteList(), QStringList{"*!*@i.example"});
    EXPECT_TRUE(shown.isEmpty());
    // Lists of a channel we are not in go to the console.
    line(":s 367 me #else *!*@x");
    line(":s 348 me #else *!*@y");
    line(":s 346 me #else *!*@z");
    EXPECT_EQ(lines(), (QStringList{"Ban for: *!*@x", "Exception for: *!*@y", "Invite for: *!*@z"}));
    // With no open channel to file them under, the lines are shown with the connection as their
    // target.
    for (const ShownLine& l : shown)
        EXPECT_EQ(l.target, connection.get());
}

// --- Operator, server time ---------------------------------------------------------------------------------

TEST_F(NumericsTest, BecomingAnOperatorAnnouncesItAndAsksTheSheet)
{
    line(":s 381 me :You are now an IRC Operator");
    EXPECT_TRUE(connection->ircOperator());
    EXPECT_EQ(count(IRCConnection::YourModeDidChange, connection.get()), 1);
    QList<QVariantMap> sheets;
    for (const SeenNotification& s : seen) {
        if (s.name == IRCConnection::ConnectionDidReceiveError)
            sheets.append(s.userInfo);
    }
    // The announcement travels as ConnectionDidReceiveError with a code, although becoming an
    // operator is no error. Observers of that notification must look at the code.
    EXPECT_EQ(sheets, (QList<QVariantMap>{{{"Code", 1003}, {"Title", "You are now an IRC Operator"}, {"Message", ""}}}));

    clearRecords();
    // The state is reset so that the second 381 has to set it again.
    connection->setIRCOperator(false);
    // Here the numeric's own event halts, not OnRaw. It stops the sheet but not the change of
    // state.
    events.halting = {QStringLiteral("381")};
    line(":s 381 me :You are now an IRC Operator");
    EXPECT_TRUE(connection->ircOperator());
    EXPECT_EQ(count(IRCConnection::ConnectionDidReceiveError, connection.get()), 0);
}

TEST_F(NumericsTest, TheServerTimeIsReadAndShownUnlessTheEngineAskedForIt)
{
    connection->setWaitForServerTime(true);
    line(":srv 391 me srv :Saturday December 12 2026 -- 13:14 +01:00");
    // One reply uses up the wait, so the next 391 is shown.
    EXPECT_FALSE(connection->waitForServerTime());
    EXPECT_TRUE(shown.isEmpty());
    // 13:14 at one hour ahead of UTC is 12:14 UTC. The text has no seconds, and they read as 0.
    EXPECT_EQ(connection->serverTime().toUTC(), QDateTime(QDate(2026, 12, 12), QTime(12, 14), Qt::UTC));

    line(":srv 391 me srv :Sunday December 13 2026 -- 09:00:30 -05:00");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("TIME Reply from srv: Sunday December 13 2026 -- 09:00:30 -05:00")});
    // 09:00:30 at five hours behind UTC is 14:00:30 UTC, so the seconds are read when present.
    EXPECT_EQ(connection->serverTime().toUTC(), QDateTime(QDate(2026, 12, 13), QTime(14, 0, 30), Qt::UTC));

    // A text in another shape is shown but leaves the last time read.
    clearRecords();
    line(":srv 391 me srv :1765000000");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("TIME Reply from srv: 1765000000")});
    // The unreadable text must not reset the time, so the value from the reply before it still
    // stands.
    EXPECT_EQ(connection->serverTime().toUTC(), QDateTime(QDate(2026, 12, 13), QTime(14, 0, 30), Qt::UTC));
}

TEST(ReplyFields, NumbersAreReadLikeTheServersWriteThem)
{
    // The second argument fixes the length of the result, and places without a number are filled
    // with 0, as the next check shows.
    EXPECT_EQ(IRCReplyFields::numbersIn(u"There are 3 users and 0 services on 1 servers", 3), (QList<int>{3, 0, 1}));
    EXPECT_EQ(IRCReplyFields::numbersIn(u"no digits", 2), (QList<int>{0, 0}));
    // A number too large for an int is held at INT_MAX, and reading goes on behind it to the 7.
    EXPECT_EQ(IRCReplyFields::numbersIn(u"9999999999999999999999 7", 2), (QList<int>{INT_MAX, 7}));
    // Leading blanks are skipped and reading stops at the first character that is no digit. A text
    // that starts with a letter gives 0.
    EXPECT_EQ(IRCReplyFields::leadingNumber(u" 42abc"), 42);
    EXPECT_EQ(IRCReplyFields::leadingNumber(u"-5"), -5);
    EXPECT_EQ(IRCReplyFields::leadingNumber(u"x1"), 0);
    // This reader saturates at the long long limit, not at the int limit of numbersIn.
    EXPECT_EQ(IRCReplyFields::leadingNumber(u"99999999999999999999999"), LLONG_MAX);
    // A column has exactly the width asked for: shorter text is padded with spaces on the right,
    // longer text is cut.
    EXPECT_EQ(IRCReplyFields::column(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(IRCReplyFields::column(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
}

} // namespace
