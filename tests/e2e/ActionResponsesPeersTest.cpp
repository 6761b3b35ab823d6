// The responses of the user's action rules in real sessions: ngircd as the server, irssi (in
// tmux) as the other user, a plain crowd client where a third member is needed. The rules are
// evaluated by the engine for what irssi says or does, and what they answer is read back from
// irssi's windows and from the server's own replies.
#include "FakeActionServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "NotificationCenter.h"
#include "Peers.h"
#include "QRActionManager.h"
#include "QRMessage.h"
#include "QRTextAttributes.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Runs one engine session, quorbot, against a local ngircd with irssi as the user irsbot. A test
// adds rules to manager, lets irssi trigger them, and then reads the outcome from two sides:
// irssi's logs show what reached the other user, while the recorder and the channel state show
// what the session made of it.
class ActionResponsesPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A session that loses its server while the peers go down must not start connecting again.
        QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
        // The engine reaches the rules through this global pointer, set before the session
        // connects so that they apply from its first event.
        IRCEngineServices::setActions(&manager);
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irsbot"), &why);
        REQUIRE_PEER(irssi, why);
        session = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // The session is ended first, while the rules are still in place. Then the pointer is
        // cleared, because manager is a member and is destroyed soon after.
        SessionFixture::TearDown();
        IRCEngineServices::setActions(nullptr);
    }
    // False once SetUp was skipped or failed, when server, irssi or session may still be null. The
    // test bodies ask this before they touch any of them.
    bool peersUp() const { return !IsSkipped() && !HasFatalFailure(); }

    // A rule for event whose message condition "contains word" (none for an empty word).
    QRActionPtr addRule(int event, const QString& word, const QList<QRActionResponse>& responses)
    {
        // An empty word is passed to addConditionMessage as well, and the Part, Join and
        // OperatorGiven tests count on such a rule still firing.
        auto action = std::make_shared<QRAction>(event, std::nullopt);
        action->setActionDescription(QStringLiteral("rule for ") + word);
        action->setAllConditionsMustBeSatisfied(true);
        action->addConditionMessage(word, QRAction::Contains);
        for (const QRActionResponse& response : responses)
            action->addResponse(response);
        manager.addAction(action);
        return action;
    }

    // Joins channel: first, so the session is its operator, unless irssi made it before.
    IRCChannelPtr join(const QString& channel)
    {
        // Whoever joins first creates the channel and becomes its operator, so the order of this
        // call and irssi->join decides who has rights in a test. Callers check the result for
        // null.
        session->sendJOIN(channel);
        return joinedChannel(session, channel);
    }

    // Everything the session sent before this call has reached the server and irssi: a line sent
    // now shows in irssi's channel window.
    bool settled(const IRCChannelPtr& channel, const QString& mark)
    {
        // The server handles the lines of one connection in order, so once the mark shows,
        // whatever the session sent earlier has been dealt with too. Tests call this before
        // checking that something did not happen. irssi must be in the channel, and mark must be
        // new to its logs, or an older line would satisfy the wait.
        session->sendPRIVMSG(channel->contextName(), mark);
        return irssi->waitForLog(QStringLiteral("quorbot> ") + mark);
    }

    // Waits until context shows irssi's answer "pong irsbot", and checks it stands below the "ping?"
    // line it answers.
    void expectAnswerBelowPing(const QObject* context) const
    {
        ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(context, QStringLiteral("pong irsbot")); }))
            << recorder.lines(context).join(u'\n').toStdString();
        // Copied once, so both positions below are taken from the same list even if more lines
        // arrive.
        const QStringList shown = recorder.lines(context);
        // Gives the index of the first line containing text, or the number of lines if there is
        // none.
        const auto lineWith = [&](const QString& text) {
            return std::find_if(shown.cbegin(), shown.cend(), [&](const QString& line) { return line.contains(text); })
                - shown.cbegin();
        };
        // With lines "joined", "ping?", "pong irsbot" this compares 1 < 2 and passes. If "ping?"
        // were missing from a list of two, its index would be 2 and the check would fail, so an
        // absent trigger is caught as well.
        EXPECT_LT(lineWith(QStringLiteral("ping?")), lineWith(QStringLiteral("pong irsbot"))) << shown.join(u'\n').toStdString();
    }

    // Declared before manager, whose initializer takes its path from it; members are built in the
    // order they are declared.
    QTemporaryDir dir;
    QRActionManager manager{dir.filePath(QStringLiteral("Actions.plist"))};
    FakeActionServices services;
    // Declared before irssi, so it is destroyed after it and the client goes before its server.
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    // A plain pointer, which this class does not delete.
    IRCConnection* session = nullptr;
};

TEST_F(ActionResponsesPeersTest, MessageResponsesReachIrssiWithTheRulesVariablesFilledIn)
{
    if (!peersUp())
        return;
    QRActionResponse pong(QRActionResponse::SendChannelMessage);
    pong.setChannelMessage(QStringLiteral("pong %nick"));
    QRActionResponse privately(QRActionResponse::SendPrivateMessage);
    // The second argument is the recipient, and it takes variables too: %nick becomes irsbot.
    privately.setPrivateMessage(QStringLiteral("you said %message in %channel"), QStringLiteral("%nick"));
    QRActionResponse notice(QRActionResponse::SendNotice);
    notice.setNotice(QStringLiteral("noticed %userhost"), QStringLiteral("%nick"));
    // One rule with three responses, so a single "ping?" has to set off all of them.
    addRule(QRAction::ChannelMessage, QStringLiteral("ping"), {pong, privately, notice});

    const IRCChannelPtr channel = join(QStringLiteral("#act"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#act")));
    // irssi being in the channel is not enough: the session must have seen the join before it can
    // know irsbot as a member.
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    irssi->type(QStringLiteral("/msg #act a plain line"));
    irssi->type(QStringLiteral("/msg #act ping?"));

    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quorbot> pong irsbot"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        // irssi opens a query window named after the sender, so the private answer is looked for
        // there and not in the channel.
        return irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("<quorbot> you said ping? in #act"));
    }, 15000)) << irssi->logs().toStdString();
    // A notice from quorbot, with irssi's user@host as the server welcomed it (ident mark kept).
    const QString welcome = QStringLiteral("Network irsbot!");
    const QString logs = irssi->logs();
    const qsizetype at = logs.indexOf(welcome);
    ASSERT_GE(at, 0);
    // Takes what follows "Network irsbot!" up to the end of that line. From "Network
    // irsbot!~u@somehost" it gives "~u@somehost", which is what %userhost should have become.
    const QString address = logs.mid(at + welcome.size()).section(u'\n', 0, 0).trimmed();
    // irssi shows a notice as -nick(user@host)- text, so the leading ")- " ties the match to a
    // notice and not to an ordinary message.
    const QString noticed = QStringLiteral(")- noticed ") + address;
    EXPECT_TRUE(waitUntil([&] { return irssi->logs().contains(noticed); }, 15000)) << noticed.toStdString();
    // One answer each: the plain line matched nothing.
    EXPECT_EQ(irssi->logs().count(QStringLiteral("pong irsbot")), 1);
    // The answer shows in the channel below the line it answers.
    expectAnswerBelowPing(channel.get());
}

// How irssi says "ping?" and the rule that answers it: in the channel, or in a query open with irssi.
struct TriggerCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    int event;
    const char* command; // typed in irssi
    // Chooses both the kind of response and the context in which the order of lines is checked.
    bool inQuery;
};

class ActionReplyOrder : public ActionResponsesPeersTest, public ::testing::WithParamInterface<TriggerCase> {};

// A notice or an action answered by a rule: the answer shows below the line that triggered it.
TEST_P(ActionReplyOrder, TheAnswerShowsBelowTheLineItAnswers)
{
    if (!peersUp())
        return;
    const TriggerCase& c = GetParam();
    QRActionResponse pong(c.inQuery ? QRActionResponse::SendPrivateMessage : QRActionResponse::SendChannelMessage);
    if (c.inQuery)
        pong.setPrivateMessage(QStringLiteral("pong %nick"), QStringLiteral("%nick"));
    else
        pong.setChannelMessage(QStringLiteral("pong %nick"));
    addRule(c.event, QStringLiteral("ping"), {pong});

    const IRCChannelPtr channel = join(QStringLiteral("#act"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#act")));
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    IRCChannelPtr where = channel;
    if (c.inQuery) {
        // where is written on the connection thread. The store comes after that write, so once
        // this thread reads true it also sees the new value.
        std::atomic<bool> opened{false};
        // The query is opened on the session's own thread and before irssi speaks, so there is a
        // context to compare lines in.
        session->performOnConnectionThread([&] {
            where = session->eventChannelJoin(QStringLiteral("irsbot"));
            opened.store(true);
        });
        ASSERT_TRUE(waitUntil([&] { return opened.load(); }));
        ASSERT_NE(where, nullptr);
    }
    // Typed only now, when the rule, the member and the query are in place.
    irssi->type(QString::fromUtf8(c.command));

    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("pong irsbot"))) << irssi->logs().toStdString();
    expectAnswerBelowPing(where.get());
}

// An action has no event of its own here: the two action cases use the ordinary message events,
// and only the notices have theirs.
INSTANTIATE_TEST_SUITE_P(NoticesAndActions, ActionReplyOrder, ::testing::Values(
    TriggerCase{"ChannelNotice", QRAction::ChannelNotice, "/notice #act ping?", false},
    TriggerCase{"ChannelAction", QRAction::ChannelMessage, "/action #act ping?", false},
    TriggerCase{"PrivateNotice", QRAction::PrivateNotice, "/notice quorbot ping?", true},
    TriggerCase{"PrivateAction", QRAction::PrivateMessage, "/action quorbot ping?", true}
), [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

TEST_F(ActionResponsesPeersTest, AKickFollowsTheUsersRightsOnTheChannel)
{
    if (!peersUp())
        return;
    QRActionResponse kick(QRActionResponse::Kick);
    kick.setKick(true, QStringLiteral("asked for it"));
    addRule(QRAction::ChannelMessage, QStringLiteral("kickme"), {kick});
    QString why;
    // One extra client, which appears as crowd0. It has no operator status, so a half-operator may
    // kick it.
    auto crowd = IrcCrowd::start(server->port(), 1, &why);
    REQUIRE_PEER(crowd, why);

    // irssi made the channel: it is the operator, we are a plain member.
    ASSERT_TRUE(irssi->join(QStringLiteral("#theirs")));
    const IRCChannelPtr channel = join(QStringLiteral("#theirs"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(crowd->join(QStringLiteral("#theirs")));
    // Three members: irsbot, quorbot and crowd0. The session must know them all before the first
    // trigger.
    ASSERT_TRUE(waitUntil([&] { return channel->numberOfUsers() == 3; }));
    irssi->type(QStringLiteral("/msg #theirs kickme"));
    // The trigger has to reach the session first, and then the mark has to reach irssi. Only after
    // both does a missing kick in irssi's logs mean anything.
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(channel.get(), QStringLiteral("kickme")); }));
    ASSERT_TRUE(settled(channel, QStringLiteral("plain member")));
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("was kicked")));

    // As half-operator: not the operator irssi, but the plain crowd member.
    irssi->type(QStringLiteral("/mode #theirs +h quorbot"));
    // Waits for the session's own record of its new status, so that the next trigger is judged
    // with the new rights and not the old.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<IRCUser> me = channel->userSnapshotWithName(QStringLiteral("quorbot"));
        return me && me->halfOp();
    }));
    irssi->type(QStringLiteral("/msg #theirs kickme"));
    // "kickme too" also contains the rule's word, so both users ask to be kicked and only the
    // difference in their rights separates them.
    ASSERT_TRUE(crowd->say(QStringLiteral("#theirs"), QStringLiteral("kickme too")));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("crowd0 was kicked from #theirs by quorbot [asked for it]")))
        << irssi->logs().toStdString();
    // crowd0's kick alone does not show that irsbot was spared, so the line is flushed once more
    // before looking.
    ASSERT_TRUE(settled(channel, QStringLiteral("half operator")));
    EXPECT_FALSE(irssi->logs().contains(QStringLiteral("irsbot was kicked")));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("irsbot")));

    // As operator: irssi too.
    irssi->type(QStringLiteral("/mode #theirs +o quorbot"));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<IRCUser> me = channel->userSnapshotWithName(QStringLiteral("quorbot"));
        return me && me->chanOp();
    }));
    irssi->type(QStringLiteral("/msg #theirs kickme"));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->logs().contains(QStringLiteral("irsbot was kicked from #theirs by quorbot [asked for it]"));
    }, 15000)) << irssi->logs().toStdString();
    // The session's member list follows the kick a little after irssi's log, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return !channel->hasUser(QStringLiteral("irsbot")); }));
}

TEST_F(ActionResponsesPeersTest, ABanOnPartBansTheSenderWhoHasAlreadyLeft)
{
    if (!peersUp())
        return;
    QRActionResponse ban(QRActionResponse::Ban);
    ban.setBanMask(3); // nick!*@host
    QRActionResponse noBan(QRActionResponse::Ban); // mask type -1: no ban
    // noBan stands first, so it must neither set a ban nor keep the response after it from
    // running.
    addRule(QRAction::Part, QString(), {noBan, ban});

    const IRCChannelPtr channel = join(QStringLiteral("#act"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#act")));
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    // Taken while irsbot is still a member, because the address can no longer be looked up in the
    // channel after the part.
    const std::optional<IRCUser> irsbot = channel->userSnapshotWithName(QStringLiteral("irsbot"));
    ASSERT_TRUE(irsbot);
    // Built with the same mask type as the rule, 3, so the expected text follows whatever host the
    // server reports.
    const QString mask = QuorExtension::addressUsingMask(irsbot->nickuserhost(), 3);
    irssi->type(QStringLiteral("/part #act"));

    // Compares the whole list, so a second entry from noBan would fail here as well.
    EXPECT_TRUE(waitUntil([&] { return channel->banList() == QStringList{mask}; }, 15000))
        << channel->banList().join(u' ').toStdString() << " expected " << mask.toStdString();
    // The server holds it: irssi cannot come back.
    irssi->type(QStringLiteral("/join #act"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("banned"))) << irssi->logs().toStdString();
}

TEST_F(ActionResponsesPeersTest, IgnoreAndHighlightResponsesDecideWhatTheEngineShows)
{
    if (!peersUp())
        return;
    QRActionResponse ignore(QRActionResponse::IgnoreMessage);
    ignore.setIgnoreMessage(true);
    addRule(QRAction::ChannelMessage, QStringLiteral("secret"), {ignore});
    QRActionResponse highlight(QRActionResponse::Highlight);
    highlight.setHighlightColor(QColor(255, 0, 128));
    highlight.setHighlightStyle(QRActionResponse::UnderlineStyle);
    // The word is the session's own nick, so the line "hello quorbot" matches this rule and not
    // the one for "secret".
    addRule(QRAction::ChannelMessage, QStringLiteral("quorbot"), {highlight});

    QList<std::shared_ptr<const QRMessage>> shown;
    QObject observer;
    const IRCChannelPtr channel = join(QStringLiteral("#act"));
    ASSERT_NE(channel, nullptr);
    // Registered for this channel only, so messages of other contexts do not get into shown.
    NotificationCenter::defaultCenter()->addObserver(&observer, QRMessageNeedDisplay, channel.get(),
                                                     [&](const Notification& n) {
        if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
            shown.append(*message);
    });
    ASSERT_TRUE(irssi->join(QStringLiteral("#act")));
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    // Starts the count from zero after the joins, so the 1 expected at the end can come only from
    // the lines below.
    channel->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
    irssi->type(QStringLiteral("/msg #act a secret line"));
    irssi->type(QStringLiteral("/msg #act hello quorbot"));
    // Matches neither rule and comes last. Lines from one sender arrive in order, so once it
    // shows, the two before it have been handled and the absence of the secret line is real.
    irssi->type(QStringLiteral("/msg #act an open line"));
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(channel.get(), QStringLiteral("an open line")); }));
    // The lambda holds shown by reference, so it is taken out before the list is read and before
    // the locals go.
    NotificationCenter::defaultCenter()->removeObserver(&observer);

    QStringList texts;
    for (const auto& message : shown)
        texts.append(message->message());
    EXPECT_FALSE(texts.contains(QStringLiteral("a secret line"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.count(QStringLiteral("hello quorbot")), 1) << texts.join(u'|').toStdString();
    for (const auto& message : shown) {
        if (message->message() != QStringLiteral("hello quorbot"))
            continue;
        EXPECT_EQ(message->userInfo().value(QRHighlightMessageAction).value<QColor>(), QColor(255, 0, 128));
        // The colour alone is not enough: this key must be present too, and the unread count below
        // must have gone up by one.
        EXPECT_TRUE(message->userInfo().contains(QRHighlightMessageActionMarkAsUnRead));
        EXPECT_EQ(message->from(), QStringLiteral("irsbot"));
    }
    EXPECT_EQ(channel->statistic(QRContext::Statistic::UnreadHighlights), 1u);
}

TEST_F(ActionResponsesPeersTest, AJoiningUserIsOppedAndVoicedOnlyWhereWeAreOperator)
{
    if (!peersUp())
        return;
    QRActionResponse op(QRActionResponse::GiveOp);
    op.setGiveOp(true);
    QRActionResponse voice(QRActionResponse::GiveVoice);
    voice.setGiveVoice(true);
    addRule(QRAction::Join, QString(), {op, voice});

    // irssi made #theirs: we join it as a plain member, and our join is ours (event 14), not 12.
    ASSERT_TRUE(irssi->join(QStringLiteral("#theirs")));
    const IRCChannelPtr theirs = join(QStringLiteral("#theirs"));
    ASSERT_NE(theirs, nullptr);
    // Nobody is in #ours yet, so quorbot creates it and is operator there when irssi joins, the
    // reverse of #theirs.
    const IRCChannelPtr ours = join(QStringLiteral("#ours"));
    ASSERT_NE(ours, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#ours")));

    // Both modes must show in one snapshot, so the wait goes on if only the first of the two
    // responses has taken effect.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<IRCUser> irsbot = ours->userSnapshotWithName(QStringLiteral("irsbot"));
        return irsbot && irsbot->chanOp() && irsbot->voice();
    })) << irssi->logs().toStdString();
    // The mark goes to #ours but covers #theirs too, since the session sends to both channels over
    // the same connection.
    ASSERT_TRUE(settled(ours, QStringLiteral("modes given")));
    // In #theirs, where we have no rights, nothing was asked of the server.
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#theirs")).contains(QStringLiteral("by quorbot")));
    const std::optional<std::optional<IRCUser>> me{theirs->userSnapshotWithName(QStringLiteral("quorbot"))};
    // Confirms what the check above rests on: quorbot is known in #theirs and is not its operator.
    EXPECT_TRUE(me && *me && !(*me)->chanOp());
}

TEST_F(ActionResponsesPeersTest, AnOperatorGivenRuleTakesTheStatusBackAndSaysSo)
{
    if (!peersUp())
        return;
    QRActionResponse deop(QRActionResponse::DeOp);
    deop.setDeOp(true);
    QRActionResponse say(QRActionResponse::SendChannelMessage);
    say.setChannelMessage(QStringLiteral("no ops for %nick in %channel"));
    // Two responses to one event: the status is taken back and the channel is told why.
    addRule(QRAction::OperatorGiven, QString(), {deop, say});

    const IRCChannelPtr channel = join(QStringLiteral("#ours"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(irssi->join(QStringLiteral("#ours")));
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("irsbot")); }));
    // The session gives the status itself, so the rule has to fire for a mode change of our own as
    // well.
    session->sendMODE(QStringLiteral("#ours"), QStringLiteral("+o"), QStringLiteral("irsbot"));

    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quorbot> no ops for irsbot in #ours"))) << irssi->logs().toStdString();
    // irssi's mode line names who made the change, which shows that the status was taken back by
    // quorbot.
    EXPECT_TRUE(waitUntil([&] { return irssi->logs().contains(QStringLiteral("mode/#ours [-o irsbot] by quorbot")); }, 15000))
        << irssi->logs().toStdString();
    // The session's own record must agree, with irsbot still in the channel but no longer
    // operator.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<IRCUser> irsbot = channel->userSnapshotWithName(QStringLiteral("irsbot"));
        return irsbot && !irsbot->chanOp();
    }));
}

} // namespace
