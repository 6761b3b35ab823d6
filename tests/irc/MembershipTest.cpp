// JOIN, PART, KICK, NICK, QUIT, TOPIC, INVITE, MODE and WALLOPS as the parser takes them: the
// model change, the script events and actions, the ignore list, and the own user's side of each.
#include "MessagesTestSupport.h"

#include "IRCConnectionWorker.h"
#include "QRFlood.h"
#include "QRFloodTable.h"
#include "QRIgnore.h"

namespace {

// Adds nothing to MessagesTest; it gives these tests a suite name of their own. Each test feeds
// raw lines as a server would send them, then compares the model (channel, connection) with what
// the fixture recorded: script events, action evaluations, sounds and shown lines. clearAll()
// empties those records between the steps of a test but keeps the channels and the ignore list, so
// a nick ignored early in a test stays ignored to its end.
class MembershipTest : public MessagesTest {};

// Reduces the recorded evaluations to their event codes, in order. Comparing the whole list with
// the expected one also catches an action evaluated twice or one too many, which a search for a
// single code would miss.
QList<int> actionCodes(const FakeActions& actions)
{
    QList<int> codes;
    for (const FakeActions::Evaluation& e : actions.evaluations())
        codes.append(e.event);
    return codes;
}

TEST_F(MembershipTest, AJoinAddsTheMemberWithTheStatusAfterByteSeven)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me"));
    // A mode is set before the join because OnJoin passes the channel's modes as its third
    // parameter, which is compared below.
    channel->setModeratedChannel(true);
    // Byte seven separates the channel name from the status letter, so this joins "#c" with the
    // letter o. The escape ends before the o because that is not a hex digit.
    feed(":bob!b@host JOIN :#c\x07o");
    const std::optional<IRCUser> bob = channel->userSnapshotWithName(QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->chanOp());
    EXPECT_EQ(bob->userHost(), QStringLiteral("b@host"));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnJoin")), (QList<QStringList>{{"bob!b@host", "#c", channel->channelModes()}}));
    // Recorded lines read "type|nick|text". Type 10 is a join, the same number LastMessageType
    // must hold below.
    EXPECT_EQ(linesOn(channel.get()), QStringList{"10|bob|bob (b@host) has joined #c"});
    EXPECT_EQ(actionCodes(actions), QList<int>{IRCActions::Join});
    // value(0) yields a default-built entry when the list is empty, so a missing evaluation fails
    // the comparison instead of reading out of range.
    EXPECT_EQ(actions.evaluations().value(0).channel, QStringLiteral("#c"));
    EXPECT_EQ(actions.performances().value(0).display, IRCActions::NoDisplay);
    EXPECT_EQ(channel->statistic(QRContext::Statistic::Joins), 1u);
    EXPECT_EQ(channel->statistic(QRContext::Statistic::LastMessageType), 10u);
    // The join itself leaves a flood record for the nick in the Public table.
    EXPECT_NE(connection->floodWithNick(QStringLiteral("bob"), QRFloodTable::Public), nullptr);

    // Pairs each status letter with the member function that must then report it. The letter o is
    // left out because it was tested above.
    const struct {
        char letter;
        bool (IRCUser::*has)() const;
    } statuses[] = {{'a', &IRCUser::chanAdmin}, {'h', &IRCUser::halfOp}, {'q', &IRCUser::chanOwner},
                    {'u', &IRCUser::userOp},    {'v', &IRCUser::voice}};
    for (const auto& s : statuses) {
        const QString nick = QStringLiteral("u") + QChar(s.letter);
        // The letter is appended at run time. Written inside the literal, "\x07a" would be one
        // escape, since a is a hex digit, and the separator would be lost.
        feed(":" + nick.toUtf8() + "!x@host JOIN #c\x07" + QByteArray(1, s.letter));
        const std::optional<IRCUser> member = channel->userSnapshotWithName(nick);
        ASSERT_TRUE(member) << s.letter;
        // The outer parentheses are required: a call binds tighter than .*, so without them the
        // member pointer itself would be called. For 'v' the nick is "uv" and voice() must hold.
        EXPECT_TRUE(((*member).*s.has)()) << s.letter;
        EXPECT_FALSE(member->chanOp()) << s.letter;
    }

    // A channel that is not open: nothing changes, nothing fires.
    clearAll();
    feed(":carol!c@host JOIN #elsewhere");
    EXPECT_TRUE(eventTypes().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    // Still just "#c": another user's join must not create the channel it names.
    EXPECT_EQ(connection->numberOfChannels(), 1);
}

TEST_F(MembershipTest, TheOwnJoinOpensTheChannel)
{
    // The nickname is "me", so the capitals show that the own nick is recognised ignoring case. No
    // channel is set up first; the line has to create it.
    feed(":ME!m@host JOIN #new");
    const IRCChannelPtr channel = connection->channelWithName(QStringLiteral("#new"));
    // An assertion rather than an expectation, because the lines below dereference the channel.
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->isJoined());
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnMeJoin")), (QList<QStringList>{{"#new", "+"}}));
    EXPECT_EQ(actionCodes(actions), QList<int>{IRCActions::OwnJoin});
    // The action is performed on the very object the join created, so the channel has to exist
    // before actions are run.
    EXPECT_EQ(actions.performances().value(0).channel, channel.get());
}

TEST_F(MembershipTest, APartRemovesTheMemberWithItsCommentAndItsFloodRecords)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob carol"));
    // Records in two tables, so that the part is seen to clear the nick from both and not just
    // from the channel's table.
    connection->addFloodWithNick(QStringLiteral("bob"), QRFloodTable::Public);
    connection->addFloodWithNick(QStringLiteral("bob"), QRFloodTable::Msg);
    feed(":bob!b@host PART #c");
    feed(":carol!c@host PART #c :gone for the day");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnLeave")),
              (QList<QStringList>{{"bob!b@host", "#c", ""}, {"carol!c@host", "#c", "gone for the day"}}));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("bob")));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("carol")));
    EXPECT_EQ(connection->floodWithNick(QStringLiteral("bob"), QRFloodTable::Public), nullptr);
    EXPECT_EQ(connection->floodWithNick(QStringLiteral("bob"), QRFloodTable::Msg), nullptr);
    EXPECT_EQ(actionCodes(actions), (QList<int>{IRCActions::Part, IRCActions::Part}));
    EXPECT_EQ(channel->statistic(QRContext::Statistic::Leaves), 2u);
    // Index 1 is the second line shown, carol's; bob's came first.
    EXPECT_EQ(linesOn(channel.get()).value(1), QStringLiteral("11|carol|carol (c@host) has left #c (gone for the day)"));

    // A halting handler hides the line; the member still goes.
    clearAll();
    channel->eventUserJoin(QStringLiteral("dave"), QStringLiteral("d@host"));
    // Adding dave directly to the model may leave records of its own. They are dropped so that the
    // checks below speak of the PART alone.
    clearAll();
    events.halting = {QStringLiteral("OnLeave")};
    feed(":dave!d@host PART #c :x");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(channel->hasUser(QStringLiteral("dave")));
}

// A part's comment is every parameter after the channel, joined by single spaces, whether it came
// as one trailing parameter or as several words, and nothing when there is none.
TEST_F(MembershipTest, APartsCommentIsWhatFollowsTheChannel)
{
    // Each row gives the raw line, the comment passed to OnLeave and the line shown. An empty
    // trailing parameter and no parameter at all give the same result, and the shown line keeps
    // its empty parentheses in both cases.
    const struct {
        const char* line;
        const char* comment;
        const char* shown;
    } cases[] = {
        {":bob!b@host PART #c :see you", "see you", "11|bob|bob (b@host) has left #c (see you)"},
        {":bob!b@host PART #c see you", "see you", "11|bob|bob (b@host) has left #c (see you)"},
        {":bob!b@host PART #c bye", "bye", "11|bob|bob (b@host) has left #c (bye)"},
        {":bob!b@host PART #c :", "", "11|bob|bob (b@host) has left #c ()"},
        {":bob!b@host PART #c", "", "11|bob|bob (b@host) has left #c ()"},
    };
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Every row's PART removes bob, so he has to be put back before the next one.
        channel->eventUserJoin(QStringLiteral("bob"), QStringLiteral("b@host"));
        clearAll();
        feed(c.line);
        EXPECT_EQ(events.paramsOf(QStringLiteral("OnLeave")),
                  (QList<QStringList>{{"bob!b@host", "#c", QString::fromUtf8(c.comment)}}));
        EXPECT_EQ(linesOn(channel.get()), QStringList{QString::fromUtf8(c.shown)});
        EXPECT_FALSE(channel->hasUser(QStringLiteral("bob")));
    }
}

// Ignoring may silence the display, the scripts, the actions and the sounds, but never the model:
// a member list that skipped ignored users would no longer match the server's. The records are not
// cleared between the four lines, so the checks at the end cover all of them together.
TEST_F(MembershipTest, AnIgnoredMemberStillComesAndGoesButSilently)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me"));
    ignore(QStringLiteral("bot!*@*"), QRIgnore::Crap);
    feed(":bot!b@host JOIN #c");
    EXPECT_TRUE(channel->hasUser(QStringLiteral("bot")));
    // The setter is ignored, yet the operator status it gives us must take effect.
    feed(":bot!b@host MODE #c +o me");
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("me")));
    feed(":bot!b@host TOPIC #c :new topic");
    EXPECT_EQ(channel->topic(), QStringLiteral("new topic"));
    feed(":bot!b@host PART #c :bye");
    EXPECT_FALSE(channel->hasUser(QStringLiteral("bot")));
    EXPECT_TRUE(shown.isEmpty()) << lines().join(u'\n').toStdString();
    for (const char* type : {"OnJoin", "OnLeave", "OnTopic"})
        EXPECT_TRUE(events.paramsOf(QString::fromUtf8(type)).isEmpty()) << type;
    const QList<int> codes = actionCodes(actions);
    EXPECT_FALSE(codes.contains(IRCActions::Join) || codes.contains(IRCActions::Part));
    EXPECT_TRUE(sounds().isEmpty());
}

TEST_F(MembershipTest, TheOwnPartEndsTheChannelWhetherTheUserClosedItOrNot)
{
    // Closed by the user: it waited among the removed channels and is released now.
    const IRCChannelPtr closed = joinedChannel(QStringLiteral("#closed"), QStringLiteral("me bob"));
    connection->removeChannel(closed.get());
    // Confirms the starting point: the removed channel is still findable until the server's PART
    // arrives.
    ASSERT_TRUE(connection->removedChannelWithName(QStringLiteral("#closed")));
    clearAll();
    feed(":me!m@host PART #closed :bye");
    EXPECT_FALSE(connection->removedChannelWithName(QStringLiteral("#closed")));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnMeLeave")), (QList<QStringList>{{"#closed", "bye"}}));
    EXPECT_EQ(actionCodes(actions), QList<int>{IRCActions::OwnPart});
    EXPECT_EQ(actions.performances().value(0).channel, closed.get());

    // Parted by the server, a script or a raw line while the window is open: it stays open and
    // is no longer joined.
    const IRCChannelPtr open = joinedChannel(QStringLiteral("#open"), QStringLiteral("me bob"));
    clearAll();
    feed(":me!m@host PART #open :forced");
    EXPECT_FALSE(open->isJoined());
    // The connection must return the same object, not a new channel of the same name, or the open
    // window would be cut off from it.
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#open")), open);
    EXPECT_FALSE(open->hasUser(QStringLiteral("me")));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnMeLeave")), (QList<QStringList>{{"#open", "forced"}}));
    EXPECT_EQ(actionCodes(actions), QList<int>{IRCActions::OwnPart});
    EXPECT_EQ(linesOn(open.get()), QStringList{"11|me|me (m@host) has left #open (forced)"});
    // A second one finds nothing joined.
    clearAll();
    feed(":me!m@host PART #open :again");
    EXPECT_TRUE(eventTypes().isEmpty());
}

// The kicker is ignored for everything, yet the event fires and the line is shown, unlike the
// joins, parts and topics of an ignored member.
TEST_F(MembershipTest, KicksAreNeverIgnored)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me op bob"));
    ignore(QStringLiteral("op!*@*"), QRIgnore::All);
    connection->addFloodWithNick(QStringLiteral("bob"), QRFloodTable::Public);
    feed(":op!o@host KICK #c bob");
    EXPECT_FALSE(channel->hasUser(QStringLiteral("bob")));
    // The parameters are the kicked nick, the kicker's address, the channel and the comment, which
    // is empty when none was sent. OnMeKick below has no kicked nick, as that is always us.
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnKick")), (QList<QStringList>{{"bob", "op!o@host", "#c", ""}}));
    // The line is filed under the kicked nick, bob, not under the kicker.
    EXPECT_EQ(linesOn(channel.get()), QStringList{"6|bob|bob has been kicked off by op ()"});
    EXPECT_EQ(connection->floodWithNick(QStringLiteral("bob"), QRFloodTable::Public), nullptr);

    // Our own kick: the connection takes the channel off the joined ones.
    clearAll();
    // "Me" differs from the nickname in case and must still count as our own kick.
    feed(":op!o@host KICK #c Me :out");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnMeKick")), (QList<QStringList>{{"op!o@host", "#c", "out"}}));
    EXPECT_FALSE(channel->isJoined());
}

// Our own JOIN and NICK lines tell the address the server shows others of us (the nick compared
// ignoring case); the same lines of other members do not.
TEST_F(MembershipTest, OwnJoinAndNickLinesTellOurAddress)
{
    joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    feed(":bob!b@elsewhere.example JOIN #c");
    feed(":bob!b@elsewhere.example NICK :robert");
    // Neither of bob's lines may set the address, which stays empty until a line of our own
    // arrives.
    EXPECT_EQ(connection->ownUserHost(), QString());
    feed(":ME!~m@cloak.example JOIN #new");
    EXPECT_EQ(connection->ownUserHost(), QStringLiteral("m@cloak.example"));
    feed(":robert!b@elsewhere.example NICK :bob");
    EXPECT_EQ(connection->ownUserHost(), QStringLiteral("m@cloak.example"));
    // The prefix of a NICK line carries the old nick. It has to be matched against "me" before the
    // nickname becomes "me2", or the line would not be recognised as ours and the address would
    // stay at the cloak.
    feed(":me!m@other.example NICK :me2");
    EXPECT_EQ(connection->ownUserHost(), QStringLiteral("m@other.example"));
    EXPECT_EQ(connection->nickname(), QStringLiteral("me2"));
}

TEST_F(MembershipTest, NickAndQuitReachTheConnectionWithTheirParameters)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob carol"));
    feed(":bob!b@host NICK :robert");
    EXPECT_TRUE(channel->hasUser(QStringLiteral("robert")));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("bob")));
    // No colon before the message: the words arrive as separate parameters and are joined again
    // with a space.
    feed(":carol!c@host QUIT so long");
    EXPECT_FALSE(channel->hasUser(QStringLiteral("carol")));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnQuit")), (QList<QStringList>{{"carol!c@host", "so long"}}));
    feed(":me!m@host NICK myself");
    EXPECT_EQ(connection->nickname(), QStringLiteral("myself"));
}

TEST_F(MembershipTest, TopicsAreDecryptedAndMayBeHalted)
{
    const std::shared_ptr<QRCryptEngine> engine = mircryption(QStringLiteral("sesame"));
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    // The engine belongs to the channel and must be set before the line is fed, since the topic is
    // decrypted as it is handled.
    channel->setCryptEngine(engine);
    feed(":bob!b@host TOPIC #c :" + encrypted(engine, QStringLiteral("secret plans")).toUtf8());
    // Model and scripts both receive the decrypted text, not what came over the wire.
    EXPECT_EQ(channel->topic(), QStringLiteral("secret plans"));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnTopic")), (QList<QStringList>{{"bob!b@host", "#c", "secret plans"}}));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].type, 16);

    clearAll();
    events.halting = {QStringLiteral("OnTopic")};
    // The engine is still set here, so this also shows that an unencrypted topic passes through it
    // unchanged.
    feed(":bob!b@host TOPIC #c :plain");
    EXPECT_EQ(channel->topic(), QStringLiteral("plain"));
    EXPECT_TRUE(shown.isEmpty());
    // An empty topic clears it.
    feed(":bob!b@host TOPIC #c :");
    EXPECT_EQ(channel->topic(), QString());
}

TEST_F(MembershipTest, InvitationsAreShownUnlessIgnoredOrHalted)
{
    // Counts the ConnectionDidReceiveError notifications, which is how an invitation reaches the
    // user here.
    auto sheets = [this] { return count(IRCConnection::ConnectionDidReceiveError, connection.get()); };
    feed(":bob!b@host INVITE me :#party");
    EXPECT_EQ(sheets(), 1);
    EXPECT_EQ(connection->lastInvitedChannel(), QStringLiteral("#party"));

    // Ignored: scripts still hear of it; nothing is shown and nothing joined.
    clearAll();
    ignore(QStringLiteral("bob!*@*"), QRIgnore::Invites);
    feed(":bob!b@host INVITE me :#party");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnInvite")), (QList<QStringList>{{"bob!b@host", "#party"}}));
    EXPECT_EQ(sheets(), 0);
    EXPECT_TRUE(shown.isEmpty());

    clearAll();
    events.halting = {QStringLiteral("OnInvite")};
    // From here carol invites, because bob stays ignored and his invitation would be hidden
    // whether or not the handler halts it.
    feed(":carol!c@host INVITE me :#party");
    EXPECT_EQ(sheets(), 0);

    // With the preference on the channel is joined at once (here: tried, with no server).
    clearAll();
    events.halting.clear();
    QuorPreferences::sharedPreferences()->setAutoJoinInvite(true);
    feed(":carol!c@host INVITE me :#party");
    EXPECT_EQ(sheets(), 0);
    // The message comes from the attempted JOIN on a connection that has no server, which proves
    // that joining was tried.
    EXPECT_TRUE(lines().contains(QStringLiteral("You are not on an IRC Server!")));
}

TEST_F(MembershipTest, ModesApplyToTheChannelOrToUsButNeverWithoutASetter)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    // Without a prefix there is no setter, so the line is dropped whole.
    feed("MODE #c +o bob");
    EXPECT_FALSE(channel->userIsOperator(QStringLiteral("bob")));
    EXPECT_TRUE(shown.isEmpty());
    feed(":op!o@host MODE #c +o bob");
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("bob")));
    feed(":op!o@host MODE #other +o bob");
    // The target equals our nick ignoring case, so the modes are ours and not a channel's: i sets
    // invisible, w sets wallops.
    feed(":me!m@host MODE ME :+iw");
    EXPECT_TRUE(connection->invisible());
    EXPECT_TRUE(connection->wallops());
}

// The channel stays true to the server whoever set the modes; an ignored setter's line has no
// other effect. The same line from anyone else fires, acts, sounds and shows.
TEST_F(MembershipTest, AnIgnoredSettersModeLineOnlyChangesTheModel)
{
    ignore(QStringLiteral("bot!*@*"), QRIgnore::Crap);
    // Parameters are taken from left to right by the letters that need one: +o bob, -v bob, +b
    // *!*@spam, +k sesame, +l 20. The letters m and x take none. One letter out of step would give
    // the key or the limit the wrong word.
    const QByteArray modes = " +o-v+bkl-m+x bob bob *!*@spam sesame 20";
    const struct {
        const char* setter;
        bool ignored;
    } setters[] = {{":bot!b@host", true}, {":op!o@host", false}};
    int n = 0;
    for (const auto& s : setters) {
        const QString name = QStringLiteral("#c") + QString::number(n++);
        // A fresh channel for each setter, with bob voiced and the channel moderated, so that -v
        // and -m have something to take away.
        const IRCChannelPtr channel = joinedChannel(name, QStringLiteral("me +bob @op bot"));
        channel->setModeratedChannel(true);
        clearAll();
        feed(s.setter + QByteArray(" MODE ") + name.toUtf8() + modes);
        EXPECT_TRUE(channel->userIsOperator(QStringLiteral("bob"))) << s.setter;
        EXPECT_FALSE(channel->userHasVoice(QStringLiteral("bob"))) << s.setter;
        EXPECT_EQ(channel->banList(), QStringList{QStringLiteral("*!*@spam")}) << s.setter;
        EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame")) << s.setter;
        EXPECT_EQ(channel->maxUsers(), 20) << s.setter;
        EXPECT_FALSE(channel->moderatedChannel()) << s.setter;
        // The GUI still learns that members and modes changed.
        EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1) << s.setter;
        EXPECT_EQ(count(IRCChannel::ChannelModeDidChange, channel.get()), 1) << s.setter;
        if (s.ignored) {
            EXPECT_TRUE(eventTypes().isEmpty()) << eventTypes().join(u' ').toStdString();
            EXPECT_TRUE(actions.evaluations().isEmpty());
            EXPECT_TRUE(sounds().isEmpty());
            EXPECT_TRUE(shown.isEmpty()) << lines().join(u'\n').toStdString();
        } else {
            // Events come in the order of the letters. None is expected for -m or +x.
            EXPECT_EQ(eventTypes(), (QStringList{"OnOp", "OnDeVoice", "OnBan", "OnKeySet", "OnLimitSet"}));
            EXPECT_EQ(actionCodes(actions), QList<int>{IRCActions::OperatorGiven});
            EXPECT_TRUE(sounds().contains(QStringLiteral("ChannelMode")));
            // As many lines as the string has mode letters: o, v, b, k, l, m and x.
            EXPECT_EQ(lines().size(), 7) << lines().join(u'\n').toStdString();
        }
    }

    // The own user modes likewise.
    clearAll();
    // The setter is still ignored from the start of the test, so the user mode changes and the GUI
    // is notified, but nothing fires or shows.
    feed(":bot!b@host MODE me :+i");
    EXPECT_TRUE(connection->invisible());
    EXPECT_EQ(count(IRCConnection::YourModeDidChange, connection.get()), 1);
    EXPECT_TRUE(eventTypes().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    feed(":srv MODE me :+w");
    EXPECT_TRUE(connection->wallops());
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnUserMode")), QList<QStringList>{{"+w"}});
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(MembershipTest, AnIgnoredWallopsIsDroppedNeverAnswered)
{
    feed(":oper!o@host WALLOPS :the server restarts soon");
    // Wallops belong to no channel, so the line is shown on the connection itself, with type 3.
    EXPECT_EQ(linesOn(connection.get()), QStringList{"3|oper|the server restarts soon"});

    clearAll();
    ignore(QStringLiteral("oper!*@*"), QRIgnore::Wallops);
    feed(":oper!o@host WALLOPS :again");
    feed(":irc.example.net WALLOPS :from a server");
    // A server's prefix has no user or host, so it is ignored by its bare name. Of the three lines
    // fed since the clearing, only the one before this call is shown.
    ignore(QStringLiteral("irc.example.net"), QRIgnore::Wallops);
    feed(":irc.example.net WALLOPS :from a server");
    // Nothing shown, and nothing was sent (a send would have shown that there is no server).
    EXPECT_EQ(lines(), QStringList{"from a server"});

    // CTCP replies inside one are taken out like those of a notice.
    clearAll();
    feed(":op2!o@host WALLOPS :x\x01VERSION v\x01y");
    // The reply is shown first, then the text left around it: "x" and "y" close up to "xy".
    EXPECT_EQ(lines(), (QStringList{"[op2] VERSION reply: v", "xy"}));
    clearAll();
    feed(":op2!o@host WALLOPS :\x01VERSION v\x01");
    // Nothing is left once the reply is taken out, and no empty line may be shown for it.
    EXPECT_EQ(lines(), QStringList{"[op2] VERSION reply: v"});
}

TEST_F(MembershipTest, ShortMembershipLinesChangeNothing)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me bob"));
    // Each line lacks something its command needs: a channel, a nick, a mode string, a text or, in
    // "NICK x" and "QUIT :x", the sender. "JOIN \x07o" has a status letter but an empty channel
    // name before it.
    for (const char* line : {":bob!b@host JOIN", ":bob!b@host JOIN :", ":bob!b@host JOIN \x07o", ":bob!b@host PART",
                             ":bob!b@host KICK", ":bob!b@host KICK #c", ":bob!b@host TOPIC", ":bob!b@host INVITE",
                             ":bob!b@host INVITE me", ":bob!b@host MODE", ":bob!b@host MODE #c", ":bob!b@host NICK",
                             "NICK x", ":bob!b@host WALLOPS", "QUIT :x"}) {
        feed(line);
    }
    EXPECT_EQ(channel->numberOfUsers(), 2);
    EXPECT_TRUE(channel->isJoined());
    // Still the one channel: no malformed line may have opened a channel or a query.
    EXPECT_EQ(connection->numberOfChannelsAndQueries(), 1);

    // A join storm of thousands of members and as many parts leaves the list as it was.
    for (int i = 0; i < 5000; ++i)
        feed(":n" + QByteArray::number(i) + "!u@host JOIN #c");
    // The two original members and 5000 distinct nicks, so none was lost or merged with another.
    EXPECT_EQ(channel->numberOfUsers(), 5002);
    for (int i = 0; i < 5000; ++i)
        feed(":n" + QByteArray::number(i) + "!u@host PART #c :" + QByteArray(400, 'p'));
    // Each part names one of those nicks and carries a 400-byte comment; only "me" and "bob"
    // remain.
    EXPECT_EQ(channel->numberOfUsers(), 2);
}

} // namespace
