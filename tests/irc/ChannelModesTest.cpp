// The mode engine: MODE lines from the server change members, lists, key, limit and flags, fire
// their script events and show their lines; the reply to the channel's own MODE query sets the
// flags silently. Parameters go to the letters the server says take them.
#include "ChannelTestSupport.h"

namespace {

// Each test sends MODE lines to one joined channel, then compares the member state with three
// records kept by the base fixture: script events, shown lines and notifications.
class ChannelModesTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // The base part must run first, because joinedChannel needs the connection it builds.
        // joinedChannel also empties the records, so a test starts with none from the join.
        ChannelTest::SetUp();
        channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("me alice bob carl"));
        // Only alice gets an address. The actions test relies on this to tell a member with a
        // known address from a nick without one.
        channel->setUserHost(QStringLiteral("alice@a.host"), QStringLiteral("alice"));
    }

    // Goes straight to the channel's mode handler, past the parser's own dispatch. The line must
    // tokenize, since tokens() dereferences the result unchecked.
    void mode(const char* line) { channel->eventModes(tokens(line)); }

    // A new connection and channel, after the server announced isupport (nullptr: nothing).
    void setUpFresh(const char* isupport)
    {
        // Our reference goes first, so that once the connection is gone too, the flush at the end
        // of TearDown can delete the old channel.
        channel.reset();
        ChannelTest::TearDown();
        // Runs this class's own SetUp, so the new channel again has its four members, without any
        // status, and empty records.
        SetUp();
        // The announcement comes after the join but before any MODE line, so it governs how the
        // line under test is read.
        if (isupport)
            connection->isupport().processRPLISUPPORT(tokens(isupport));
    }

    // Writes each call as type(param,param) without spaces, in firing order. One list comparison
    // thus checks the events, their order and their parameters.
    QStringList eventsFired() const
    {
        QStringList fired;
        for (const FakeScriptEvents::Call& call : events.calls())
            fired.append(call.type + u'(' + call.params.join(u',') + u')');
        return fired;
    }

    IRCChannelPtr channel;
};

TEST_F(ChannelModesTest, OneLineOpsVoicesAndUnbans)
{
    // The ban is put in directly so that -b has something to remove; the expected events and lines
    // below hold nothing for it.
    channel->addBan(QStringLiteral("*!*@x"));
    // A sign holds until the next one, and parameters are used up from left to right: +o takes
    // alice, +v takes bob, -b takes the mask.
    mode(":op!o@h MODE #c +ov-b alice bob *!*@x");
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("alice")));
    EXPECT_TRUE(channel->userHasVoice(QStringLiteral("bob")));
    EXPECT_TRUE(channel->banList().isEmpty());
    // Events carry the setter's full prefix, op!o@h, while the shown lines name only the nick, op.
    EXPECT_EQ(eventsFired(), (QStringList{"OnOp(op!o@h,#c,alice)", "OnVoice(op!o@h,#c,bob)",
                                          "OnUnban(op!o@h,#c,*!*@x)"}));
    EXPECT_EQ(lines(), (QStringList{"alice has been opped by op", "bob has been voiced by op",
                                    "op has removed the ban for *!*@x"}));
    for (const ShownLine& line : shown) {
        EXPECT_EQ(line.type, 7);
        EXPECT_EQ(line.from, QStringLiteral("op"));
    }
    // The sound plays once per letter, three times here, whereas each of the two notifications
    // below comes once for the whole line.
    EXPECT_EQ(sounds(), QStringList(3, QStringLiteral("ChannelMode")));
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1);
    EXPECT_EQ(count(IRCChannel::ChannelModeDidChange, channel.get()), 1);
}

TEST_F(ChannelModesTest, StatusLettersSpeakToMeOrAboutOthers)
{
    // Both statuses are given beforehand so that the -o me and -u carl rows really take something
    // away, which the checks after the loop confirm.
    channel->setOperatorTo(true, QStringLiteral("me"));
    channel->setUserOpTo(true, QStringLiteral("carl"));
    // When the target is the own nick, in any letter case (ME), the event is the OnMe variant and
    // leaves the nick out of its parameters. The rows share one channel, so statuses add up from
    // row to row.
    const struct {
        const char* line;
        const char* event;
        const char* shown;
    } cases[] = {
        {":op!o@h MODE #c -o me", "OnMeDeOp(op!o@h,#c)", "Your op status has been removed by op"},
        {":op!o@h MODE #c +q ME", "OnMeChanOwner(op!o@h,#c)", "Now you are Chan Owner"},
        {":op!o@h MODE #c +a bob", "OnChanAdmin(op!o@h,#c,bob)", "bob is the Chan Admin"},
        {":op!o@h MODE #c -a bob", "OnDeChanAdmin(op!o@h,#c,bob)", "op has removed the ChanAdmin status for bob"},
        {":op!o@h MODE #c +h carl", "OnHalfOp(op!o@h,#c,carl)", "carl has been half opped by op"},
        {":op!o@h MODE #c +v me", "OnMeVoice(op!o@h,#c)", "You have been voiced by op"},
        {":op!o@h MODE #c -u carl", "OnDeUserOp(op!o@h,#c,carl)", "op has removed the user op status for carl"},
        {":op!o@h MODE #c -u me", "OnMeDeUserOp(op!o@h,#c)", "Your user op status has been removed by op"},
        // Names holding markers of the texts are shown as they are, never filled in.
        {":o%2p!o@h MODE #c +o a%1b", "OnOp(o%2p!o@h,#c,a%1b)", "a%1b has been opped by o%2p"},
        {":o%1p!o@h MODE #c -v x%2%", "OnDeVoice(o%1p!o@h,#c,x%2%)", "o%1p has removed the voice status for x%2%"},
        // A target who is not a member changes nothing but is still announced.
        {":op!o@h MODE #c +o ghost", "OnOp(op!o@h,#c,ghost)", "ghost has been opped by op"},
    };
    for (const auto& c : cases) {
        clearRecords();
        mode(c.line);
        // Comparing with a one-element list also fails when a letter fires a second event; the
        // records are cleared per row for this reason.
        EXPECT_EQ(eventsFired(), QStringList{QString::fromUtf8(c.event)}) << c.line;
        EXPECT_EQ(lines(), QStringList{QString::fromUtf8(c.shown)}) << c.line;
    }
    EXPECT_FALSE(channel->userIsOperator(QStringLiteral("me")));
    EXPECT_TRUE(channel->userSnapshotWithName(QStringLiteral("me"))->chanOwner());
    // Statuses are independent of each other: carl keeps the half op from +h although a later row
    // takes his user op away.
    EXPECT_TRUE(channel->userSnapshotWithName(QStringLiteral("carl"))->halfOp());
    EXPECT_FALSE(channel->userSnapshotWithName(QStringLiteral("carl"))->userOp());
    EXPECT_FALSE(channel->hasUser(QStringLiteral("ghost")));
}

TEST_F(ChannelModesTest, KeyLimitAndFlagsKeepTheModeText)
{
    mode(":op!o@h MODE #c +k sesame");
    EXPECT_TRUE(channel->keyedChannel());
    EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame"));
    // The mode text shows the letter k but not the key itself, which only channelKey gives.
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+k"));
    // The parameter belongs to k although k is the third letter, because n and t take none.
    mode(":op!o@h MODE #c +nt-k sesame");
    EXPECT_FALSE(channel->keyedChannel());
    // QString compares null and empty as equal, so this asks for an empty key, not for a null one.
    EXPECT_EQ(channel->channelKey(), QString());
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+nt"));
    // A bare "-k" (no key given back) still clears the key.
    mode(":op!o@h MODE #c +k sesame");
    mode(":op!o@h MODE #c -k");
    EXPECT_FALSE(channel->keyedChannel());
    EXPECT_EQ(channel->channelKey(), QString());
    // A +l without a number sets no limit: the lists below have neither an event nor a line for
    // it.
    mode(":op!o@h MODE #c -n+l");
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+t"));
    // This getter has the opposite sense of the letter n: it is true while n is not set.
    EXPECT_TRUE(channel->outMessagesChannel());
    mode(":op!o@h MODE #c +l 25");
    EXPECT_EQ(channel->maxUsers(), 25);
    EXPECT_EQ(channel->maxUsersBy(), QStringLiteral("op"));
    // Removing the limit needs no parameter. It stores 0 and still records who did it, so
    // maxUsersBy names the last person to change the limit, not the last to set one.
    mode(":other!o@h MODE #c -l");
    EXPECT_EQ(channel->maxUsers(), 0);
    EXPECT_EQ(channel->maxUsersBy(), QStringLiteral("other"));
    // Key events carry the full prefix, limit events only the nick. The n and t changes fire no
    // event at all.
    EXPECT_EQ(eventsFired(), (QStringList{"OnKeySet(op!o@h,#c,sesame)", "OnKeyUnset(op!o@h,#c)",
                                          "OnKeySet(op!o@h,#c,sesame)", "OnKeyUnset(op!o@h,#c)",
                                          "OnLimitSet(op,#c,25)", "OnLimitUnset(other,#c)"}));
    EXPECT_EQ(lines(), (QStringList{"Key for channel #c is sesame", "op has set the mode \"No External Messages\"",
                                    "Topic modificable only by an operator", "Key for channel #c has been removed",
                                    "Key for channel #c is sesame", "Key for channel #c has been removed",
                                    "op has unset the mode \"No External Messages\"",
                                    "op has set max number of users to 25", "other has set max number of users to 0"}));
}

TEST_F(ChannelModesTest, FlagAndUnknownLetters)
{
    // t was not set before, yet -t is still announced, as the last expected line shows.
    mode(":op!o@h MODE #c +psim-t");
    EXPECT_TRUE(channel->privateChannel() && channel->secretChannel() && channel->inviteChannel()
                && channel->moderatedChannel());
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+psim"));
    EXPECT_EQ(lines(), (QStringList{"op has set the mode \"Private Channel\"", "op has set the mode \"Secret Channel\"",
                                    "op has set the mode \"Invite Channel\"", "op has set the mode \"Moderate Channel\"",
                                    "Topic modificable by all"}));
    EXPECT_TRUE(events.calls().isEmpty());
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 0);
    clearRecords();
    // A letter without a text of its own falls back to one line with the raw modes. Unlike the
    // known flags above, it also sends UsersDidChange.
    mode(":op!o@h MODE #c +Z");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Channel modes for #c are +Z")});
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1);
    EXPECT_EQ(count(IRCChannel::ChannelModeDidChange, channel.get()), 1);
}

TEST_F(ChannelModesTest, AHaltSilencesTheRestOfTheLineButChangesEverything)
{
    // The script halts at the first o. Even alice's own line is dropped, but bob still becomes
    // operator and the member notification still goes out.
    events.halting = {QStringLiteral("OnOp")};
    mode(":op!o@h MODE #c +oo alice bob");
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("alice")));
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("bob")));
    EXPECT_TRUE(parser().haltedMessage());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(sounds().isEmpty());
    EXPECT_EQ(count(IRCChannel::UsersDidChange, channel.get()), 1);
}

// Which member a status letter reaches depends on which letters before it took a parameter.
TEST_F(ChannelModesTest, ParametersFollowTheLettersTheServerAnnounced)
{
    // In the second row l takes 10, v takes bob and o takes alice. Were l thought to take nothing,
    // v would get 10 and bob would be opped instead of alice.
    const struct {
        const char* isupport; // a 005 line, or nullptr for a server that announced nothing
        const char* line;
        QStringList ops;      // members with operator status afterwards
        QStringList voiced;
    } cases[] = {
        // Nothing announced: the letters every server knows.
        {nullptr, ":op MODE #c +Xo alice", {"alice"}, {}},
        {nullptr, ":op MODE #c +lvo 10 bob alice", {"alice"}, {"bob"}},
        {nullptr, ":op MODE #c -l+vo bob alice", {"alice"}, {"bob"}},
        // A parameter letter of its own (C: on "+" only; B: always) keeps its parameter.
        {":srv 005 me CHANMODES=beI,kf,lj,imnpst :ok", ":op MODE #c +jo 3:5 alice", {"alice"}, {}},
        {":srv 005 me CHANMODES=beI,kf,lj,imnpst :ok", ":op MODE #c -jo alice", {}, {}},
        {":srv 005 me CHANMODES=beI,kf,lj,imnpst :ok", ":op MODE #c +fvo [5t]:5 bob alice", {"alice"}, {"bob"}},
        // A letter announced without a parameter takes none, even one this client knows otherwise.
        {":srv 005 me CHANMODES=beI,k,l,imnpstu :ok", ":op MODE #c +uo bob", {"bob"}, {}},
        // A status letter the server uses for a list of its own is that list, not a status.
        {":srv 005 me CHANMODES=beIq,k,l,imnpst PREFIX=(ov)@+ :ok", ":op MODE #c +qo alice!*@* bob", {"bob"}, {}},
        // Announced status letters.
        {":srv 005 me PREFIX=(qaohv)~&@%+ :ok", ":op MODE #c +hov carl alice bob", {"alice"}, {"bob"}},
    };
    for (const auto& c : cases) {
        // Every row needs a new connection, since announced letters and given statuses would
        // otherwise carry over into the next row.
        setUpFresh(c.isupport);
        mode(c.line);
        // Members outside the expected lists are checked too, so a parameter that slips to the
        // wrong letter shows up as a missing or an unwanted status.
        for (const QString nick : {"alice", "bob", "carl"}) {
            EXPECT_EQ(channel->userIsOperator(nick), c.ops.contains(nick)) << c.line << " " << nick.toStdString();
            EXPECT_EQ(channel->userHasVoice(nick), c.voiced.contains(nick)) << c.line << " " << nick.toStdString();
        }
    }
}

// Own bans and exceptions are recognised by the own address too, once the channel knows it.
TEST_F(ChannelModesTest, MasksConcernMeByNickOrByMyAddress)
{
    // A bare nick matches without any address and in any letter case. The mask *!*@my.host stands
    // in two rows: it concerns me only when the address is known.
    const struct {
        const char* mask;
        bool addressKnown;
        const char* event;
    } cases[] = {
        {"*!*@my.host", true, "OnMeBan"},   {"me!*@*", true, "OnMeBan"},   {"ME", false, "OnMeBan"},
        {"*!*@my.host", false, "OnBan"},    {"*!*@other", true, "OnBan"},  {"m?!~u@*", true, "OnMeBan"},
    };
    for (const auto& c : cases) {
        // Leaving and rejoining forgets the address set by an earlier row, which the rows with an
        // unknown address depend on.
        channel->removeUser(QStringLiteral("me"));
        channel->addUser(QStringLiteral("me"));
        if (c.addressKnown)
            channel->setUserHost(QStringLiteral("~u@my.host"), QStringLiteral("me"));
        clearRecords();
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid during the call.
        mode(QByteArray(":op!o@h MODE #c +b ").append(c.mask).constData());
        // Must stop the test on failure, because the next line reads the first call.
        ASSERT_EQ(events.calls().size(), 1) << c.mask;
        EXPECT_EQ(events.calls()[0].type, QString::fromUtf8(c.event)) << c.mask << " known " << c.addressKnown;
    }
    clearRecords();
    // The host mask is recognised only because the last row of the table left the address known; a
    // last row without an address would break this check. +e takes the first mask, -I the second.
    mode(":op!o@h MODE #c +e-I *!*@my.host me!*@*");
    EXPECT_EQ(eventsFired(), (QStringList{"OnMeBanException(op!o@h,#c)", "OnMeInviteExceptionRemove(op!o@h,#c)"}));
    EXPECT_EQ(lines(), (QStringList{"Ban exception added for you by op (*!*@my.host)",
                                    "Your invite exception has been removed by op (me!*@*)"}));
}

TEST_F(ChannelModesTest, OperatorChangesRunTheUsersActions)
{
    FakeActions actions;
    // ghost is not a member, yet the -o still runs the actions, with a null userhost and a null
    // source.
    mode(":op!o@h MODE #c +o-o alice ghost");
    const QList<FakeActions::Evaluation> evaluated = actions.evaluations();
    ASSERT_EQ(evaluated.size(), 2);
    EXPECT_EQ(evaluated[0].event, IRCActions::OperatorGiven);
    EXPECT_EQ(evaluated[0].from, QStringLiteral("alice"));
    EXPECT_EQ(evaluated[0].channel, QStringLiteral("#c"));
    EXPECT_EQ(evaluated[0].userhost, QStringLiteral("alice@a.host"));
    EXPECT_EQ(evaluated[1].event, IRCActions::OperatorTaken);
    EXPECT_TRUE(evaluated[1].userhost.isNull());
    const QList<FakeActions::Performance> performed = actions.performances();
    ASSERT_EQ(performed.size(), 2);
    EXPECT_EQ(performed[0].channel, channel.get());
    EXPECT_EQ(performed[0].context, channel.get());
    EXPECT_EQ(performed[0].nick, QStringLiteral("alice"));
    EXPECT_EQ(performed[0].source, QStringLiteral("alice!alice@a.host"));
    EXPECT_TRUE(performed[1].source.isNull());
}

TEST_F(ChannelModesTest, TheReplyToTheOwnModeQuerySetsFlagsSilently)
{
    // joinedChannel switched this waiting off, so it is switched on again to see the reply end it.
    channel->setWaitForChannelModes(true);
    // Set beforehand to show that a limit arriving in the reply leaves the recorded setter alone.
    channel->setMaxUsersBy(QStringLiteral("op"));
    channel->eventRPLCHANNELMODESIS(tokens(":srv 324 me #c +mntkl sesame 10"));
    EXPECT_FALSE(channel->waitForChannelModes());
    // k appears in the text but l does not; the limit can be read only from maxUsers.
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+mntk"));
    EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame"));
    EXPECT_EQ(channel->maxUsers(), 10);
    EXPECT_EQ(channel->maxUsersBy(), QStringLiteral("op"));
    // A longer reply adds to what is set; a bare "+" clears it all.
    channel->eventRPLCHANNELMODESIS(tokens(":srv 324 me #c +s"));
    EXPECT_TRUE(channel->moderatedChannel());
    EXPECT_TRUE(channel->secretChannel());
    channel->eventRPLCHANNELMODESIS(tokens(":srv 324 me #c +"));
    // With nothing set the text is a lone plus sign, not an empty string.
    EXPECT_EQ(channel->channelModes(), QStringLiteral("+"));
    EXPECT_FALSE(channel->keyedChannel() || channel->moderatedChannel() || channel->secretChannel());
    EXPECT_TRUE(channel->outMessagesChannel());
    EXPECT_EQ(channel->channelKey(), QString());
    // A parameter letter this client does not know keeps its parameter.
    connection->isupport().processRPLISUPPORT(tokens(":srv 005 me CHANMODES=beI,k,jl,imnpst :ok"));
    // j takes 3:5, k takes sesame and l takes 12. If j were skipped as unknown without its
    // parameter, 3:5 would become the key.
    channel->eventRPLCHANNELMODESIS(tokens(":srv 324 me #c +jkl 3:5 sesame 12"));
    EXPECT_EQ(channel->channelKey(), QStringLiteral("sesame"));
    EXPECT_EQ(channel->maxUsers(), 12);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(events.calls().isEmpty());
    // One notification for each of the four replies, including the one that cleared everything;
    // the two setters at the top add none.
    EXPECT_EQ(count(IRCChannel::ChannelModeDidChange, channel.get()), 4);
}

} // namespace
