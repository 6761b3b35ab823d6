// The program's D-Bus service, driven with busctl as an outside program drives it: the real quor
// under Xvfb on a private dbus-daemon, connected to ngircd with irssi in #quor. The connections
// and the channels of one agree with what irssi's WHOIS says; a line sent reaches irssi; a nick
// set is the NICK irssi sees; positions count from the end with -1 and one beyond the end names
// nothing, and a range of an empty list is empty; Match, Extract and Crypt answer as a table; a
// variable set is read back; a 10 MB echo leaves the window answering and is kept whole. With the
// server down, Send answers that nothing was sent and the window says so as the program's own line
// (not the user's), and a line typed then is kept in the input line's history.
#include "DBusPeer.h"
#include "DesktopOpenerStandIn.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

class QuorDBusPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("busctl")).isEmpty()) << "busctl (systemd) is not installed";
        QString why;
        ASSERT_TRUE(bus.start(&why)) << why.toStdString();
        quor.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // A window made over the bus is closed as a person closes it, through the window manager.
        ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
        startWithDrawer();
        if (HasFatalFailure())
            return;
        // The service is there once the program has finished starting.
        ASSERT_TRUE(waitUntil([&] { return call({QStringLiteral("Match"), QStringLiteral("ss"), QStringLiteral("a"), QStringLiteral("a")}).ok; }, 20000))
            << lastError.toStdString();
    }

    struct Reply {
        bool ok = false;
        QJsonArray data; // the reply's values
        QString error;   // busctl's message on a D-Bus error
    };
    // busctl call of a method of the service: arguments are the method, its signature and values.
    Reply call(const QStringList& arguments)
    {
        QProcess busctl;
        busctl.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + bus.address(),
                                                             QStringLiteral("--json=short"), QStringLiteral("--"), QStringLiteral("call"),
                                                             QStringLiteral("com.Korvane.Quor"), QStringLiteral("/com/Korvane/Quor"),
                                                             QStringLiteral("com.Korvane.Quor")}
                                                     + arguments);
        Reply reply;
        if (!busctl.waitForFinished(20000))
            return reply;
        reply.ok = busctl.exitStatus() == QProcess::NormalExit && busctl.exitCode() == 0;
        reply.error = QString::fromUtf8(busctl.readAllStandardError()).trimmed();
        lastError = reply.error;
        const QJsonDocument document = QJsonDocument::fromJson(busctl.readAllStandardOutput());
        reply.data = document.object().value(QStringLiteral("data")).toArray();
        return reply;
    }
    // A path as busctl writes an "as" argument: its length, then its items.
    static QStringList path(const QStringList& items)
    {
        return QStringList{QString::number(items.size())} + items;
    }
    // The value of Get (a variant) as JSON.
    QJsonValue get(const QStringList& object, const QString& key)
    {
        const Reply reply = call(QStringList{QStringLiteral("Get"), QStringLiteral("ass")} + path(object) + QStringList{key});
        return reply.ok ? reply.data.at(0).toObject().value(QStringLiteral("data")) : QJsonValue();
    }
    // The names of a list of described objects (an array of variants of dictionaries).
    static QStringList names(const QJsonValue& list)
    {
        QStringList out;
        for (const QJsonValue& item : list.toArray())
            out << item.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("name")).toObject().value(QStringLiteral("data")).toString();
        return out;
    }
    // The channels irssi's WHOIS lists for nick, without their status prefixes.
    QStringList whoisChannels(const QString& nick)
    {
        const qsizetype from = irssi->logs().size();
        irssi->type(QStringLiteral("/whois ") + nick);
        if (!irssi->waitForLog(QStringLiteral("End of WHOIS")))
            return {};
        const QRegularExpression line(QStringLiteral("channels\\s*:\\s*(.*)"));
        const QRegularExpressionMatch match = line.match(irssi->logs().mid(from));
        QStringList channels = match.captured(1).trimmed().split(u' ', Qt::SkipEmptyParts);
        for (QString& channel : channels)
            channel.remove(QRegularExpression(QStringLiteral("^[@%+]+")));
        channels.sort();
        return channels;
    }

    static std::string viewText(const std::optional<ShownView>& view)
    {
        QStringList texts;
        if (view) {
            for (const ShownViewLine& line : view->lines)
                texts.append(line.text);
        }
        return texts.join(u'\n').toStdString();
    }

    // Made before the program starts, so that the desktop's opener it runs is this one.
    DesktopOpenerStandIn opener;
    DBusPeer bus;
    QString lastError;
};

} // namespace

TEST_F(QuorDBusPeersTest, ConnectionsChannelsSendAndNickReachTheServer)
{
    // A second channel, joined by a line of script text run over the bus.
    ASSERT_TRUE(irssi->join(QStringLiteral("#second")));
    ASSERT_TRUE(call({QStringLiteral("DoScript"), QStringLiteral("sas"), QStringLiteral("/join #second"), QStringLiteral("0")}).ok) << lastError.toStdString();
    ASSERT_TRUE(joinedIn(QStringLiteral("#second"), QStringLiteral("quor")));

    EXPECT_EQ(names(get({}, QStringLiteral("connections"))), QStringList{QStringLiteral("127.0.0.1")})
        << QJsonDocument(QJsonArray{get({}, QStringLiteral("connections"))}).toJson().toStdString();
    QStringList channels;
    ASSERT_TRUE(waitUntil([&] {
        channels = names(get({QStringLiteral("connections"), QStringLiteral("0")}, QStringLiteral("channels")));
        channels.sort();
        return channels.size() == 2;
    }, 15000)) << channels.join(u' ').toStdString();
    EXPECT_EQ(channels, whoisChannels(QStringLiteral("quor")));

    // -1 is the last element, the same as by name; one beyond the end names nothing.
    const QStringList last{QStringLiteral("connections"), QStringLiteral("-1"), QStringLiteral("channels"), QStringLiteral("-1")};
    const QString lastName = get(last, QStringLiteral("name")).toString();
    EXPECT_TRUE(channels.contains(lastName)) << lastName.toStdString() << lastError.toStdString();
    EXPECT_EQ(get({QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:") + lastName.toUpper()},
                  QStringLiteral("uniqueID")),
              get(last, QStringLiteral("uniqueID")));
    const Reply beyond = call(QStringList{QStringLiteral("Get"), QStringLiteral("ass")}
                              + path({QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("2")})
                              + QStringList{QStringLiteral("name")});
    EXPECT_FALSE(beyond.ok);
    EXPECT_TRUE(beyond.error.contains(QLatin1String("channels"))) << beyond.error.toStdString();
    EXPECT_EQ(call({QStringLiteral("Count"), QStringLiteral("ass"), QStringLiteral("2"), QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels")}).data.at(0).toInt(), 2);
    // Before and after: a step forward from the connection and back again is the connection;
    // stepping back from the last context (a channel, joined after it) meets the connection;
    // there is no connection after the only one.
    EXPECT_EQ(get({QStringLiteral("contexts"), QStringLiteral("before:after:connections:0")}, QStringLiteral("name")).toString(),
              QStringLiteral("127.0.0.1")) << lastError.toStdString();
    EXPECT_EQ(get({QStringLiteral("connections"), QStringLiteral("before:contexts:-1")}, QStringLiteral("name")).toString(),
              QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(call(QStringList{QStringLiteral("Get"), QStringLiteral("ass")}
                      + path({QStringLiteral("connections"), QStringLiteral("after:0")}) + QStringList{QStringLiteral("name")}).ok);

    // The users of #quor: irssi is one of them, with its address.
    const QStringList quorChannel{QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:#quor")};
    EXPECT_EQ(names(get(quorChannel, QStringLiteral("users"))).size(), 2);
    EXPECT_TRUE(get(quorChannel + QStringList{QStringLiteral("users"), QStringLiteral("name:irssi")}, QStringLiteral("nickuserhost"))
                    .toString().startsWith(QLatin1String("irssi!")));

    // A line sent to the channel reaches irssi; a raw line sent to the connection too.
    EXPECT_EQ(call(QStringList{QStringLiteral("Send"), QStringLiteral("sas"), QStringLiteral("hello over the bus")} + path(quorChannel)).data.at(0).toInt(), 1);
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("hello over the bus")); }, 15000));
    EXPECT_EQ(call({QStringLiteral("Send"), QStringLiteral("sas"), QStringLiteral("PRIVMSG #quor :raw over the bus"), QStringLiteral("2"),
                    QStringLiteral("connections"), QStringLiteral("0")}).data.at(0).toInt(), 1);
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("raw over the bus")); }, 15000));
    // An action goes to a channel, never to a connection.
    EXPECT_EQ(call({QStringLiteral("SendMe"), QStringLiteral("sas"), QStringLiteral("waves"), QStringLiteral("2"),
                    QStringLiteral("connections"), QStringLiteral("0")}).data.at(0).toInt(), 0);

    // The nick set over the bus is the NICK irssi sees.
    ASSERT_TRUE(call({QStringLiteral("Set"), QStringLiteral("assv"), QStringLiteral("2"), QStringLiteral("connections"), QStringLiteral("0"),
                      QStringLiteral("appleScriptNick"), QStringLiteral("s"), QStringLiteral("quornew")}).ok) << lastError.toStdString();
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quor is now known as quornew"))) << irssi->logs().toStdString();
    EXPECT_TRUE(waitUntil([&] { return get({QStringLiteral("currentConnection")}, QStringLiteral("appleScriptNick")).toString() == QLatin1String("quornew"); }, 15000));

    // The away state set over the bus is the one the server confirms.
    const QStringList connection{QStringLiteral("connections"), QStringLiteral("0")};
    ASSERT_TRUE(call(QStringList{QStringLiteral("Set"), QStringLiteral("assv")} + path(connection)
                     + QStringList{QStringLiteral("appleScriptAway"), QStringLiteral("b"), QStringLiteral("true")}).ok) << lastError.toStdString();
    EXPECT_TRUE(waitUntil([&] { return get(connection, QStringLiteral("appleScriptAway")).toBool(); }, 15000));
    // The window shows the nick set over the bus in the channel's user list, and the old one no more.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        return users && users->find(QStringLiteral("quornew")) && !users->find(QStringLiteral("quor"));
    }, 15000));
    quor.screenshot(QStringLiteral("dbus"));

    // An address opened over the bus connects and joins as one opened from the desktop; one
    // that would need quoting connects without joining.
    ASSERT_TRUE(call({QStringLiteral("OpenURL"), QStringLiteral("s"), QStringLiteral("irc://viabus@127.0.0.1:%1/quor").arg(server->port())}).ok)
        << lastError.toStdString();
    EXPECT_TRUE(joined(QStringLiteral("viabus")));
    EXPECT_EQ(call({QStringLiteral("Count"), QStringLiteral("ass"), QStringLiteral("0"), QStringLiteral("connections")}).data.at(0).toInt(), 2);
}

TEST_F(QuorDBusPeersTest, WithTheServerDownNothingSentIsTakenForSentOrForTheUsersOwnLine)
{
    const QString notOn = QStringLiteral("You are not on an IRC Server!");
    server->stop();
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("Disconnected from"))) << quor.describe().toStdString();

    // A line typed in the channel: the window says it was not sent, and Up brings it back.
    ASSERT_TRUE(quor.type(QStringLiteral("typed while the server is down")));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), notOn)) << quor.describe().toStdString();
    const auto inputLine = [&] {
        const std::optional<ShownWidget> line = quor.widget(QStringLiteral("QuorTextView"));
        return line ? line->text : QString();
    };
    EXPECT_TRUE(inputLine().isEmpty());
    EXPECT_TRUE(quor.keyUntil(QStringLiteral("Up"), [&] { return inputLine() == QLatin1String("typed while the server is down"); }))
        << inputLine().toStdString();

    // Over the bus, with the connection's window shown: to the channel and to the connection,
    // each answers 0, and that window shows the refusal of each as the program's line.
    const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
    ASSERT_TRUE(outline);
    const QRect console = outline->cellOf(QStringLiteral("127.0.0.1"));
    ASSERT_FALSE(console.isEmpty()) << quor.describe().toStdString();
    ASSERT_TRUE(quor.clickUntil(QPoint(console.left() + std::min(20, console.width() / 2), console.center().y()),
                                [&] { return quor.viewOf(QStringLiteral("127.0.0.1")).has_value(); }))
        << quor.describe().toStdString();
    const QStringList quorChannel{QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:#quor")};
    const Reply toChannel = call(QStringList{QStringLiteral("Send"), QStringLiteral("sas"), QStringLiteral("sent while down")} + path(quorChannel));
    ASSERT_TRUE(toChannel.ok) << lastError.toStdString();
    EXPECT_EQ(toChannel.data.at(0).toInt(), 0);
    const Reply toConnection = call({QStringLiteral("Send"), QStringLiteral("sas"), QStringLiteral("PRIVMSG #quor :raw while down"),
                                     QStringLiteral("2"), QStringLiteral("connections"), QStringLiteral("0")});
    ASSERT_TRUE(toConnection.ok) << lastError.toStdString();
    EXPECT_EQ(toConnection.data.at(0).toInt(), 0);
    std::optional<ShownView> view;
    QList<ShownViewLine> refusals;
    ASSERT_TRUE(waitUntil([&] {
        view = quor.viewOf(QStringLiteral("127.0.0.1"), notOn);
        refusals.clear();
        for (const ShownViewLine& line : view ? view->lines : QList<ShownViewLine>()) {
            if (line.text.contains(notOn))
                refusals.append(line);
        }
        return refusals.size() == 2;
    })) << viewText(view);
    // Marked as the program's other lines are ("Info"), never with the user's nick.
    for (const ShownViewLine& line : refusals)
        EXPECT_EQ(line.text, QStringLiteral("Info:") + notOn) << viewText(view);
    quor.screenshot(QStringLiteral("dbus-server-down"));
}

TEST_F(QuorDBusPeersTest, MatchExtractCryptAndGlobalsAnswerAsATable)
{
    const struct {
        const char* text;
        const char* pattern;
        int result;
    } matches[] = {{"abc", "a*", 1}, {"abc", "*", 1}, {"abc", "x*", 0}, {"", "*", 0}, {"Hello World", "hello*", 5}};
    for (const auto& m : matches) {
        const Reply reply = call({QStringLiteral("Match"), QStringLiteral("ss"), QString::fromUtf8(m.text), QString::fromUtf8(m.pattern)});
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.data.at(0).toInt(), m.result) << m.text << " " << m.pattern;
    }
    const struct {
        const char* method;
        const char* address;
        const char* result;
    } extracts[] = {
        {"ExtractNick", "nick!user@host.example", "nick"}, {"ExtractUser", "nick!user@host.example", "user"},
        {"ExtractHost", "nick!user@host.example", "host.example"}, {"ExtractNick", "plain", "plain"},
        {"ExtractHost", "", ""},
    };
    for (const auto& e : extracts) {
        const Reply reply = call({QString::fromUtf8(e.method), QStringLiteral("s"), QString::fromUtf8(e.address)});
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.data.at(0).toString(), QString::fromUtf8(e.result)) << e.method << " " << e.address;
    }

    // A variable set over the bus is the script language's global: a script line reads it.
    EXPECT_EQ(call({QStringLiteral("SetGlobal"), QStringLiteral("sv"), QStringLiteral("greeting"), QStringLiteral("s"), QStringLiteral("hi there")}).data.at(0).toString(),
              QStringLiteral("hi there"));
    EXPECT_EQ(call({QStringLiteral("GetGlobal"), QStringLiteral("s"), QStringLiteral("greeting")}).data.at(0).toString(), QStringLiteral("hi there"));
    for (const char* numeric : {"5", "0", "12abc"})
        EXPECT_EQ(call({QStringLiteral("SetGlobal"), QStringLiteral("sv"), QString::fromUtf8(numeric), QStringLiteral("s"), QStringLiteral("x")}).data.at(0).toString(),
                  QString()) << numeric;
    EXPECT_EQ(call({QStringLiteral("GetGlobal"), QStringLiteral("s"), QStringLiteral("5")}).data.at(0).toString(), QString());

    // Crypt: what is encrypted decrypts back; an unknown engine or a missing key is an error,
    // never the text handed back as if it were encrypted.
    const Reply sealed = call({QStringLiteral("Crypt"), QStringLiteral("sssb"), QStringLiteral("secret words"), QStringLiteral("cyMY"), QStringLiteral("k3y-k3y"), QStringLiteral("true")});
    ASSERT_TRUE(sealed.ok) << sealed.error.toStdString();
    const QString wire = sealed.data.at(0).toString();
    EXPECT_TRUE(wire.startsWith(QLatin1String("+OK "))) << wire.toStdString();
    const Reply opened = call({QStringLiteral("Crypt"), QStringLiteral("sssb"), wire, QStringLiteral("cyMY"), QStringLiteral("k3y-k3y"), QStringLiteral("false")});
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_EQ(opened.data.at(0).toString(), QStringLiteral("secret words"));
    for (const QStringList& refused : {QStringList{QStringLiteral("secret words"), QStringLiteral("cyXX"), QStringLiteral("k3y-k3y"), QStringLiteral("true")},
                                       QStringList{QStringLiteral("secret words"), QStringLiteral("cyA1"), QString(), QStringLiteral("true")},
                                       QStringList{QStringLiteral("not encrypted"), QStringLiteral("cyMY"), QStringLiteral("k3y-k3y"), QStringLiteral("false")}}) {
        const Reply reply = call(QStringList{QStringLiteral("Crypt"), QStringLiteral("sssb")} + refused);
        EXPECT_FALSE(reply.ok) << refused.join(u' ').toStdString() << " gave " << reply.data.at(0).toString().toStdString();
    }

    // GetURL escapes what may not stand in an address; an address of another scheme goes to the
    // desktop's opener.
    ASSERT_TRUE(opener.isValid());
    ASSERT_TRUE(call({QStringLiteral("GetURL"), QStringLiteral("s"), QStringLiteral("https://example.org/a b?q=\u00e9")}).ok) << lastError.toStdString();
    EXPECT_TRUE(waitUntil([&] { return opener.opened().contains(QStringLiteral("https://example.org/a%20b?q=%C3%A9")); }, 15000))
        << opener.opened().join(u' ').toStdString();

    // A window made over the bus is one of the windows and of the contexts; Echo shows a line
    // in it; closed, it is in neither list any more.
    const auto count = [&](const QString& key) {
        return call({QStringLiteral("Count"), QStringLiteral("ass"), QStringLiteral("0"), key}).data.at(0).toInt();
    };
    const int contexts = count(QStringLiteral("contexts"));
    EXPECT_EQ(count(QStringLiteral("orderedWindows")), 1);
    ASSERT_TRUE(call({QStringLiteral("Insert"), QStringLiteral("assvi"), QStringLiteral("0"), QStringLiteral("orderedWindows"),
                      QStringLiteral("s"), QStringLiteral("Notes"), QStringLiteral("-1")}).ok) << lastError.toStdString();
    EXPECT_TRUE(windowShown(QStringLiteral("Notes")));
    EXPECT_EQ(count(QStringLiteral("orderedWindows")), 2);
    EXPECT_EQ(count(QStringLiteral("contexts")), contexts + 1);
    EXPECT_EQ(call({QStringLiteral("Echo"), QStringLiteral("sasss"), QStringLiteral("a note from outside"), QStringLiteral("2"),
                    QStringLiteral("contexts"), QStringLiteral("name:Notes"), QStringLiteral("msgS"), QString()}).data.at(0).toInt(), 1)
        << lastError.toStdString();
    EXPECT_TRUE(shows(QStringLiteral("Notes"), QStringLiteral("a note from outside")));
    quor.screenshot(QStringLiteral("window"));
    ASSERT_TRUE(quor.closeUntil(QuorWindow::titled(QStringLiteral("Notes"))));
    EXPECT_TRUE(windowGone(QStringLiteral("^Notes$")));
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("contexts")) == contexts; }, 15000));

    // Echo shows a line in the channel's view.
    EXPECT_EQ(call({QStringLiteral("Echo"), QStringLiteral("sasss"), QStringLiteral("an echo from outside"), QStringLiteral("4"),
                    QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:#quor"),
                    QStringLiteral("msgN"), QStringLiteral("outsider")}).data.at(0).toInt(), 1);
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("an echo from outside")));
}

TEST_F(QuorDBusPeersTest, RangesOfEmptyListsGiveNothingAndTheProgramAnswersOn)
{
    // The strings of a Get that answered a list of names.
    const auto strings = [](const QJsonValue& list) {
        QStringList out;
        for (const QJsonValue& item : list.toArray())
            out << item.toObject().value(QStringLiteral("data")).toString();
        return out;
    };
    // No queries, no notify entries and no ignore entries: every range of them is empty.
    const QStringList connection{QStringLiteral("connections"), QStringLiteral("0")};
    for (const QStringList& object : {connection + QStringList{QStringLiteral("queries"), QStringLiteral("..")},
                                      QStringList{QStringLiteral("notifies"), QStringLiteral("..")},
                                      connection + QStringList{QStringLiteral("ignores"), QStringLiteral("..")},
                                      connection + QStringList{QStringLiteral("queries"), QStringLiteral("-1..0")},
                                      connection + QStringList{QStringLiteral("ignores"), QStringLiteral("3..")}}) {
        const Reply reply = call(QStringList{QStringLiteral("Get"), QStringLiteral("ass")} + path(object) + QStringList{QStringLiteral("name")});
        ASSERT_TRUE(reply.ok) << object.join(u' ').toStdString() << ": " << reply.error.toStdString();
        EXPECT_EQ(reply.data.at(0).toObject().value(QStringLiteral("data")).toArray(), QJsonArray()) << object.join(u' ').toStdString();
    }
    // A position in them names nothing, and says so.
    const Reply none = call(QStringList{QStringLiteral("Get"), QStringLiteral("ass")}
                            + path(connection + QStringList{QStringLiteral("queries"), QStringLiteral("-1")}) + QStringList{QStringLiteral("name")});
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.error.contains(QLatin1String("queries"))) << none.error.toStdString();
    // One connection with one channel: every range is that one.
    for (const char* range : {"..", "0..0", "-1..5", "9..-9"}) {
        EXPECT_EQ(strings(get({QStringLiteral("connections"), QString::fromLatin1(range)}, QStringLiteral("name"))), QStringList{QStringLiteral("127.0.0.1")})
            << range << ": " << lastError.toStdString();
        EXPECT_EQ(strings(get(connection + QStringList{QStringLiteral("channels"), QString::fromLatin1(range)}, QStringLiteral("name"))),
                  QStringList{QStringLiteral("#quor")}) << range << ": " << lastError.toStdString();
    }
    // The program is still there and answers.
    EXPECT_TRUE(quor.isRunning());
    EXPECT_EQ(call({QStringLiteral("Count"), QStringLiteral("ass"), QStringLiteral("0"), QStringLiteral("connections")}).data.at(0).toInt(), 1)
        << lastError.toStdString();
}

TEST_F(QuorDBusPeersTest, AHugeEchoLeavesTheWindowAnsweringAndKeepsTheWholeLine)
{
    // 3 MB of words echoed in #quor over the bus, as a script that builds megabytes would (a
    // megabyte held the window for most of a minute, five for more than ten).
    QString text = QStringLiteral("huge-start ");
    text.reserve(3 << 20);
    for (int i = 0; text.size() < (3 << 20) - 16; ++i)
        text += QStringLiteral("w%1 ").arg(i % 1000);
    text += QStringLiteral("huge-end");
    QDBusConnection caller = QDBusConnection::connectToBus(bus.address(), QStringLiteral("huge-echo"));
    ASSERT_TRUE(caller.isConnected()) << caller.lastError().message().toStdString();
    QDBusMessage echo = QDBusMessage::createMethodCall(QStringLiteral("com.Korvane.Quor"), QStringLiteral("/com/Korvane/Quor"),
                                                       QStringLiteral("com.Korvane.Quor"), QStringLiteral("Echo"));
    echo << text
         << QStringList{QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"), QStringLiteral("name:#quor")}
         << QStringLiteral("msgN") << QStringLiteral("outsider");
    const QDBusMessage reply = caller.call(echo, QDBus::Block, 120000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toInt(), 1);

    // The window shows the line and answers: a generous wait, and still far below the minutes a
    // line of this size held the window before.
    std::optional<ShownView> view;
    ASSERT_TRUE(waitUntil([&] {
        view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("huge-start"));
        return view && view->find(QStringLiteral("huge-start"));
    }, 150000)) << "the window did not show the line or did not answer";
    // The view keeps the whole line, and so does the channel's log.
    const ShownViewLine* line = view->find(QStringLiteral("huge-start"));
    EXPECT_TRUE(line->text.endsWith(text)) << line->text.size() << " characters kept of " << text.size();
    EXPECT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), text); }, 60000));
    // And goes on: a line said after it is shown.
    irssi->type(QStringLiteral("/msg #quor after the huge one"));
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("after the huge one"), 60000));
    QDBusConnection::disconnectFromBus(QStringLiteral("huge-echo"));
}

// Echo with a sender of 10,000 and of 100,000 characters, longer than what the view lays out of
// one line: each line is shown with its whole sender before it, and the program goes on.
TEST_F(QuorDBusPeersTest, AnEchoFromAHugeSenderIsShownWithItsWholeNick)
{
    for (const int length : {10000, 100000}) {
        SCOPED_TRACE(testing::Message() << length << " characters");
        const QString from(length, QLatin1Char('s'));
        const QString text = QStringLiteral("echoed from a sender of %1").arg(length);
        const Reply reply = call({QStringLiteral("Echo"), QStringLiteral("sasss"), text, QStringLiteral("4"),
                                  QStringLiteral("connections"), QStringLiteral("0"), QStringLiteral("channels"),
                                  QStringLiteral("name:#quor"), QStringLiteral("msgN"), from});
        ASSERT_TRUE(reply.ok) << lastError.toStdString() << quor.output().toStdString();
        std::optional<ShownView> view;
        const ShownViewLine* line = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            view = quor.viewOf(QStringLiteral("#quor"), text);
            line = view ? view->find(text) : nullptr;
            return line != nullptr;
        }, 60000)) << "the line was not shown; " << (quor.isRunning() ? "the program runs" : "the program ended")
                   << quor.output().right(3000).toStdString();
        EXPECT_TRUE(line->text.startsWith(from)) << line->text.left(40).toStdString();
    }
    irssi->type(QStringLiteral("/msg #quor after the huge senders"));
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("after the huge senders"), 60000));
}
