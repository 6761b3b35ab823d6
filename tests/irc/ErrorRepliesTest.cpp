// The engine's handling of error replies: what each numeric asks or shows, the replies it keeps
// silent (its own requests, the script markers), the repairs while registering, and what the
// user's answer to a prompt does. The connection runs on the test's thread with no transport, so
// lines it sends show up as its "not on an IRC server" line; the sends themselves are proven
// against ngircd (ErrorRepliesNgircdTest).
#include "ChannelTestSupport.h"
#include "IRCErrorReplyHandler.h"
#include "QStringPrinting.h"

#include <ostream>

namespace {

// Starts each test as a registered connection with no default alternate nick, so that a test has
// to ask for the registering state or an alternate itself. Replies are fed in with line(), and
// their effects are read back as prompts through sheets() and as displayed lines through
// described().
class ErrorRepliesTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The default alternate lives in the shared preferences. It is saved and cleared so that a
        // value stored there cannot supply a nick in the tests that expect none.
        m_defaultAlternate = QuorPreferences::sharedPreferences()->defaultAlternateNickname();
        QuorPreferences::sharedPreferences()->setDefaultAlternateNickname(QString());
        registered();
    }
    void TearDown() override
    {
        QuorPreferences::sharedPreferences()->setDefaultAlternateNickname(m_defaultAlternate);
        ChannelTest::TearDown();
    }

    // These two set the status directly, without any exchange with a server. The same reply can
    // have a different effect in each state: a 433 asks at once when registered, but tries the
    // alternate nick first while registering.
    void registered() { connection->setStatus(QRContext::stsR); }
    void registering() { connection->setStatus(QRContext::stsC); }

    // Returns the prompts this connection raised since the last clearRecords(), oldest first.
    // Notifications of other names or from other objects are skipped.
    QList<QVariantMap> sheets() const
    {
        QList<QVariantMap> found;
        for (const SeenNotification& s : seen) {
            if (s.name == IRCConnection::ConnectionDidReceiveError && s.object == connection.get())
                found.append(s.userInfo);
        }
        return found;
    }

    // Builds the complete map a prompt must carry. Tests compare whole maps, so a missing or
    // additional key fails too. The two answers are present only when the prompt asks something;
    // one that merely informs has neither.
    static QVariantMap sheet(const QString& code, const QString& message, bool asks = false)
    {
        QVariantMap expected{{"Code", code},
                             {"Title", QStringLiteral("Operation not executed, error %1.").arg(code)},
                             {"Message", message}};
        if (asks) {
            expected.insert("DefAnswer", "Yes");
            expected.insert("AltAnswer", "No");
        }
        return expected;
    }

    // "type|from|text" of each line shown.
    QStringList described() const
    {
        // For example, a bare 477 from srv becomes "5|srv|477 me". The sender and text are filled
        // in by a single arg() call, so a "%2" inside the sender is not taken for a placeholder.
        QStringList out;
        for (const ShownLine& l : shown)
            out.append(QStringLiteral("%1|%2|%3").arg(l.type).arg(l.from, l.text));
        return out;
    }

    // setAttributes() takes a whole profile, so the current one is copied and one key changed in
    // it. An empty nick stands for having no alternate.
    void setAlternate(const QString& nick)
    {
        QVariantMap profile = connection->attributes();
        profile.insert(QStringLiteral("AlternateNickName"), nick);
        connection->setAttributes(profile);
    }

private:
    QString m_defaultAlternate;
};

TEST_F(ErrorRepliesTest, EachErrorNumericAsksWithItsOwnText)
{
    // The connection is registered here, so no reply triggers a repair. Most rows build the text
    // from the reply's parameters: in the 441 row, "pal" and "#room" land in the sentence. The 477
    // row shows the server's own text instead, and the 437 row only informs, although the same
    // numeric asks while registering.
    const struct {
        const char* line;
        QVariantMap expected;
    } cases[] = {
        {":srv 401 me nobody :No such nick", sheet("401", "Nick or channel nobody, does not exist!")},
        {":srv 421 me FOO :Unknown command", sheet("421", "FOO: invalid command!")},
        {":srv 432 me 1abc :Erroneous nickname",
         sheet("432", "Nickname 1abc is not valid!\nDo you want to re-enter the nick manually?", true)},
        {":srv 433 me pal :Nickname already in use",
         sheet("433", "Nickname pal is currently in use!\nDo you want to use another nick?", true)},
        {":srv 436 me pal :Nick collision", sheet("436", "Nick collision!\nDo you want to use a new nick?", true)},
        {":srv 437 me pal :Nick/channel is temporarily unavailable", sheet("437", "Unavailable resource!")},
        {":srv 441 me pal #room :They aren't on that channel", sheet("441", "The user \"pal\" is not in the channel #room!")},
        {":srv 451 me :You have not registered",
         sheet("451", "You are not registered on thid server!\nDo you want to register now?", true)},
        {":srv 461 me JOIN :Syntax error", sheet("461", "The JOIN command needs more parameters!")},
        {":srv 462 me :Already registered", sheet("462", "You are already registered on this server!")},
        {":srv 477 me #room :You need a registered nick", sheet("477", "You need a registered nick")},
        {":srv 407 me pal :Duplicate recipients", sheet("407", "The messaage to pal was not delivered because I found duplicate recipients (Duplicate recipients)!")},
        {":srv 411 me :No recipient given (PRIVMSG)", sheet("411", "I can't perform the No recipient given (PRIVMSG) operation because no recipient was specified!")},
        {":srv 482 me #room :You're not channel operator",
         sheet("482", "You are not an operator on the #room channel.\nThe command cannot be executed!")},
        // A server's text that looks like a placeholder is shown as it came.
        {":srv 441 me %2 #r%1 :x", sheet("441", "The user \"%2\" is not in the channel #r%1!")},
    };
    for (const auto& c : cases) {
        // Without this, the prompt from the previous row would still be counted and the size check
        // would fail.
        clearRecords();
        line(c.line);
        ASSERT_EQ(sheets().size(), 1) << c.line;
        EXPECT_EQ(sheets()[0], c.expected) << c.line;
        // A reply that raises a prompt is not displayed as a line as well.
        EXPECT_TRUE(shown.isEmpty()) << c.line;
    }
}

TEST_F(ErrorRepliesTest, RepliesWithoutARowOrTooShortForTheirRowAreShownAsTheyCame)
{
    // The first row has a numeric without a prompt text. The others lack a parameter that their
    // text needs: "441 me pal" names the user but no channel. Such replies are displayed, so they
    // are not lost.
    const struct {
        const char* line;
        const char* shownText;
    } cases[] = {
        {":srv 499 me x :y", "499 me x y"},
        {":srv 477 me", "477 me"},
        {":srv 401 me", "401 me"},
        {":srv 441 me pal", "441 me pal"},
    };
    for (const auto& c : cases) {
        clearRecords();
        line(c.line);
        EXPECT_TRUE(sheets().isEmpty()) << c.line;
        EXPECT_EQ(described(), QStringList{QStringLiteral("5|srv|") + QString::fromUtf8(c.shownText)}) << c.line;
    }
}

TEST_F(ErrorRepliesTest, RepliesToTheEnginesOwnRequestsStaySilent)
{
    // Each channel waits for something different, so each silent reply is matched to its own kind
    // of request: 401 to the user information, 472 and 482 to the channel modes, and 482 to the
    // invite list.
    const IRCChannelPtr who = joinedChannel(QStringLiteral("#who"));
    who->beginWaitForUsersInfo();
    const IRCChannelPtr modes = joinedChannel(QStringLiteral("#modes"));
    modes->setWaitForChannelModes(true);
    const IRCChannelPtr invites = joinedChannel(QStringLiteral("#invites"));
    invites->setWaitForInviteList(true);
    // Drops whatever joining the channels recorded, so that the emptiness checks below concern the
    // replies alone.
    clearRecords();
    for (const char* l : {":srv 401 me #who :No such nick", ":srv 472 me #modes :unknown mode",
                          ":srv 482 me #modes :You're not channel operator",
                          ":srv 482 me #invites :You're not channel operator"}) {
        line(l);
    }
    EXPECT_TRUE(sheets().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    // The same replies about a channel that waits for nothing are the user's.
    line(":srv 401 me #elsewhere :No such nick");
    line(":srv 482 me #who :You're not channel operator");
    // One prompt for each of the two replies, which shows that the silence depends on the channel
    // and its request and not on the numeric alone.
    EXPECT_EQ(sheets().size(), 2);
}

TEST_F(ErrorRepliesTest, ScriptMarkersReachTheWaitQueuesEvenWhenHalted)
{
    FakeWaitControllers waits;
    // Starts with a redirect in place, so that finding it empty at the end proves that the markers
    // cleared it.
    connection->setRedirect(QStringLiteral("#out"));
    // The script halts every 421, yet the markers must still get through: an operation waiting on
    // one would otherwise not be continued.
    events.halting = {QStringLiteral("421")};
    for (const char* marker : {"#WAIT#", "#RED#", "#ENDRED#", "#SUSPEND#"})
        line(QStringLiteral(":srv 421 me %1 :Unknown command").arg(QLatin1String(marker)));
    // One operation per marker, in the order sent: #WAIT# gives checkPendingWait, #RED#
    // checkPendingRedirect, #ENDRED# processNextRedirect, and #SUSPEND# resume.
    EXPECT_EQ(waits.operations(),
              (QStringList{"checkPendingWait", "checkPendingRedirect", "processNextRedirect", "resume"}));
    EXPECT_TRUE(connection->redirect().isEmpty());
    EXPECT_TRUE(sheets().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ErrorRepliesTest, AHaltedReplyNeitherAsksNorRepairs)
{
    // Halting OnRaw is enough to stop both of the paths tried here: the prompt of a registered
    // connection and the nick repair of a registering one.
    events.halting = {QStringLiteral("OnRaw")};
    line(":srv 401 me pal :No such nick");
    registering();
    setAlternate(QStringLiteral("other"));
    line(":srv 433 * me :Nickname already in use");
    EXPECT_TRUE(sheets().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    // The alternate "other" was available and the status allowed a repair, so an unchanged nick
    // shows that the halt came first.
    EXPECT_EQ(connection->nickname(), QStringLiteral("me"));
}

TEST_F(ErrorRepliesTest, ARefusedNickWhileRegisteringTakesTheAlternateOnceThenAsks)
{
    registering();
    setAlternate(QStringLiteral("other"));
    // While registering, the reply is addressed to "*", as the client has no accepted nick yet.
    // The refused nick is the parameter after it.
    line(":srv 433 * me :Nickname already in use");
    EXPECT_EQ(connection->nickname(), QStringLiteral("other"));
    // The guard makes first() and last() valid. The exact count is left open because the attempt
    // to send the new nick can show a line of its own between the two.
    ASSERT_GE(described().size(), 2);
    EXPECT_EQ(described().first(),
              QStringLiteral("14||The nick \"me\" is already in use. I'll try to use the alternate nick \"other\""));
    EXPECT_EQ(described().last(), QStringLiteral("5|srv|433 * me Nickname already in use"));
    EXPECT_TRUE(sheets().isEmpty());

    // The alternate is refused too: the reply is shown and the user is asked for a nick.
    clearRecords();
    line(":srv 433 * other :Nickname already in use");
    EXPECT_EQ(connection->nickname(), QStringLiteral("other"));
    EXPECT_EQ(described(), QStringList{QStringLiteral("5|srv|433 * other Nickname already in use")});
    // The current nick now equals the alternate, so there is nothing left to try. That comparison
    // is what keeps two refused nicks from being retried without end.
    EXPECT_EQ(sheets(), QList<QVariantMap>{sheet("433", "Nickname other is currently in use!\nDo you want to use another nick?", true)});
}

TEST_F(ErrorRepliesTest, EveryNickRefusalWhileRegisteringFollowsTheSameRule)
{
    // The rule in order: the profile's alternate, then the preferences' default, then the user. A
    // candidate equal to the refused nick, ignoring case, is passed over, so "ME" after "me" leads
    // straight to the prompt. Here a 437 uses the wording of a 433 but keeps its own code.
    const struct {
        const char* line;
        const char* alternate;   // profile's alternate ("": none)
        const char* defaultAlternate;
        const char* nickAfter;
        QVariantMap asked;       // empty: no prompt
    } cases[] = {
        {":srv 432 * me :Erroneous nickname", "other", "", "other", {}},
        {":srv 436 * me :Nick collision", "other", "", "other", {}},
        {":srv 437 * me :Nick temporarily unavailable", "other", "", "other", {}},
        // Without the profile's alternate the preferences' default is taken.
        {":srv 433 * me :Nickname already in use", "", "spare", "spare", {}},
        // With no alternate at all, the user is asked at once.
        {":srv 433 * me :Nickname already in use", "", "", "me",
         sheet("433", "Nickname me is currently in use!\nDo you want to use another nick?", true)},
        {":srv 432 * me :Erroneous nickname", "", "", "me",
         sheet("432", "Nickname me is not valid!\nDo you want to re-enter the nick manually?", true)},
        {":srv 437 * me :Nick temporarily unavailable", "", "", "me",
         sheet("437", "Nickname me is currently in use!\nDo you want to use another nick?", true)},
        // An alternate that differs only in case has been tried already.
        {":srv 433 * me :Nickname already in use", "ME", "", "me",
         sheet("433", "Nickname me is currently in use!\nDo you want to use another nick?", true)},
    };
    for (const auto& c : cases) {
        clearRecords();
        // An earlier row may have moved the nick to "other" or "spare", so the starting nick and
        // status are set afresh for each row.
        connection->setNickname(QStringLiteral("me"));
        registering();
        setAlternate(QString::fromUtf8(c.alternate));
        QuorPreferences::sharedPreferences()->setDefaultAlternateNickname(QString::fromUtf8(c.defaultAlternate));
        line(c.line);
        EXPECT_EQ(connection->nickname(), QString::fromUtf8(c.nickAfter)) << c.line;
        // An empty map in the table means that no prompt may appear, so it is compared with an
        // empty list and not with a list holding an empty map.
        EXPECT_EQ(sheets(), c.asked.isEmpty() ? QList<QVariantMap>{} : QList<QVariantMap>{c.asked}) << c.line;
    }
    // The invalid nick is not said to be "in use".
    clearRecords();
    connection->setNickname(QStringLiteral("me"));
    setAlternate(QStringLiteral("other"));
    line(":srv 432 * me :Erroneous nickname");
    EXPECT_EQ(described().first(),
              QStringLiteral("14||The nick \"me\" is not valid. I'll try to use the alternate nick \"other\""));
}

TEST_F(ErrorRepliesTest, RegistrationRepliesRepairTheStatus)
{
    registering();
    line(":srv 462 me :Already registered");
    // A 462 says the server already regards this client as registered, so the status catches up.
    // While registering, the reply is displayed and raises no prompt.
    EXPECT_TRUE(connection->isRegistered());
    EXPECT_TRUE(sheets().isEmpty());
    EXPECT_TRUE(lines().contains(QStringLiteral("462 me Already registered")));

    clearRecords();
    // The 462 above left the connection registered. A 461 about the user command means that
    // registration was incomplete, so the status goes back to registering, and the prompt still
    // appears. The command name arrives in lower case and is recognised all the same.
    line(":srv 461 me user :Syntax error");
    EXPECT_EQ(connection->status(), QRContext::stsC);
    EXPECT_EQ(sheets(), QList<QVariantMap>{sheet("461", "The user command needs more parameters!")});
}

TEST_F(ErrorRepliesTest, OnlyTheDefaultAnswerToANickPromptOpensTheNickInput)
{
    // The input prompt has a number as its code, whereas the error prompts carry theirs as a
    // string. The map comparison relies on this whole set of keys.
    const QVariantMap nickInput{{"Code", 1007},
                                {"Title", "Enter your nick"},
                                {"Message", ""},
                                {"Controller", "QuorInputFieldSheet"}};
    // Opening the input takes three things together: a nick numeric (432, 433 or 436 here), a
    // prompt that offered "Yes", and the answer 1. The message is just "x" because it plays no
    // part in the decision.
    const struct {
        QVariantMap prompt;
        int answer;
        bool opensInput;
    } cases[] = {
        {sheet("433", "x", true), 1, true},
        {sheet("432", "x", true), 1, true},
        {sheet("436", "x", true), 1, true},
        {sheet("433", "x", true), 0, false},
        {sheet("433", "x", true), -1, false},
        // A 437 that only informed has no "Yes" to give.
        {sheet("437", "x"), 1, false},
        {sheet("451", "x", true), 1, false},
        {sheet("401", "x"), 1, false},
    };
    for (const auto& c : cases) {
        clearRecords();
        connection->sheetDidEnd(c.answer, c.prompt);
        EXPECT_EQ(sheets(), c.opensInput ? QList<QVariantMap>{nickInput} : QList<QVariantMap>{})
            << c.prompt.value("Code").toString().toStdString() << " " << c.answer;
        // Answering a prompt displays nothing by itself, not even for the 451 prompt, which asks
        // about registering.
        EXPECT_TRUE(shown.isEmpty());
    }
}

TEST_F(ErrorRepliesTest, TheEnteredNickIsTakenWhileRegisteringAndSentAsOneWord)
{
    registering();
    // Starts from the handler's own prompt and adds the typed text under InputString, the key from
    // which the answer is read.
    QVariantMap answer = IRCErrorReplyHandler::nickInputPrompt();
    answer.insert(QStringLiteral("InputString"), QStringLiteral("  newnick extra "));
    // Answer 0 is a cancel: the text is there but must be ignored, so the nick stays "me".
    connection->sheetDidEnd(0, answer);
    EXPECT_EQ(connection->nickname(), QStringLiteral("me"));
    // Answer 1 takes the first word only: "  newnick extra " becomes "newnick". A blank left
    // inside would split the nick into two parameters when sent.
    connection->sheetDidEnd(1, answer);
    EXPECT_EQ(connection->nickname(), QStringLiteral("newnick"));
    // Sent (here: refused for want of a server).
    EXPECT_EQ(lines(), QStringList{QStringLiteral("You are not on an IRC Server!")});

    clearRecords();
    // Nothing but blanks leaves no word to use. A send would show the "not on an IRC Server" line,
    // so an empty record proves that none was tried.
    answer.insert(QStringLiteral("InputString"), QStringLiteral("   "));
    connection->sheetDidEnd(1, answer);
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
