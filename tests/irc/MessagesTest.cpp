// PRIVMSG and NOTICE as the parser routes them: channel, query and console, the ignore bits of
// each branch, halting events and consuming actions, decryption, the anti-spam words, flood types.
#include "MessagesTestSupport.h"

#include "QRIgnore.h"

namespace {

TEST_F(MessagesTest, AChannelMessageGoesThroughEventActionsAndDisplayInOrder)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    feed(":bob!b@host PRIVMSG #C :hello :there");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnChannelMessage")),
              (QList<QStringList>{{"bob!b@host", "#C", "hello :there"}}));
    ASSERT_EQ(actions.evaluations().size(), 1);
    const FakeActions::Evaluation evaluation = actions.evaluations().first();
    EXPECT_EQ(evaluation.event, IRCActions::ChannelMessage);
    EXPECT_EQ(evaluation.from, QStringLiteral("bob"));
    EXPECT_EQ(evaluation.channel, QStringLiteral("#C"));
    EXPECT_EQ(evaluation.userhost, QStringLiteral("b@host"));
    EXPECT_EQ(evaluation.message, QStringLiteral("hello :there"));
    ASSERT_EQ(actions.performances().size(), 1);
    const FakeActions::Performance performance = actions.performances().first();
    EXPECT_EQ(performance.channel, channel.get());
    EXPECT_EQ(performance.context, channel.get());
    EXPECT_EQ(performance.source, QStringLiteral("bob!b@host"));
    EXPECT_EQ(performance.display, IRCActions::Message);
    EXPECT_EQ(linesOn(channel.get()), QStringList{"1|bob|hello :there"});
    EXPECT_EQ(channel->statistic(QRContext::Statistic::RPublicMessages), 1u);
    EXPECT_EQ(channel->statistic(QRContext::Statistic::LastMessageType), 1u);

    // A channel that is not open: nothing at all.
    clearAll();
    feed(":bob!b@host PRIVMSG #elsewhere :hello");
    EXPECT_TRUE(eventTypes().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

// A channel line says what its sender was in the channel when the line came in (the display shows
// that, however late it shows the line), and names a member by the member's own nick text.
TEST_F(MessagesTest, AChannelLineCarriesWhatItsSenderWasInTheChannelWhenItCameIn)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("@op +voiced plain"));
    using Sender = QRMessage::Sender;
    struct Case {
        const char* line;
        int type;
        const char* from;
        Sender standing;
        quint8 modes;
        bool membersText; // the line's nick is the member's own string
    };
    const Case cases[] = {
        {":op!o@h PRIVMSG #c :a", QRMessage::Standard, "op", Sender::Member, IRCUser::ChanOpMode, true},
        {":OP!o@h PRIVMSG #c :b", QRMessage::Standard, "OP", Sender::Member, IRCUser::ChanOpMode, false},
        {":voiced!v@h PRIVMSG #c :\x01" "ACTION waves\x01", QRMessage::Action, "voiced", Sender::Member, IRCUser::VoiceMode, true},
        {":plain!p@h PRIVMSG #c :c", QRMessage::Standard, "plain", Sender::Member, 0, true},
        {":stranger!s@h PRIVMSG #c :d", QRMessage::Standard, "stranger", Sender::Stranger, 0, false},
        {":srv MODE #c -o+v op plain", -1, "", Sender::Unknown, 0, false},
        {":op!o@h PRIVMSG #c :e", QRMessage::Standard, "op", Sender::Member, 0, true},
        {":plain!p@h PRIVMSG #c :f", QRMessage::Standard, "plain", Sender::Member, IRCUser::VoiceMode, true},
        {":op!o@h PART #c :bye", -1, "", Sender::Unknown, 0, false},
        {":op!o@h PRIVMSG #c :g", QRMessage::Standard, "op", Sender::Stranger, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clearAll();
        feed(c.line);
        if (c.type < 0)
            continue;
        ASSERT_EQ(shown.size(), 1);
        const ShownLine& line = shown.first();
        EXPECT_EQ(line.target, channel.get());
        EXPECT_EQ(line.type, c.type);
        EXPECT_EQ(line.from, QString::fromUtf8(c.from));
        EXPECT_EQ(line.message->sender().standing, c.standing);
        EXPECT_EQ(line.message->sender().modes, c.modes);
        const IRCUser* member = channel->userWithName(line.from);
        EXPECT_EQ(member && member->nick().constData() == line.from.constData(), c.membersText);
        // The line is dated when it came in: a member who spoke is noted as speaking then.
        EXPECT_GT(line.message->date(), 0);
        if (member && c.type == QRMessage::Standard)
            EXPECT_EQ(member->lastSpokeTime(), double(line.message->date()));
    }
    // A line on the console has no channel to have been a member of.
    clearAll();
    feed(":op!o@h PRIVMSG me :psst");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().message->sender().standing, Sender::Unknown);
}

struct HaltCase {
    const char* what;
    bool halt;
    bool consume;
    bool actionsRun;
    bool shown;
};

TEST_F(MessagesTest, HaltingEventsAndConsumingActionsHideTheMessage)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    const HaltCase channelCases[] = {
        {"plain", false, false, true, true},
        // A halting channel handler still lets the user's actions run.
        {"halted", true, false, true, false},
        {"consumed", false, true, true, false},
    };
    for (const HaltCase& c : channelCases) {
        clearAll();
        events.halting = c.halt ? QSet<QString>{"OnChannelMessage"} : QSet<QString>{};
        actions.consuming = c.consume ? QSet<int>{IRCActions::Message} : QSet<int>{};
        feed(":bob!b@host PRIVMSG #c :hi");
        EXPECT_EQ(!actions.performances().isEmpty(), c.actionsRun) << c.what;
        EXPECT_EQ(!linesOn(channel.get()).isEmpty(), c.shown) << c.what;
    }
    const HaltCase queryCases[] = {
        {"plain", false, false, true, true},
        // A halting private handler stops everything, even with the query open.
        {"halted", true, false, false, false},
        {"consumed", false, true, true, false},
    };
    for (const HaltCase& c : queryCases) {
        clearAll();
        events.halting = c.halt ? QSet<QString>{"OnPrivateMessage"} : QSet<QString>{};
        actions.consuming = c.consume ? QSet<int>{IRCActions::Message} : QSet<int>{};
        feed(":bob!b@host PRIVMSG me :hi");
        EXPECT_EQ(actions.evaluations().size(), 1) << c.what;
        EXPECT_EQ(!actions.performances().isEmpty(), c.actionsRun) << c.what;
        EXPECT_EQ(!linesOn(query.get()).isEmpty(), c.shown) << c.what;
        EXPECT_TRUE(linesOn(connection.get()).isEmpty()) << c.what;
    }
}

TEST_F(MessagesTest, APrivateMessageWithoutAQueryIsShownOnTheConsoleWithItsSound)
{
    feed(":bob!b@host PRIVMSG me :psst");
    EXPECT_EQ(linesOn(connection.get()), QStringList{"2|bob|psst"});
    EXPECT_EQ(sounds(), QStringList{"PrivateMessage"});
    EXPECT_EQ(connection->lastRecvNick(), QStringLiteral("bob"));
    ASSERT_EQ(actions.performances().size(), 1);
    EXPECT_EQ(actions.performances().first().channel, nullptr);
    EXPECT_EQ(actions.performances().first().context, connection.get());
    EXPECT_EQ(actions.performances().first().display, IRCActions::PrivateWithoutQuery);
    EXPECT_EQ(connection->numberOfQueries(), 0);

    // With the preference on, the message opens a query and is shown there.
    clearAll();
    QuorPreferences::sharedPreferences()->setAutoOpenQueryWindow(true);
    feed(":bob!b@host PRIVMSG me :psst again");
    const std::shared_ptr<IRCQuery> query = connection->queryWithName(QStringLiteral("bob"));
    ASSERT_TRUE(query);
    EXPECT_EQ(linesOn(query.get()), QStringList{"1|bob|psst again"});
    EXPECT_TRUE(linesOn(connection.get()).isEmpty());
    EXPECT_EQ(actions.performances().first().display, IRCActions::Message);
}

struct IgnoreCase {
    int types;
    const char* line;
    bool reaches; // the handler's event fires
};

TEST_F(MessagesTest, EachBranchAsksTheIgnoreListForItsOwnKind)
{
    joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const IgnoreCase cases[] = {
        {QRIgnore::Public, ":bob!b@host PRIVMSG #c :hi", false},
        {QRIgnore::Msgs, ":bob!b@host PRIVMSG #c :hi", true},
        // To the own nick in any letter case: a private message.
        {QRIgnore::Msgs, ":bob!b@host PRIVMSG ME :hi", false},
        {QRIgnore::Walls, ":bob!b@host PRIVMSG me :hi", true},
        // To anything else: a wall.
        {QRIgnore::Walls, ":bob!b@host PRIVMSG $*.org :hi", false},
        {QRIgnore::Msgs, ":bob!b@host PRIVMSG $*.org :hi", true},
        {QRIgnore::Notices, ":bob!b@host NOTICE me :hi", false},
        {QRIgnore::Notices, ":bob!b@host NOTICE #c :hi", false},
        {QRIgnore::Msgs, ":bob!b@host NOTICE me :hi", true},
        // CTCP requests, actions included, and replies have a kind of their own.
        {QRIgnore::Ctcps, ":bob!b@host PRIVMSG #c :\x01" "ACTION waves\x01", false},
        {QRIgnore::Public, ":bob!b@host PRIVMSG #c :\x01" "ACTION waves\x01", true},
        {QRIgnore::Ctcps, ":bob!b@host PRIVMSG me :\x01VERSION\x01", false},
        {QRIgnore::Ctcps, ":bob!b@host NOTICE me :\x01VERSION v1\x01", false},
        {QRIgnore::Notices, ":bob!b@host NOTICE me :\x01VERSION v1\x01", true},
        {QRIgnore::Crap, ":bob!b@host PRIVMSG #c :hi", true},
    };
    for (const IgnoreCase& c : cases) {
        ignore(QStringLiteral("bob!*@*"), c.types);
        clearAll();
        feed(c.line);
        EXPECT_EQ(!eventTypes().isEmpty(), c.reaches) << c.line << " ignoring " << c.types;
        EXPECT_EQ(!shown.isEmpty(), c.reaches) << c.line << " ignoring " << c.types;
        connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("bob!*@*"));
    }
}

TEST_F(MessagesTest, EncryptedTextIsDecryptedWhereTheContextHasAKey)
{
    const std::shared_ptr<QRCryptEngine> engine = mircryption(QStringLiteral("sesame"));
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    channel->setCryptEngine(engine);
    const QString wire = encrypted(engine, QStringLiteral("the plan"));
    feed(":bob!b@host PRIVMSG #c :" + wire.toUtf8());
    // The channel's handlers already see the plain text.
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnChannelMessage")).value(0).value(2), QStringLiteral("the plan"));
    EXPECT_EQ(linesOn(channel.get()), QStringList{"1|bob|the plan"});

    // A private message: scripts and action conditions see it as it came, the query shows it plain.
    clearAll();
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    query->setCryptEngine(engine);
    feed(":bob!b@host PRIVMSG me :" + wire.toUtf8());
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnPrivateMessage")).value(0).value(1), wire);
    EXPECT_EQ(actions.evaluations().value(0).message, wire);
    EXPECT_EQ(actions.performances().value(0).text, QStringLiteral("the plan"));
    EXPECT_EQ(linesOn(query.get()), QStringList{"1|bob|the plan"});

    // Notices too.
    clearAll();
    feed(":bob!b@host NOTICE #c :" + wire.toUtf8());
    EXPECT_EQ(linesOn(channel.get()), QStringList{"3|bob|the plan"});
}

TEST_F(MessagesTest, DecryptedTextCannotBreakTheLine)
{
    const std::shared_ptr<QRCryptEngine> engine = QRCryptManager::sharedCryptManager().newCryptEngineWithName(
        QStringLiteral("AES 256bits"), QStringLiteral("sesame"), QStringLiteral("sesame"));
    ASSERT_TRUE(engine);
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    channel->setCryptEngine(engine);
    const QString hostile = QStringLiteral("one\r\nPRIVMSG #c :two") + QChar(u'\0') + QStringLiteral("three");
    feed(":bob!b@host PRIVMSG #c :" + encrypted(engine, hostile).toUtf8());
    // The engines end the text at a NUL; what comes before it must still not end the line.
    const QString expected = QStringLiteral("one  PRIVMSG #c :two");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnChannelMessage")).value(0).value(2), expected);
    EXPECT_EQ(actions.evaluations().value(0).message, expected);
    EXPECT_EQ(linesOn(channel.get()), QStringList{"1|bob|" + expected});
}

TEST_F(MessagesTest, ATextTheEngineCannotDecryptIsShownAsItCameAfterAFailureLine)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    channel->setCryptEngine(mircryption(QStringLiteral("sesame")));
    const QString garbled = QStringLiteral("+OK *AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    feed(":bob!b@host PRIVMSG #c :" + garbled.toUtf8());
    const QStringList lines = linesOn(channel.get());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "14||The following message appears to be encrypted, but the crypto engine failed to decode it: ")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "1|bob|" + garbled);

    // Plain text in a channel with a key is simply shown.
    clearAll();
    feed(":bob!b@host PRIVMSG #c :just text");
    EXPECT_EQ(linesOn(channel.get()), QStringList{"1|bob|just text"});
}

TEST_F(MessagesTest, SpamIsDroppedAndReportedUnlessSilent)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAntiSpamWords({QStringLiteral("free money")});
    preferences->setAntiSpamOnPrivmsg(true);
    preferences->setAntiSpamOnNotice(true);
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    feed(":bob!b@host PRIVMSG #c :get FREE MONEY now");
    feed(":bob!b@host NOTICE me :free money %1 here");
    EXPECT_TRUE(eventTypes().isEmpty());
    EXPECT_TRUE(linesOn(channel.get()).isEmpty());
    EXPECT_EQ(linesOn(connection.get()),
              (QStringList{"14|[AntiSpam]|Spam privmsg from bob!b@host: get FREE MONEY now (matching spamword \"free money\"",
                           "14|[AntiSpam]|Spam notice from bob!b@host: free money %1 here (matching spamword \"free money\""}));

    clearAll();
    preferences->setSilentAntiSpam(true);
    feed(":bob!b@host PRIVMSG #c :free money");
    EXPECT_TRUE(shown.isEmpty());

    // An open query is not screened; the other branch's preference does not apply.
    clearAll();
    connection->addQuery(QStringLiteral("bob"));
    preferences->setAntiSpamOnNotice(false);
    clearAll();
    feed(":bob!b@host PRIVMSG me :free money");
    feed(":bob!b@host NOTICE #c :free money");
    EXPECT_EQ(eventTypes(), (QStringList{"OnPrivateMessage", "OnChannelNotice"}));
}

TEST_F(MessagesTest, NoticesFromServersPeopleAndChannels)
{
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    // No prefix: our server, by the name the profile gives it.
    feed("NOTICE me :*** Looking up your hostname");
    // A dot in the sender: a server too.
    feed(":irc.example.net NOTICE me :maintenance");
    feed(":bob!b@host NOTICE me :psst");
    feed(":bob!b@host NOTICE #c :all of you");
    EXPECT_EQ(linesOn(connection.get()),
              (QStringList{"3|srv|*** Looking up your hostname", "3|irc.example.net|maintenance", "3|bob|psst"}));
    EXPECT_EQ(linesOn(channel.get()), QStringList{"3|bob|all of you"});
    EXPECT_EQ(eventTypes(), (QStringList{"OnServerNotice", "OnServerNotice", "OnPrivateNotice", "OnChannelNotice"}));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnServerNotice")).value(0), (QStringList{"srv", "*** Looking up your hostname"}));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnChannelNotice")).value(0), (QStringList{"bob!b@host", "#c", "all of you"}));
    QList<int> codes;
    for (const FakeActions::Evaluation& e : actions.evaluations())
        codes.append(e.event);
    EXPECT_EQ(codes, (QList<int>{IRCActions::ServerNotice, IRCActions::ServerNotice, IRCActions::PrivateNotice,
                                 IRCActions::ChannelNotice}));
    EXPECT_EQ(actions.evaluations().value(0).userhost, QStringLiteral("srv"));
    EXPECT_EQ(channel->statistic(QRContext::Statistic::RChannelNotices), 1u);
    EXPECT_EQ(channel->statistic(QRContext::Statistic::LastMessageType), 3u);

    // A private notice from someone with an open query is shown there.
    clearAll();
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    clearAll();
    feed(":bob!b@host NOTICE me :in the query");
    EXPECT_EQ(linesOn(query.get()), QStringList{"3|bob|in the query"});

    // A halting handler hides a notice.
    clearAll();
    events.halting = {QStringLiteral("OnServerNotice")};
    feed("NOTICE me :hidden");
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(MessagesTest, CTCPRepliesAreTakenOutOfTheNotice)
{
    feed(":bob!b@host NOTICE me :a\x01VERSION v1\x01" "b");
    EXPECT_EQ(linesOn(connection.get()), (QStringList{"8||[bob] VERSION reply: v1", "3|bob|ab"}));
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnCTCPReply")), (QList<QStringList>{{"bob!b@host", "me", "VERSION", "v1"}}));

    clearAll();
    feed(":bob!b@host NOTICE me :\x01" "FINGER bob :idle 5 second(s)\x01");
    EXPECT_EQ(linesOn(connection.get()), QStringList{"8||[bob] FINGER reply: bob :idle 5 second(s)"});
    EXPECT_TRUE(events.paramsOf(QStringLiteral("OnPrivateNotice")).isEmpty());

    // A reply without arguments passes none to scripts.
    clearAll();
    feed(":bob!b@host NOTICE me :\x01" "FOO\x01");
    EXPECT_EQ(linesOn(connection.get()), QStringList{"8||[bob] Unknown reply: "});
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnCTCPReply")), (QList<QStringList>{{"bob!b@host", "me", "FOO"}}));

    // A halting handler drops the rest of the text, the part it halted included; the halt
    // belongs to the whole line, so what came before reaches scripts but is not shown either.
    clearAll();
    events.halting = {QStringLiteral("OnCTCPReply")};
    feed(":bob!b@host NOTICE me :before\x01TIME now\x01" "after");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnPrivateNotice")), (QList<QStringList>{{"bob!b@host", "before"}}));
    EXPECT_TRUE(shown.isEmpty());
}

struct PingCase {
    qint64 offset; // added to now for the stamp
    const char* arguments; // used instead when set
    const char* delay;     // expected; null: the offset negated
};

TEST_F(MessagesTest, PingRepliesShowTheirDelayOrAQuestionMark)
{
    const PingCase cases[] = {
        {-7, nullptr, "7"},
        // A stamp from the future gives a negative delay.
        {100, nullptr, "-100"},
        {0, "soon", "?"},
        {0, "", "?"},
        // Far beyond any clock: no overflow, no made-up number.
        {0, "99999999999999999999999", "?"},
        {0, "-9223372036854775808", "?"},
    };
    for (const PingCase& c : cases) {
        clearAll();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Clients send seconds and microseconds; the seconds count.
        const QByteArray arguments =
            c.arguments ? QByteArray(c.arguments) : QByteArray::number(now + c.offset) + " 123456";
        feed(":bob!b@host NOTICE me :\x01PING " + arguments + "\x01");
        ASSERT_EQ(shown.size(), 1) << arguments.constData();
        const QString expected = QStringLiteral("[bob] PING reply: %1 sec/s delay").arg(QString::fromUtf8(c.delay));
        // A second may pass between the stamp and the reply.
        if (!c.arguments && shown[0].text != expected)
            EXPECT_EQ(shown[0].text, QStringLiteral("[bob] PING reply: %1 sec/s delay").arg(-c.offset + 1));
        else
            EXPECT_EQ(shown[0].text, expected);
    }
}

TEST_F(MessagesTest, TheOwnLagCheckComesBackSilently)
{
    feed(":me!m@host NOTICE me :\x01LAGCHECK 12345\x01");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(count(IRCConnection::ServerLagDidReceive, connection.get()), 1);
    clearAll();
    feed(":bob!b@host NOTICE me :\x01LAGCHECK 12345\x01");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(count(IRCConnection::ServerLagDidReceive, connection.get()), 0);
}

TEST_F(MessagesTest, EveryKindOfMessageCountsAgainstItsOwnFloodRecord)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setFloodProtection(true);
    preferences->setFloodAfter(2);
    preferences->setFloodRate(1);
    preferences->setFloodWarning(true);
    connection->setFloodClock([] { return qint64(1000); });
    const IRCChannelPtr channel = joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const std::shared_ptr<IRCQuery> query = connection->addQuery(QStringLiteral("bob"));
    const struct {
        const char* line;
        const char* warning;
        QObject* meantFor; // where the drop is told besides the console
    } cases[] = {
        {":bob!b@host PRIVMSG #c :hi", "PUBLIC flooding detected from bob", channel.get()},
        {":bob!b@host PRIVMSG me :hi", "MSG flooding detected from bob", query.get()},
        // Notices are counted by the whole source.
        {":bob!b@host NOTICE me :hi", "NOTICE flooding detected from bob!b@host", query.get()},
        {":bob!b@host PRIVMSG #c :\x01" "FOO\x01", "CTCP flooding detected from bob", channel.get()},
    };
    for (const auto& c : cases) {
        clearAll();
        for (int i = 0; i < 6; ++i)
            feed(c.line);
        const QString told = QStringLiteral("14||") + QString::fromUtf8(c.warning);
        EXPECT_EQ(linesOn(connection.get()).count(told), 1) << c.line << "\n"
                                                            << lines().join(u'\n').toStdString();
        EXPECT_EQ(linesOn(c.meantFor).count(told), 1) << c.line;
        // The lines of the flood never reached their handler.
        QStringList handled = eventTypes();
        handled.removeAll(QStringLiteral("OnFlood"));
        EXPECT_LT(handled.size(), 6) << c.line;
    }
}

TEST_F(MessagesTest, ShortAndHostileLinesAreHandledWithoutReadingPastThem)
{
    joinedChannel(QStringLiteral("#c"), QStringLiteral("bob"));
    const char* const shortLines[] = {
        ":bob!b@host PRIVMSG",
        ":bob!b@host PRIVMSG #c",
        ":bob!b@host PRIVMSG #c :",
        ":bob!b@host PRIVMSG me :\x01",
        ":bob!b@host PRIVMSG me :\x01\x01",
        ":bob!b@host NOTICE",
        ":bob!b@host NOTICE me",
        ":bob!b@host NOTICE me :\x01",
        ":bob!b@host NOTICE me :\x01\x01\x01",
        "PRIVMSG me :\x01VERSION\x01",
        ":bob!b@host PRIVMSG me :\x01" "DCC\x01",
        ":bob!b@host PRIVMSG me :\x01" "DCC SEND \"\x01",
        ":bob!b@host PRIVMSG me :\x01" "DCC RESUME\x01",
    };
    for (const char* line : shortLines)
        feed(line);
    // A message without text is a plain, empty message.
    clearAll();
    feed(":bob!b@host PRIVMSG #c :");
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnChannelMessage")), (QList<QStringList>{{"bob!b@host", "#c", ""}}));
    // An opening byte without its closing one is no request: shown as it came.
    clearAll();
    feed(":bob!b@host PRIVMSG #c :\x01VERSION");
    EXPECT_EQ(lines(), QStringList{QStringLiteral("\x01VERSION")});

    // Ten thousand characters of text, and a notice of thousands of reply parts: the replies
    // shown from one line are few.
    clearAll();
    feed(":bob!b@host PRIVMSG #c :" + QByteArray(10000, 'x'));
    EXPECT_EQ(shown.value(0).text.size(), 10000);
    clearAll();
    QByteArray parts;
    for (int i = 0; i < 3000; ++i)
        parts += "\x01V\x01";
    feed(":bob!b@host NOTICE me :" + parts + "end");
    EXPECT_LE(shown.size(), 9);
    EXPECT_EQ(linesOn(connection.get()).last(), QStringLiteral("3|bob|end"));

    // A quoted file name of thousands of words that never closes becomes one long argument.
    clearAll();
    QByteArray words;
    for (int i = 0; i < 3000; ++i)
        words += " w";
    feed(":bob!b@host PRIVMSG me :\x01" "DCC SEND \"a" + words + "\x01");
    ASSERT_EQ(dcc.offers().size(), 1);
    EXPECT_EQ(dcc.offers().first().args.size(), 1);
    EXPECT_EQ(dcc.offers().first().args.first().size(), 1 + 3000 * 2);
}

} // namespace
