// The functions that name contexts, on a registry holding a registered connection with a channel
// and a query, a second connection that is not registered, a plain named context and a DCC chat.
#include "DCCFunctions.h"
#include "FunctionsFixture.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRDCCChat.h"
#include "QRDCCSend.h"
#include "QRError.h"
#include "QRScriptDCCServices.h"
#include "QuorConnectionController.h"
#include <QHash>

namespace {

// Answers for the DCC side from a table the tests fill, so the functions can be checked without a
// socket or a transfer. Requests to run a transfer or share a file are refused.
class FakeDCC : public QRScriptDCCServices {
public:
    std::optional<QRDCCContextState> dccContextState(const QRContext* context) const override
    {
        const auto it = states.constFind(context);
        // A context without an entry gives no state, which differs from an entry whose fields are
        // all at their defaults.
        return it == states.constEnd() ? std::nullopt : std::optional<QRDCCContextState>(*it);
    }
    bool runTransfer(const QRDCCTransferRequest&, QString*) override { return false; }
    bool shareFile(const QString&, const QString&, quint64, const QString&, double) override { return false; }
    // Keyed by the address of the context, which the table does not own. Inserting copies the
    // state, so a later change to the caller's variable does not reach it.
    QHash<const QRContext*, QRDCCContextState> states;
};

QVariantMap profile(const QString& server, const QString& nick)
{
    return {{QStringLiteral("IRCServerName"), server},
            {QStringLiteral("NickName"), nick},
            {QStringLiteral("TextEncoding"), 4u}};
}

// Holds one set of contexts, registered anew for each test in the shared registry. The registry
// outlives the fixture while most contexts are its members, so what SetUp adds TearDown has to
// take out again.
class IdentityFunctionsTest : public FunctionsFixture {
protected:
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        registry = QuorConnectionController::sharedConnectionController();
        one.setNickname(QStringLiteral("alice"));
        // The other connection is left without this status, which is why $me answers for this one
        // and warns for that one.
        one.setStatus(QRContext::stsR);
        two.setNickname(QStringLiteral("bert"));
        registry->addContext(&one);
        registry->addContext(&two);
        // The channel and the query are not added to the registry by hand: going through the
        // connection is enough for $window to find the channel by name.
        channel = one.addChannel(QStringLiteral("#quor"));
        query = one.addQuery(QStringLiteral("bob"));
        channel->addUsers({QStringLiteral("@alice"), QStringLiteral("carol"), QStringLiteral("dave")});
        notes = registry->addRawContextWithName(QStringLiteral("notes"));
        chat.setContextName(QStringLiteral("chatwithzed"));
        registry->addContext(&chat);
        // The transfer is registered but has no entry in the fake's table; the test of $dcc.list
        // adds one.
        registry->addContext(&transfer);
        QRDCCContextState chatState;
        chatState.remoteNickname = QStringLiteral("zed");
        chatState.remoteIPAddress = QStringLiteral("192.0.2.7");
        chatState.isConnected = true;
        dcc.states.insert(&chat, chatState);
        // The shared pointer refers to a member of this fixture, so TearDown has to clear it
        // before the member is destroyed.
        QRScriptDCCServices::setShared(&dcc);
        // Throws away what the setup itself may have shown, so that a test's first check sees its
        // own warnings alone.
        takeShown();
    }
    void TearDown() override
    {
        QRScriptDCCServices::setShared(nullptr);
        // The current channel and connection are cleared first, so the registry does not go on
        // naming a context that is about to be removed.
        registry->setCurrentChannel(nullptr);
        registry->setCurrentConnection(nullptr);
        // The casts give the list one element type. The test of $dcc.list has already removed the
        // chat and the transfer, so removing a context twice has to be harmless.
        for (QRContext* context : {static_cast<QRContext*>(channel.get()), static_cast<QRContext*>(query.get()),
                                   static_cast<QRContext*>(&one), static_cast<QRContext*>(&two), notes,
                                   static_cast<QRContext*>(&chat), static_cast<QRContext*>(&transfer)})
            registry->removeContext(context);
        FunctionsFixture::TearDown();
    }

    QuorConnectionController* registry = nullptr;
    // Declared before the channel and the query: members are destroyed in reverse order, so the
    // connections outlive the fixture's handles on what they opened.
    IRCConnection one{profile(QStringLiteral("irc.one.test"), QStringLiteral("alice"))};
    IRCConnection two{profile(QStringLiteral("irc.two.test"), QStringLiteral("bert"))};
    IRCChannelPtr channel;
    std::shared_ptr<IRCQuery> query;
    QRContext* notes = nullptr;
    QRDCCChat chat{0, false};
    QRDCCSend transfer{0, false};
    FakeDCC dcc;
};

TEST_F(IdentityFunctionsTest, ChannelNamesAChannelOnTheFramesOrAGivenConnection)
{
    const QString channelID = channel->stringContextID();
    // The second argument of value() is the context the call runs on. Without a name, $channel
    // answers when that context is itself a channel; a query or a connection gives "0".
    EXPECT_EQ(value(QStringLiteral("$channel()"), channel.get()), channelID);
    EXPECT_EQ(value(QStringLiteral("$channel()"), query.get()), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$channel()"), &one), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$channel(#quor)"), &one), channelID);
    // Names match without regard to case, and a query's frame is enough to reach its connection's
    // channels.
    EXPECT_EQ(value(QStringLiteral("$channel(#QUOR)"), query.get()), channelID);
    EXPECT_EQ(value(QStringLiteral("$channel(#other)"), channel.get()), QStringLiteral("0"));
    // The plain context has no connection of its own, so the id in the second parameter supplies
    // it. A valid connection without that channel gives a silent "0".
    EXPECT_EQ(value(QStringLiteral("$channel(#quor,%1)").arg(one.stringContextID()), notes), channelID);
    EXPECT_EQ(value(QStringLiteral("$channel(#quor,%1)").arg(two.stringContextID()), notes), QStringLiteral("0"));
    EXPECT_TRUE(takeShown().isEmpty());

    // With neither a connection on the frame nor an id, the result is still "0" but a warning is
    // shown; an unknown id gets a different one.
    EXPECT_EQ(value(QStringLiteral("$channel(#quor)"), notes), QStringLiteral("0"));
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$channel'] : Invalid irc connection")});
    EXPECT_EQ(value(QStringLiteral("$channel(#quor,99999)"), notes), QStringLiteral("0"));
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$channel'] : No such IRC Context (99999)")});

    // The one failing call: a connection id that is no number.
    const FunctionCall bad = call(QStringLiteral("$channel(#quor,abc)"), &one);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, QRError::InvalidContextID);
    EXPECT_EQ(bad.errorDetail, QStringLiteral("abc"));
}

TEST_F(IdentityFunctionsTest, ConsoleServerContextAndQueryAnswerIdentifiers)
{
    const QString oneID = one.stringContextID();
    // From a channel the call goes up to the connection that holds it.
    EXPECT_EQ(value(QStringLiteral("$console()"), channel.get()), oneID);
    EXPECT_EQ(value(QStringLiteral("$console()"), &one), oneID);
    EXPECT_EQ(value(QStringLiteral("$console()"), notes), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$console(%1)").arg(two.stringContextID())), two.stringContextID());
    // An id that exists but belongs to a channel gives "0" without a warning, although $console()
    // run on that channel finds the connection.
    EXPECT_EQ(value(QStringLiteral("$console(%1)").arg(channel->stringContextID())), QStringLiteral("0"));
    EXPECT_TRUE(takeShown().isEmpty());
    // Text that is no number gives an empty string and a warning here, where $channel fails the
    // whole call.
    EXPECT_EQ(value(QStringLiteral("$console(abc)")), QString());
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$console'] : Invalid irc connection")});

    EXPECT_EQ(value(QStringLiteral("$server()"), query.get()), oneID);
    EXPECT_EQ(value(QStringLiteral("$server()"), notes), QStringLiteral("0"));
    // Neither connection has a connected socket here.
    EXPECT_EQ(value(QStringLiteral("$server(irc.one.test,alice)"), notes), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$context(irc.one.test)"), notes), QStringLiteral("0"));

    EXPECT_EQ(value(QStringLiteral("$context()"), &one), oneID);
    // Unlike $console(), $context() does not go up from a channel to its connection.
    EXPECT_EQ(value(QStringLiteral("$context()"), channel.get()), QStringLiteral("0"));

    EXPECT_EQ(value(QStringLiteral("$query(bob,%1)").arg(oneID)), query->stringContextID());
    EXPECT_EQ(value(QStringLiteral("$query(nobody,%1)").arg(oneID)), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$query(bob)")), QStringLiteral("0")); // no current connection
    registry->setCurrentConnection(&one);
    EXPECT_EQ(value(QStringLiteral("$query(bob)")), query->stringContextID());
    // Without a name the current connection does not help: the answer comes from the current
    // channel, which is set to the query just below.
    EXPECT_EQ(value(QStringLiteral("$query()")), QStringLiteral("0"));
    registry->setCurrentChannel(query);
    EXPECT_EQ(value(QStringLiteral("$query()")), query->stringContextID());
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(IdentityFunctionsTest, CurrentAndWindowFollowTheRegistry)
{
    EXPECT_EQ(value(QStringLiteral("$current()")), QString());
    registry->setCurrentConnection(&two);
    EXPECT_EQ(value(QStringLiteral("$current()")), two.stringContextID());
    // Once a channel is current its id is the answer, ahead of the connection made current before
    // it.
    registry->setCurrentChannel(channel);
    EXPECT_EQ(value(QStringLiteral("$current()")), channel->stringContextID());

    EXPECT_EQ(value(QStringLiteral("$window(NOTES)")), notes->stringContextID());
    EXPECT_EQ(value(QStringLiteral("$window(#quor)")), channel->stringContextID());
    EXPECT_EQ(value(QStringLiteral("$window(nothing)")), QStringLiteral("0"));
    // Without a name the frame's own context is the answer, and without a frame it is "0".
    EXPECT_EQ(value(QStringLiteral("$window()"), query.get()), query->stringContextID());
    EXPECT_EQ(value(QStringLiteral("$window()")), QStringLiteral("0"));
}

TEST_F(IdentityFunctionsTest, MeIsTheOwnNickOfARegisteredConnection)
{
    EXPECT_EQ(value(QStringLiteral("$me()"), channel.get()), QStringLiteral("alice"));
    // A query works on its connection too.
    EXPECT_EQ(value(QStringLiteral("$me()"), query.get()), QStringLiteral("alice"));
    EXPECT_EQ(value(QStringLiteral("$me(%1)").arg(channel->stringContextID())), QStringLiteral("alice"));
    EXPECT_EQ(value(QStringLiteral("$me(%1)").arg(one.stringContextID())), QStringLiteral("alice"));
    EXPECT_TRUE(takeShown().isEmpty());

    // This connection has the nick "bert" but is not registered, so the nick is withheld and a
    // warning is shown.
    EXPECT_EQ(value(QStringLiteral("$me()"), &two), QString());
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$me'] : You are not on an IRC Server!")});
    // The same connection named by its id gives the same empty result silently; of the ids tried
    // here, the unknown one below is what warns.
    EXPECT_EQ(value(QStringLiteral("$me(%1)").arg(two.stringContextID())), QString());
    EXPECT_EQ(value(QStringLiteral("$me(%1)").arg(notes->stringContextID())), QString());
    EXPECT_TRUE(takeShown().isEmpty());
    EXPECT_EQ(value(QStringLiteral("$me(99999)")), QString());
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral("[parser warning in '$me'] : Invalid irc connection")});
}

TEST_F(IdentityFunctionsTest, TargetNamesEachKindOfContext)
{
    EXPECT_EQ(value(QStringLiteral("$target()"), &one), QStringLiteral("irc.one.test"));
    EXPECT_EQ(value(QStringLiteral("$target()"), channel.get()), QStringLiteral("#quor"));
    EXPECT_EQ(value(QStringLiteral("$target(%1)").arg(query->stringContextID())), QStringLiteral("bob"));
    // A chat's target is the remote address from the DCC state and not the nick "zed", so this
    // answer depends on the fake's table.
    EXPECT_EQ(value(QStringLiteral("$target(%1)").arg(chat.stringContextID())), QStringLiteral("192.0.2.7"));
    EXPECT_EQ(value(QStringLiteral("$target(%1)").arg(notes->stringContextID())), QString());
    EXPECT_EQ(value(QStringLiteral("$target()")), QString());
    EXPECT_TRUE(takeShown().isEmpty());
    EXPECT_EQ(value(QStringLiteral("$target(99999)")), QString());
    EXPECT_EQ(takeShown(), QStringList{QStringLiteral(
                               "[parser warning in '$target'] : Context with ID '99999' not found, returning empty string")});
    // Takes the DCC side away in the middle of the test: the chat is still registered, but its
    // address can no longer be asked for. TearDown clears the pointer again, which changes
    // nothing.
    QRScriptDCCServices::setShared(nullptr);
    EXPECT_EQ(value(QStringLiteral("$target()"), &chat), QString());
    EXPECT_EQ(takeShown(),
              QStringList{QStringLiteral("[parser warning in '$target'] : DCC is not running")});
}

TEST_F(IdentityFunctionsTest, SelectedListsTheNicksSelectedInAChannel)
{
    EXPECT_EQ(value(QStringLiteral("$selected()")), QString());
    const IRCUser* carol = channel->userWithName(QStringLiteral("carol"));
    const IRCUser* dave = channel->userWithName(QStringLiteral("dave"));
    // Stops here if a nick was not found, since both pointers are dereferenced next.
    ASSERT_TRUE(carol && dave);
    channel->setSelectedUsers({*carol, *dave});
    EXPECT_EQ(value(QStringLiteral("$selected(%1)").arg(channel->stringContextID())), QStringLiteral("carol,dave"));
    registry->setCurrentChannel(channel);
    EXPECT_EQ(value(QStringLiteral("$selected()")), QStringLiteral("carol,dave"));
    // A query can be current like a channel but has no selected nicks, so the result is empty, as
    // it is for a connection's id.
    registry->setCurrentChannel(query);
    EXPECT_EQ(value(QStringLiteral("$selected()")), QString());
    EXPECT_EQ(value(QStringLiteral("$selected(%1)").arg(one.stringContextID())), QString());

    // The frame is built by hand because value() returns a single text. With array assignment set,
    // the nicks arrive as separate elements of arrayReturn() and are not joined by commas.
    QRCommand frame(QStringLiteral("$selected(%1)").arg(channel->stringContextID()), nullptr, nullptr);
    frame.setParsingArrayAssignment(true);
    QString buffer;
    ASSERT_TRUE(parser().parseIdentifier(frame, buffer));
    EXPECT_EQ(frame.arrayReturn(), (QStringList{QStringLiteral("carol"), QStringLiteral("dave")}));
}

TEST_F(IdentityFunctionsTest, MaskUsesTheKnownAddressOfANickOnTheFramesConnection)
{
    // The names given in SetUp carried no address; the join event is what makes erin's host known
    // to the connection.
    channel->eventUserJoin(QStringLiteral("erin"), QStringLiteral("e@host.example.org"));
    // Nicks are separated by blanks going in and by commas coming out. Type 3 gives nick!*@host
    // here: erin's host comes from the join, the stranger's from the mask itself.
    EXPECT_EQ(value(QStringLiteral("$mask(erin stranger!s@x.example.com,3)"), channel.get()),
              QStringLiteral("erin!*@host.example.org,stranger!*@x.example.com"));
    // The plain context has no connection to look the address up on, so the host becomes "*".
    EXPECT_EQ(value(QStringLiteral("$mask(erin,3)"), notes), QStringLiteral("erin!*@*"));
}

// Pins the order of the fields: id, nick, address, file name, size, kind, connected, resume,
// speed, bytes and TLS. The kind is 0 for the chat, 2 for the turbo send and 3 for the receive
// without turbo.
TEST_F(IdentityFunctionsTest, DccListHasOneLinePerDccContextChatsFirst)
{
    QRDCCContextState sending;
    sending.remoteNickname = QStringLiteral("yan");
    sending.remoteIPAddress = QStringLiteral("198.51.100.2");
    sending.fileName = QStringLiteral("big file.iso");
    sending.fileSize = 6'000'000'000ULL; // past 32 bits
    sending.usesForSend = true;
    sending.turboDCC = true;
    sending.isConnected = true;
    // Tells the ways of rounding apart: 1234.5 has to give 1234, where rounding halves up would
    // give 1235, and the 0.6 used further down has to give 1, where cutting off would give 0.
    sending.averageSpeed = 1234.5;
    // The two counts differ so that the line shows which one it took: bytes written for a send,
    // bytes read (7) for a receive.
    sending.bytesWrite = 5'000'000'000ULL;
    sending.bytesRead = 7;
    sending.usingSSL = true;
    // The table takes a copy, so the changes made to this state later are seen by the direct
    // dccLine call alone.
    dcc.states.insert(&transfer, sending);

    QRCommand frame(QStringLiteral("$dcc.list()"), nullptr, nullptr);
    frame.setParsingArrayAssignment(true);
    QString buffer;
    ASSERT_TRUE(parser().parseIdentifier(frame, buffer));
    EXPECT_EQ(frame.arrayReturn(),
              (QStringList{chat.stringContextID() + QStringLiteral(",zed,192.0.2.7,,0,0,1,0,0,0,0"),
                           transfer.stringContextID()
                               + QStringLiteral(",yan,198.51.100.2,big file.iso,6000000000,2,1,0,1234,5000000000,1")}));

    // Turns the same state into a stopped, resumed receive without TLS, so each of these flags is
    // seen with both values.
    sending.usesForSend = false;
    sending.turboDCC = false;
    sending.resume = true;
    sending.isConnected = false;
    sending.usingSSL = false;
    sending.averageSpeed = 0.6;
    EXPECT_EQ(DCCFunctions::dccLine(9, sending),
              QStringLiteral("9,yan,198.51.100.2,big file.iso,6000000000,3,0,1,1,7,0"));

    // Without the DCC side nothing can be described, and the call says so, also when no DCC
    // context is open.
    QRScriptDCCServices::setShared(nullptr);
    const QStringList notAvailable{QStringLiteral("[parser warning in '$dcc.list'] : DCC is not running")};
    EXPECT_EQ(value(QStringLiteral("$dcc.list()")), QString());
    EXPECT_EQ(takeShown(), notAvailable);
    // With both contexts gone the list would be empty anyway, so the warning is what separates "no
    // DCC side" from "nothing open".
    registry->removeContext(&chat);
    registry->removeContext(&transfer);
    EXPECT_EQ(value(QStringLiteral("$dcc.list()")), QString());
    EXPECT_EQ(takeShown(), notAvailable);
}

} // namespace

