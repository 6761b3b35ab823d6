// The channel model: members from NAMES and joins, the lines and sounds of membership changes,
// topics, messages, and what a second join keeps.
#include "ChannelTestSupport.h"
#include "IRCQuery.h"
#include "QuorExtension.h"
#include "WallClock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <random>

namespace {

// One expected member of a NAMES reply: the nick after its prefixes are stripped and the mode bits
// those prefixes stand for, combined with OR. Zero means a member without status.
struct MemberState {
    const char* nick;
    quint8 modes;
};

TEST_F(ChannelTest, NamesPrefixesFollowTheAnnouncedPrefixes)
{
    connection->isupport().parseModeFlagsAndPrefixes(u"(qaohv)~&@%+");
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    // Only announced prefixes in front of a nick are taken off, and several may be stacked:
    // "@+alice" becomes alice with the operator and voice bits, while "carol%" keeps its sign
    // because it stands at the end. The doubled space must not produce an empty member, and
    // neither must the lone "@" that closes the list.
    channel->eventNAMREPLY(QStringLiteral("@+alice ~bob carol% &dave  %erin +frank *gus -hal @"), u'=');
    using M = IRCUser::Mode;
    const MemberState expected[] = {
        {"alice", M::ChanOpMode | M::VoiceMode}, {"bob", M::ChanOwnerMode}, {"carol%", 0},
        {"dave", M::ChanAdminMode}, {"erin", M::HalfOpMode}, {"frank", M::VoiceMode},
        // Not announced as prefixes here: part of the nick.
        {"*gus", 0}, {"-hal", 0},
    };
    const QList<IRCUser> users = channel->users();
    ASSERT_EQ(users.size(), qsizetype(std::size(expected))); // an entry of prefixes alone names nobody
    // Compares by position, so the members must also stand in the order in which NAMES gave them.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(users[qsizetype(i)].nick(), QString::fromUtf8(expected[i].nick));
        EXPECT_EQ(users[qsizetype(i)].userModes(), expected[i].modes) << expected[i].nick;
    }

    // With the prefixes every server has, "~" is part of a nick.
    connection->isupport().parseModeFlagsAndPrefixes(u"(ov)@+");
    channel->addUser(QStringLiteral("~zed"));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("~zed")));
}

// Three sources describe the same person here, and the one entry collects from all of them: the
// spelling "alice" from the first NAMES, the host from the join, and the operator status from the
// second NAMES. The join's spelling "Alice" does not replace the listed one.
TEST_F(ChannelTest, ANickAlreadyListedIsUpdatedNotListedTwice)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("alice bob"));
    channel->eventUserJoin(QStringLiteral("Alice"), QStringLiteral("a@host"));
    channel->eventNAMREPLY(QStringLiteral("@alice"), u'=');
    ASSERT_EQ(channel->numberOfUsers(), 2);
    const std::optional<IRCUser> alice = channel->userSnapshotWithName(QStringLiteral("ALICE"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->nick(), QStringLiteral("alice"));
    EXPECT_EQ(alice->userHost(), QStringLiteral("a@host"));
    EXPECT_TRUE(alice->chanOp());
    // Removal finds the member the way look-ups do, whatever the letter case.
    channel->removeUser(QStringLiteral("ALICE"));
    // The quit event takes the full nick!user@host source and has to cut out the nick itself,
    // whereas removeUser is given a bare nick.
    channel->eventUserQuit(QStringLiteral("BOB!b@host"));
    EXPECT_EQ(channel->numberOfUsers(), 0);
}

// Under a hash that multiplies by 16 and adds the next character, both nicks give 1650: 97 * 16 +
// 98 for "ab" and 96 * 16 + 114 for "`r". A look-up that trusted the hash without comparing the
// nicks would mix up their status, their hosts and their removal.
TEST_F(ChannelTest, NicksWithTheSameHashAreDifferentMembers)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("ab `r"));
    channel->setOperatorTo(true, QStringLiteral("ab"));
    // The host comes first and the nick second. Both are plain strings, so a swapped call would
    // still compile.
    channel->setUserHost(QStringLiteral("r@host"), QStringLiteral("`r"));
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("ab")));
    EXPECT_FALSE(channel->userIsOperator(QStringLiteral("`r")));
    // A member whose host has not been learned yet reports the wildcard mask, not an empty string.
    // It also shows that the host set for the other nick did not land here.
    EXPECT_EQ(channel->userHostForUser(QStringLiteral("ab")), QStringLiteral("*@*"));
    EXPECT_EQ(channel->indexAtUserWithNick(QStringLiteral("`r")), 1);
    channel->removeUser(QStringLiteral("`r"));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("ab")));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("`r")));
    EXPECT_EQ(channel->indexAtUserWithNick(QStringLiteral("`r")), -1);
}

TEST_F(ChannelTest, JoinPartAndKickShowTheirLinesAndPlayTheirSounds)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("op"));
    channel->eventUserJoin(QStringLiteral("bob"), QStringLiteral("b@host"));
    EXPECT_EQ(channel->lastJoiner(), QStringLiteral("bob"));
    ASSERT_EQ(count(IRCChannel::UserDidAdded, channel.get()), 1);
    EXPECT_EQ(seen.last().userInfo.value(QStringLiteral("Nick")), QStringLiteral("bob"));
    // With the preference off, carl's join and part lines lose the address in parentheses. It is
    // switched back on before bob leaves, so both forms appear in the expected lines below.
    QuorPreferences::sharedPreferences()->setShowUserAddress(false);
    channel->eventUserJoin(QStringLiteral("carl"), QStringLiteral("c@host"));
    channel->eventUserLeave(QStringLiteral("carl"), QStringLiteral("c@host"), QStringLiteral("later"));
    QuorPreferences::sharedPreferences()->setShowUserAddress(true);
    // The line shows the nick as the event spelled it, "BOB", although the member is listed as
    // "bob". A null reason still leaves its empty parentheses.
    channel->eventUserLeave(QStringLiteral("BOB"), QStringLiteral("b@host"), QString());
    channel->eventUserJoin(QStringLiteral("dan"), QStringLiteral("d@host"));
    channel->eventUserKick(QStringLiteral("dan!d@host"), QStringLiteral("op!o@host"), QStringLiteral("bye"));

    EXPECT_EQ(lines(), (QStringList{"bob (b@host) has joined #c", "carl has joined #c", "carl has left #c (later)",
                                    "BOB (b@host) has left #c ()", "dan (d@host) has joined #c",
                                    "dan has been kicked off by op (bye)"}));
    // Runs in step with the six lines above: 10 for each join, 11 for each part and 6 for the
    // kick.
    const QList<int> types = {10, 10, 11, 11, 10, 6};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].type, types[i]) << i;
        EXPECT_EQ(shown[i].target, channel.get());
    }
    EXPECT_EQ(shown.first().from, QStringLiteral("bob"));
    // A kick line is attributed to the member who was kicked, not to the operator who did it.
    EXPECT_EQ(shown.last().from, QStringLiteral("dan"));
    EXPECT_EQ(sounds(), (QStringList{"Join", "Join", "Leave", "Leave", "Join", "Kick"}));
    EXPECT_EQ(channel->users().size(), 1);
    // Six membership changes post this notification only three times. A listener that must follow
    // joins too needs UserDidAdded, which the first join above posted.
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 3);
}

TEST_F(ChannelTest, AHaltedLineStillChangesTheModelButShowsAndPlaysNothing)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("carl"));
    // Set once and left on, so it covers all four events below. Halting silences the line and the
    // sound only. If it also skipped the model update, the member list and topic would drift away
    // from the server's.
    parser().setHaltedMessage(true);
    channel->eventUserJoin(QStringLiteral("bob"), QStringLiteral("b@host"));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("bob")));
    EXPECT_EQ(count(IRCChannel::UserDidAdded, channel.get()), 1);
    channel->eventUserKick(QStringLiteral("bob"), QStringLiteral("op"), QString());
    channel->eventUserLeave(QStringLiteral("carl"), QString(), QString());
    channel->eventChangeTopic(QStringLiteral("quiet"), QStringLiteral("op!o@h"));
    EXPECT_EQ(channel->numberOfUsers(), 0);
    EXPECT_EQ(channel->topic(), QStringLiteral("quiet"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(sounds().isEmpty());
}

// The topics contain "%1" and "%2" on purpose. If a line were built with chained QString::arg
// calls, a marker inside the topic could be replaced by the next argument, turning "new %2 topic"
// into "new carl topic".
TEST_F(ChannelTest, TopicRepliesAndChanges)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    channel->eventRPLTOPIC(QStringLiteral("hello %1 world"));
    channel->eventRPLTOPICWHOTIME(QStringLiteral("op!o@host"), 1700000000);
    channel->eventChangeTopic(QStringLiteral("new %2 topic"), QStringLiteral("carl!c@host"));
    EXPECT_EQ(channel->topic(), QStringLiteral("new %2 topic"));
    EXPECT_EQ(channel->topicBy(), QStringLiteral("carl"));
    // A change does not date itself; only the server's reply does.
    EXPECT_EQ(channel->topicDate(), 1700000000.0);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].text, QStringLiteral("Topic for channel is: hello %1 world"));
    EXPECT_TRUE(shown[0].from.isNull());
    // Built with the formatter instead of written out, since the day and month names and the zone
    // from %Z can differ between machines.
    const QString date = QuorExtension::stringWithTime(1700000000, QStringLiteral("%a, %d %B %Y %H:%M:%S %Z"));
    EXPECT_EQ(shown[1].text, QStringLiteral("Topic was set on %1 by op").arg(date));
    EXPECT_EQ(shown[1].from, QStringLiteral("op"));
    // The \x0F is the IRC code that resets formatting. It follows the closing quote so that
    // colours or bold left open in the topic do not run on into "by carl".
    EXPECT_EQ(shown[2].text, QStringLiteral("Topic changed to: \"new %2 topic\"\x0F by carl"));
    EXPECT_EQ(shown[2].from, QStringLiteral("carl"));
    for (const ShownLine& line : shown)
        EXPECT_EQ(line.type, 16);
    // Three events but two notifications, matching the two times the topic text itself changed.
    EXPECT_EQ(count(IRCChannel::TopicDidChange, channel.get()), 2);
    // A null topic (none given) keeps the present one.
    channel->setTopic(QString());
    EXPECT_EQ(channel->topic(), QStringLiteral("new %2 topic"));
}

TEST_F(ChannelTest, ANickChangeMovesTheMemberAndItsStatus)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("@bob carl"));
    // The old nick is matched without regard to case, and the host in the source is stored on the
    // renamed member, which had none from NAMES.
    channel->eventNewNick(QStringLiteral("BOB!b@host"), QStringLiteral("Robert"));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("bob")));
    const std::optional<IRCUser> robert = channel->userSnapshotWithName(QStringLiteral("robert"));
    ASSERT_TRUE(robert);
    EXPECT_EQ(robert->nick(), QStringLiteral("Robert"));
    EXPECT_TRUE(robert->chanOp());
    EXPECT_EQ(robert->userHost(), QStringLiteral("b@host"));
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1);
    EXPECT_TRUE(shown.isEmpty());
    // Taking a nick a stale entry still holds leaves one member of it.
    channel->eventNewNick(QStringLiteral("Robert!b@host"), QStringLiteral("carl"));
    // Two members become one when Robert takes the nick carl. The listed carl had no status, so
    // the operator check below proves that the renamed member survived and the stale entry went.
    EXPECT_EQ(channel->numberOfUsers(), 1);
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("carl")));
}

TEST_F(ChannelTest, MessagesDateTheSpeakerAndCountUnreadUpTo999)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob carl"));
    channel->setUserHost(QStringLiteral("c@known"), QStringLiteral("carl"));
    // Taken before the first message, so the speaker's time can be equal to it or later. Both may
    // fall within the same second, which is why the check is not a strict comparison.
    const double before = double(WallClock::currentSeconds());
    channel->eventPRIVMSG(QStringLiteral("hi"), QStringLiteral("bob"), QStringLiteral("b@host"));
    channel->eventPRIVMSG(QStringLiteral("yo"), QStringLiteral("carl"), QStringLiteral("other@host"));
    channel->eventCTCPACTION(QStringLiteral("waves"), QStringLiteral("carl!x@y"));
    EXPECT_GE(channel->userSnapshotWithName(QStringLiteral("bob"))->lastSpokeTime(), before);
    EXPECT_EQ(channel->userHostForUser(QStringLiteral("bob")), QStringLiteral("b@host"));
    // A message fills in a host that is missing, as for bob, but does not overwrite a known one:
    // neither other@host nor the action's x@y replaces c@known.
    EXPECT_EQ(channel->userHostForUser(QStringLiteral("carl")), QStringLiteral("c@known"));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].type, 1);
    EXPECT_EQ(shown[2].type, 9);
    EXPECT_EQ(shown[2].from, QStringLiteral("carl"));

    // Three messages are already counted, the action among them, so these 996 bring the total to
    // 999. The speaker dan is not a member, and his messages count all the same.
    for (int i = 3; i < 999; ++i)
        channel->eventPRIVMSG(QStringLiteral("x"), QStringLiteral("dan"), QString());
    EXPECT_EQ(channel->unreadMessages(), 999u);
    channel->eventPRIVMSG(QStringLiteral("x"), QStringLiteral("dan"), QString());
    // The message after 999 starts the count again at 1. It neither stays at 999 nor passes
    // through 0, so a channel with fresh messages does not look read.
    EXPECT_EQ(channel->unreadMessages(), 1u);
    channel->resetUnread();
    EXPECT_EQ(channel->unreadMessages(), 0u);
}

TEST_F(ChannelTest, ASecondJoinStartsAgainButKeepsTopicKeyAndLimit)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    // Everything from here to the synchronization check moves the channel away from its fresh
    // state, so that each expectation after reinit shows a value that was either reset or
    // deliberately kept.
    channel->setTopic(QStringLiteral("topic"));
    channel->setChannelKey(QStringLiteral("sesame"));
    channel->setMaxUsers(10);
    channel->setModeratedChannel(true);
    channel->setOutMessagesChannel(false);
    channel->addBan(QStringLiteral("*!*@x"));
    channel->setWaitForBanList(true);
    channel->checkSynchronization();
    channel->reinit();
    EXPECT_EQ(channel->numberOfUsers(), 0);
    EXPECT_EQ(channel->numberOfBans(), 0);
    // An empty set of modes is reported as a bare "+". The key and the limit survive the reset,
    // yet they do not show up in this string.
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+"));
    EXPECT_FALSE(channel->moderatedChannel());
    EXPECT_TRUE(channel->outMessagesChannel());
    EXPECT_FALSE(channel->waitForBanList());
    EXPECT_FALSE(channel->channelIsSynchronized());
    EXPECT_TRUE(channel->waitForNames());
    EXPECT_TRUE(channel->waitForChannelModes());
    // The WHO of the channel's own leaves at the end of NAMES, which counts it then.
    EXPECT_EQ(channel->usersInfoRequests(), 0);
    EXPECT_EQ(channel->topic(), QStringLiteral("topic"));
    EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame"));
    EXPECT_EQ(channel->maxUsers(), 10);
}

TEST_F(ChannelTest, EndOfNamesAnnouncesTheMembersAndStartsTheRequestsOnce)
{
    // Added directly instead of through joinedChannel, because the test needs a channel that is
    // still waiting for its NAMES.
    const IRCChannelPtr channel = connection->addChannel(QStringLiteral("#c"));
    ASSERT_TRUE(channel->waitForNames());
    // Cleared by hand so that the end of NAMES can be seen setting it again. The same is done
    // before the second end of NAMES, where the flag has to stay false: that reply no longer
    // starts the requests.
    channel->setWaitForChannelModes(false);
    channel->eventENDOFNAMES();
    EXPECT_FALSE(channel->waitForNames());
    EXPECT_TRUE(channel->waitForChannelModes());
    // Without a server nothing was sent, so nothing is waited for.
    EXPECT_EQ(channel->usersInfoRequests(), 0);
    channel->setWaitForChannelModes(false);
    channel->eventENDOFNAMES();
    EXPECT_FALSE(channel->waitForChannelModes());
    // Only the requests are limited to the first time. The announcement is made at each end of
    // NAMES, and it came here without any NAMES entries having been fed.
    EXPECT_EQ(count(IRCChannel::UserDidAdded, channel.get()), 2);
}

TEST_F(ChannelTest, MaskListsIgnoreEmptyMasksAndRemoveIgnoringCase)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    channel->addBan(QStringLiteral("*!*@X"));
    channel->addBan(QString());
    channel->addException(QStringLiteral("a!*@*"));
    channel->addInvite(QStringLiteral("b!*@*"));
    channel->removeBan(QStringLiteral("*!*@x"));
    channel->removeException(QStringLiteral("A!*@*"));
    channel->removeInvite(QStringLiteral("c!*@*"));
    // An empty list proves two things at once: the null mask was never stored, and "*!*@x" removed
    // "*!*@X".
    EXPECT_TRUE(channel->banList().isEmpty());
    EXPECT_TRUE(channel->exceptionList().isEmpty());
    EXPECT_EQ(channel->inviteList(), QStringList{QStringLiteral("b!*@*")});
}

TEST_F(ChannelTest, SynchronizationTimeShowsThreeDigitsOfMilliseconds)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"));
    // A join 1050 milliseconds ago, in microseconds. setJoinTime takes it split into whole seconds
    // and the remaining microseconds.
    const qint64 joined = (QDateTime::currentMSecsSinceEpoch() - 1050) * 1000;
    channel->setJoinTime(joined / 1000000, qint32(joined % 1000000));
    channel->checkSynchronization();
    EXPECT_TRUE(channel->channelIsSynchronized());
    ASSERT_EQ(shown.size(), 1);
    // The leading zero is the point: 1050 ms must read "1.050", where unpadded milliseconds would
    // give "1.50". The range up to 1.099 leaves the test 49 ms to run. The literal is split after
    // \x02 because the "C" of "Channel" is a hex digit and would be read as part of the escape.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\x02" "Channel synchronized in 1\\.0[5-9]\\d seconds\x02$"))
                    .match(shown[0].text)
                    .hasMatch())
        << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].type, 14);
    EXPECT_TRUE(shown[0].from.isNull());
}

TEST_F(ChannelTest, AQueryTalksToOnePersonAndWaitsForNothing)
{
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("Bob"));
    EXPECT_FALSE(query->waitForNames());
    EXPECT_FALSE(query->waitForChannelModes());
    EXPECT_TRUE(query->hasUser(QStringLiteral("bob")));
    // A query keeps its one person through a quit and through reinit, unlike a channel, whose
    // member list both of them shrink. Nor does the synchronization check mark it as synchronized,
    // as there is nothing to wait for.
    query->eventUserQuit(QStringLiteral("Bob!b@host"));
    query->checkSynchronization();
    EXPECT_TRUE(query->hasUser(QStringLiteral("bob")));
    EXPECT_FALSE(query->channelIsSynchronized());
    clearRecords();
    query->eventPRIVMSG(QStringLiteral("hi"), QStringLiteral("Bob"), QStringLiteral("b@host"));
    EXPECT_EQ(sounds(), QStringList{QStringLiteral("PrivateMessage")});
    EXPECT_EQ(lines(), QStringList{QStringLiteral("hi")});
    query->reinit();
    EXPECT_TRUE(query->hasUser(QStringLiteral("bob")));
    EXPECT_EQ(query->usersInfoRequests(), 0);
}

TEST_F(ChannelTest, SelectionAndInPlaceSortsWorkOnTheLiveList)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("carl @bob +amy"));
    const QList<IRCUser> snapshot = channel->users();
    // The selection is given as copies from a snapshot, yet it has to refer to members of the live
    // list and outlast the sort below, which moves them to other positions.
    channel->setSelectedUsers({snapshot[0], snapshot[2]});
    EXPECT_EQ(channel->nickOfSelectedUsers(), (QStringList{"carl", "amy"}));
    // False puts the highest status first: bob the operator, then amy with voice, then carl.
    channel->sortingUserStatusWithAscendingOrder(false);
    EXPECT_EQ(channel->userAtIndex(0)->nick(), QStringLiteral("bob"));
    EXPECT_EQ(channel->userAtIndex(2)->nick(), QStringLiteral("carl"));
    // An index just past the end gives an empty result, so callers must test it before using it.
    EXPECT_FALSE(channel->userAtIndex(3));
    EXPECT_EQ(channel->selectedUsers().size(), 2);
    channel->sortingUserNameWithAscendingOrder(true);
    EXPECT_EQ(channel->userAtIndex(0)->nick(), QStringLiteral("amy"));
    const QList<IRCUser> sorted = channel->sortedUsers(IRCUser::SortOrder::Nick, false);
    EXPECT_EQ(sorted.first().nick(), QStringLiteral("carl"));
    // The snapshot is a copy: the list itself kept its order.
    EXPECT_EQ(channel->userAtIndex(0)->nick(), QStringLiteral("amy"));
}

// Five hundred members come and go, change nicks and quit, and the list is sorted once midway:
// the list, its order, its count, every look-up and the selection stay equal to a plain model of
// the same events.
TEST_F(ChannelTest, FiveHundredMembersComingAndGoingKeepTheModelRight)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#big"));
    QStringList expected;
    for (int i = 0; i < 500; ++i) {
        const QString nick = QStringLiteral("User%1").arg(i);
        channel->eventUserJoin(nick, nick + QStringLiteral("@host"));
        expected.append(nick);
    }
    // A fixed seed makes each run replay the same events, so a failure can be reproduced from its
    // round number. Adding or removing a draw below changes everything that follows it.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const QString nick = expected.at(qsizetype(random() % quint32(expected.size())));
        switch (random() % 4) {
        case 0:
            // Events arrive in lower or upper case while the plain model keeps the original
            // spelling, so each removal also exercises the look-up without regard to case.
            channel->eventUserLeave(nick.toLower(), QString(), QString());
            expected.removeOne(nick);
            break;
        case 1:
            channel->eventUserQuit(nick.toUpper() + QStringLiteral("!x@y"));
            expected.removeOne(nick);
            break;
        case 2: {
            const QString renamed = QStringLiteral("N%1").arg(round);
            channel->eventNewNick(nick + QStringLiteral("!x@y"), renamed);
            // A renamed member keeps its place in the list, so the plain model replaces the entry
            // where it stands instead of removing and appending it.
            expected[expected.indexOf(nick)] = renamed;
            break;
        }
        default: {
            const QString joined = QStringLiteral("J%1").arg(round);
            channel->eventUserJoin(joined, QStringLiteral("j@host"));
            expected.append(joined);
        }
        }
        // Two of the four cases remove a member and one adds one, a loss of about one member every
        // four rounds, so 2000 rounds could use up all 500. Topping up below 50 keeps the modulus
        // that picks a nick from becoming zero.
        if (expected.size() < 50) {
            expected.append(QStringLiteral("Refill%1").arg(round));
            channel->addUser(expected.last());
        }
        // Checks a sample on 21 of the rounds, from 0 to 1940: the count, one random position, and
        // that the index past the end is empty.
        if (round % 97 == 0) {
            ASSERT_EQ(channel->numberOfUsers(), expected.size()) << "round " << round;
            const int at = int(random() % quint32(expected.size()));
            ASSERT_EQ(channel->userAtIndex(at)->nick(), expected[at]) << "round " << round;
            EXPECT_FALSE(channel->userAtIndex(int(expected.size())));
        }
        // Sorting the list in place midway: the members that leave afterwards are still the
        // ones named.
        if (round == 1000) {
            channel->sortingUserNameWithAscendingOrder(false);
            QStringList sorted;
            for (const IRCUser& user : channel->users())
                sorted.append(user.nick());
            QStringList before = expected;
            before.sort();
            QStringList after = sorted;
            after.sort();
            // Only the set of members is compared, both sides sorted alike, so the test assumes
            // nothing about how the channel orders nicks. The channel's own order then becomes the
            // expected one, and later joins are still appended at the end.
            ASSERT_EQ(after, before);
            expected = sorted;
        }
    }
    const QList<IRCUser> members = channel->users();
    channel->setSelectedUsers({members.first(), members.last()});
    EXPECT_EQ(channel->nickOfSelectedUsers(), (QStringList{expected.first(), expected.last()}));
    QStringList actual;
    for (const IRCUser& user : channel->users())
        actual.append(user.nick());
    EXPECT_EQ(actual, expected);
    // Looks up each member in upper case and expects its exact position, which would expose any
    // index left stale by the removals, renames and the sort.
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(channel->indexAtUserWithNick(expected[i].toUpper()), i) << expected[i].toStdString();
}

} // namespace
