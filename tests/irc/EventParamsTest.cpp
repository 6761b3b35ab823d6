// The engine's firing sites ask whether a script listens before they make an event's parameters:
// with no handler nothing is made and nothing fired; with one, the event fires with its list.
// One fresh connection (ChannelTestSupport.h) per line and per case.
#include "ChannelTestSupport.h"
#include "IRCEngineServices.h"

#include <ostream>
#include <tuple>

namespace {

struct FiringSite {
    const char* line; // one received line
    const char* type; // the event it fires
};

// Failures name the line, not its bytes.
void PrintTo(const FiringSite& site, std::ostream* out)
{
    *out << site.type << " from \"" << site.line << '"';
}

const FiringSite sites[] = {
    {":alice!a@h.example PRIVMSG #c :hello", "OnChannelMessage"},
    {":alice!a@h.example PRIVMSG me :hi", "OnPrivateMessage"},
    {":alice!a@h.example PRIVMSG #c :\x01" "ACTION waves\x01", "OnAction"},
    {":alice!a@h.example PRIVMSG me :\x01" "FOO bar\x01", "OnCTCP"},
    {":alice!a@h.example NOTICE me :\x01" "VERSION x 1.0\x01", "OnCTCPReply"},
    {":alice!a@h.example NOTICE #c :to all", "OnChannelNotice"},
    {":alice!a@h.example NOTICE me :to you", "OnPrivateNotice"},
    {":carol!c@h.example JOIN :#c", "OnJoin"},
    {":alice!a@h.example PART #c :bye", "OnLeave"},
    {":alice!a@h.example KICK #c bob :out", "OnKick"},
    {":alice!a@h.example TOPIC #c :new topic", "OnTopic"},
    {":alice!a@h.example INVITE me :#d", "OnInvite"},
    {":alice!a@h.example NICK :alicia", "OnNickChange"},
    {":alice!a@h.example QUIT :gone", "OnQuit"},
    {":alice!a@h.example MODE #c +k secret", "OnKeySet"},
    {":alice!a@h.example MODE #c +l 20", "OnLimitSet"},
    {":me!m@h.example MODE me +i", "OnUserMode"},
    {":srv.example PING srv.example :a b", "OnPing"},
    {":srv.example 306 me :You have been marked as being away", "OnMeAway"},
    {":srv.example 353 me = #elsewhere :x y z", "OnNames"},
};

class EventParamsTest : public ChannelTest, public testing::WithParamInterface<std::tuple<FiringSite, bool>> {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        joinedChannel(QStringLiteral("#c"), QStringLiteral("@me alice bob"));
    }
};

TEST_P(EventParamsTest, ParametersAreMadeOnlyForAListeningHandler)
{
    const auto& [site, listening] = GetParam();
    const QString type = QString::fromUtf8(site.type);
    events.triggerAll = false;
    if (listening)
        events.triggering = {type};
    const std::uint64_t before = IRCEngineServices::parametersMade();

    line(site.line);

    // The site asked first, in any case.
    EXPECT_TRUE(events.checked().contains(type)) << site.line;
    const qsizetype fired = events.callsOf(type).size();
    const std::uint64_t made = IRCEngineServices::parametersMade() - before;
    if (!listening) {
        EXPECT_TRUE(events.calls().isEmpty()) << site.line;
        EXPECT_EQ(made, 0u) << site.line;
    } else {
        EXPECT_GE(fired, 1) << site.line;
        // One list per firing, and none for the events nobody listens to (OnRaw among them).
        EXPECT_EQ(made, std::uint64_t(fired)) << site.line;
        EXPECT_EQ(events.calls().size(), fired) << site.line;
        for (const FakeScriptEvents::Call& call : events.callsOf(type))
            EXPECT_FALSE(call.params.isEmpty()) << site.line;
    }
}

INSTANTIATE_TEST_SUITE_P(FiringSites, EventParamsTest, testing::Combine(testing::ValuesIn(sites), testing::Bool()));

} // namespace
