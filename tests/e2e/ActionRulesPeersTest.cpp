// Action rules against real events: irssi talks, leaves and comes back in #room on ngircd, and the
// rules of an action manager registered with the engine hold exactly for the events and values
// they describe (the sender's user@host without the nick, the channel, the message text).
#include "IRCEngineServices.h"
#include "QRActionManager.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"

#include <QTemporaryDir>

namespace {

class ActionRulesPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        m_previous = IRCEngineServices::actions();
        IRCEngineServices::setActions(&manager);
        RoomPeersFixture::SetUp();
    }
    void TearDown() override
    {
        RoomPeersFixture::TearDown();
        IRCEngineServices::setActions(m_previous);
    }

    // An active rule for event in "all" mode, listed in the manager.
    QRActionPtr rule(int event, const std::function<void(QRAction&)>& conditions)
    {
        auto made = std::make_shared<QRAction>(event, std::nullopt);
        made->setAllConditionsMustBeSatisfied(true);
        conditions(*made);
        manager.addAction(made);
        return made;
    }

    QTemporaryDir dir;
    QRActionManager manager{dir.filePath(QStringLiteral("Actions.plist"))};

private:
    IRCActions* m_previous = nullptr;
};

TEST_F(ActionRulesPeersTest, RulesHoldForTheEventsAndValuesTheyDescribe)
{
    if (!peersUp())
        return;
    const QRActionPtr said = rule(QRAction::ChannelMessage, [](QRAction& r) {
        r.addConditionFrom(QStringLiteral("irs"), QRAction::BeginsWith);
        r.addConditionChannel(QStringLiteral("#other, #ROOM"), QRAction::IsIn);
        r.addConditionMask(QStringLiteral("*@*"));
        r.addConditionMessage(QStringLiteral("HELLO"), QRAction::Contains);
    });
    // The mask is tested on user@host: a mask with the nick part never holds.
    const QRActionPtr withNick = rule(QRAction::ChannelMessage, [](QRAction& r) { r.addConditionMask(QStringLiteral("irsbot!*")); });
    const QRActionPtr otherText = rule(QRAction::ChannelMessage, [](QRAction& r) {
        r.addConditionMessage(QStringLiteral("^goodbye"), QRAction::MatchesRegex);
    });
    const QRActionPtr left = rule(QRAction::Part, [](QRAction& r) {
        r.addConditionFrom(QStringLiteral("irsbot"), QRAction::Contains);
        r.addConditionChannel(QStringLiteral("room"), QRAction::IsIn);
    });
    const QRActionPtr joined = rule(QRAction::Join, [](QRAction& r) { r.addConditionMask(QStringLiteral("*@*")); });
    const QRActionPtr whispered = rule(QRAction::PrivateMessage, [](QRAction& r) {
        r.addConditionFrom(QStringLiteral("bot"), QRAction::EndsWith);
        r.addConditionMessage(QStringLiteral("psst"), QRAction::BeginsWith);
    });

    ASSERT_TRUE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))));
    irssi->type(QStringLiteral("well, hello there"));
    EXPECT_TRUE(waitUntil([&] { return said->conditionsAreSatisfied(); }));
    EXPECT_FALSE(withNick->conditionsAreSatisfied());
    EXPECT_FALSE(otherText->conditionsAreSatisfied());
    EXPECT_FALSE(left->conditionsAreSatisfied());

    irssi->type(QStringLiteral("/msg quorbot psst, a secret"));
    EXPECT_TRUE(waitUntil([&] { return whispered->conditionsAreSatisfied(); }));

    irssi->type(QStringLiteral("/part #room"));
    EXPECT_TRUE(waitUntil([&] { return left->conditionsAreSatisfied(); }));
    irssi->type(QStringLiteral("/join #room"));
    EXPECT_TRUE(waitUntil([&] { return joined->conditionsAreSatisfied(); }));

    irssi->type(QStringLiteral("goodbye now"));
    EXPECT_TRUE(waitUntil([&] { return otherText->conditionsAreSatisfied(); }));
    EXPECT_FALSE(said->conditionsAreSatisfied()) << "evaluated again for the new line";
}

} // namespace
