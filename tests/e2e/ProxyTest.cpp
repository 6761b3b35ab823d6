// Proxy logins: through real proxies (tinyproxy for HTTP CONNECT, dante for SOCKS 4 and SOCKS 5)
// to a real IRC server, and byte for byte against a scripted proxy for the requests on the wire,
// SOCKS 4a (which dante does not serve), replies split over reads and hostile replies.
#include "ClosedPort.h"
#include "FakeAppServices.h"
#include "Peers.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "TransportHarness.h"

#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Builds the settings map for a proxy on loopback. User and password go in only when they are
// given, so a test that leaves them out gives the socket a map without those keys.
QVariantMap proxySettings(int protocol, quint16 port, const QString& user = {}, const QString& password = {})
{
    QVariantMap settings{{QStringLiteral("ProxyHostname"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("ProxyPort"), QString::number(port)}, // a string is accepted as well
                         {QStringLiteral("ProxyProtocol"), protocol}};
    // Tests for null, not for empty: an empty but non-null string still puts its key into the map,
    // which is a different input for the socket than a missing key.
    if (!user.isNull())
        settings.insert(QStringLiteral("ProxyUserid"), user);
    if (!password.isNull())
        settings.insert(QStringLiteral("ProxyPassword"), password);
    return settings;
}

class ProxyTest : public testing::Test {
protected:
    // The pace is a shared preference, so it is set before the test creates its socket. With 0 the
    // send queue adds no delay to the login lines.
    void SetUp() override { QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f); }

    // Connects through the proxy to host:port and waits until the delegate hears the outcome.
    static void connectThrough(TransportThread& thread, const QVariantMap& settings, const QString& host, quint16 port)
    {
        // Written by the lambda through a reference and read right after run(), so this relies on
        // run() finishing the lambda before it returns.
        bool started = false;
        thread.run([&](QRCFSocket* socket) {
            socket->setProxySettings(settings);
            started = socket->connectToHost(host, port);
        });
        // A true result means only that the attempt began; grant or refusal arrives later as a
        // delegate event, which the tests wait for. A failed assertion here leaves this helper
        // alone, and the calling test goes on.
        ASSERT_TRUE(started);
    }
};

// ---- Real proxies ----------------------------------------------------------------------------

struct RealProxyRun {
    std::unique_ptr<RunningPeer> ircServer;
    std::unique_ptr<RunningPeer> proxy;
};

// Shared check for a granted tunnel: the login must run through to the end of the server's
// greeting, and the proxy messages must match the given list exactly, so an extra or missing
// message fails as well. The delegate must have been set up with registerWhenConnected, or nothing
// would log in.
void expectRegistered(RecordingDelegate& delegate, const QStringList& expectedMessages)
{
    // Numeric 376 ends the message of the day and comes after the 001 welcome. Once it is here,
    // the checks below can look at what was recorded without waiting again.
    ASSERT_TRUE(waitUntil([&] { return delegate.hasLineStartingWith(":irc.quor.test 376 "); }))
        << delegate.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(delegate.hasLineStartingWith(":irc.quor.test 001 "));
    EXPECT_EQ(delegate.messages(), expectedMessages);
    // The connection counts as established only once the tunnel is open.
    const QStringList events = delegate.events();
    // indexOf gives -1 when the event is missing, so the index is checked before it is used in a
    // comparison.
    const qsizetype connected = events.indexOf(QStringLiteral("connected"));
    ASSERT_GE(connected, 0);
    EXPECT_LT(events.lastIndexOf(QRegularExpression(QStringLiteral("^message"))), connected);
}

// The IRC server has to start first, because tinyproxy is started with its port as the one CONNECT
// may reach. The second recorded event must name the proxy's port, which shows that the socket
// went to the proxy and not straight to the server.
TEST_F(ProxyTest, HttpConnectThroughTinyproxyReachesNgircd)
{
    QString why;
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    auto proxy = Peers::startTinyproxy(irc->port(), &why);
    REQUIRE_PEER(proxy, why);

    // Declared before the thread, so it is destroyed after it: the thread holds a pointer to the
    // delegate and must not outlive it. The other tests keep the same order.
    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("viahttp"));
    TransportThread thread(&delegate);
    connectThrough(thread, proxySettings(QRCFSocket::ProxyHTTP, proxy->port()), QStringLiteral("127.0.0.1"), irc->port());
    expectRegistered(delegate, {QStringLiteral("Using HTTP Protocol...")});
    EXPECT_EQ(delegate.events()[1], QStringLiteral("willConnectTo 127.0.0.1:%1").arg(proxy->port()));
    EXPECT_TRUE(delegate.hasEvent(QStringLiteral("message type 14 from '' sender self")));
}

// Asks for a port other than the IRC server's, which the proxy answers with 403. The test then
// checks everything a refusal must cause: the abort event, the status line as a message, the alert
// and the removed spinner, with no connected event and no IRC lines.
TEST_F(ProxyTest, HttpRefusalShowsTheProxyStatusLine)
{
    QString why;
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    auto proxy = Peers::startTinyproxy(irc->port(), &why);
    REQUIRE_PEER(proxy, why);

    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    // The fake services are one shared instance whose count may already include beeps from earlier
    // tests, so only the difference is compared.
    const int beepsBefore = FakeAppServices::instance().beeps();
    // tinyproxy allows CONNECT to the IRC port only.
    connectThrough(thread, proxySettings(QRCFSocket::ProxyHTTP, proxy->port()), QStringLiteral("127.0.0.1"),
                   Peers::freePort());
    // The number after "aborted" is the protocol from the settings, here 0 for HTTP.
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("aborted 0")); }));
    // The status line is cut at the line feed only, so the carriage return before it stays in the
    // expected text.
    EXPECT_EQ(delegate.messages(), (QStringList{QStringLiteral("Using HTTP Protocol..."),
                                                QStringLiteral("Proxy: HTTP/1.0 403 Access violation\r")}));
    EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
    EXPECT_TRUE(delegate.lines().isEmpty()); // the error page is not taken for IRC lines
    // The refusal sounds the alert and clears the connection's spinner.
    EXPECT_EQ(FakeAppServices::instance().beeps(), beepsBefore + 1);
    EXPECT_TRUE(FakeAppServices::instance().spinnersRemoved().contains(delegate.stringContextID()));
}

// The three messages follow the stages of the handshake: the protocol is announced, the proxy
// picks method 0 because no user was given, and then it accepts the target.
TEST_F(ProxyTest, Socks5WithoutAuthenticationThroughDante)
{
    QString why;
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    auto proxy = Peers::startDante(Peers::SocksAuth::None, &why);
    REQUIRE_PEER(proxy, why);

    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("viasocks5"));
    TransportThread thread(&delegate);
    connectThrough(thread, proxySettings(QRCFSocket::ProxySOCKS5, proxy->port()), QStringLiteral("localhost"), irc->port());
    expectRegistered(delegate, {QStringLiteral("Using SOCKSv5 protocol..."),
                                QStringLiteral("Proxy: using authorization method 0 (no auth)"),
                                QStringLiteral("Proxy: target data OK, request granted")});
}

// SOCKS 4 has no choice of method, so a single reply decides and only two messages appear. Its
// request carries an IPv4 address and no name, so "localhost" has to be resolved on the client's
// side before the request is sent.
TEST_F(ProxyTest, Socks4ThroughDante)
{
    QString why;
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    auto proxy = Peers::startDante(Peers::SocksAuth::None, &why);
    REQUIRE_PEER(proxy, why);

    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("viasocks4"));
    TransportThread thread(&delegate);
    connectThrough(thread, proxySettings(QRCFSocket::ProxySOCKS4, proxy->port(), QStringLiteral("quor")),
                   QStringLiteral("localhost"), irc->port());
    expectRegistered(delegate, {QStringLiteral("Using SOCKSv4 protocol..."), QStringLiteral("Proxy: access granted")});
}

// Checks that the reply code selects the text. SOCKS 5 tells a rule's refusal (02) from a refused
// connection (05), while SOCKS 4 reports the same closed port just as a failed request.
TEST_F(ProxyTest, DanteRefusalsMapToTheirTexts)
{
    QString why;
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const quint16 closedPort = closed.port();
    // Connections to the IRC server are blocked by rule; the closed port refuses by itself.
    auto proxy = Peers::startDante(Peers::SocksAuth::None, &why,
                                   QStringLiteral("socks block { from: 0.0.0.0/0 to: 127.0.0.1/32 port = %1 }")
                                       .arg(irc->port()));
    REQUIRE_PEER(proxy, why);

    // One refusal: the protocol to speak, the target port, and the message that must come last.
    struct Case {
        int protocol;
        quint16 port;
        QString failure;
    };
    const Case cases[] = {
        {QRCFSocket::ProxySOCKS5, irc->port(), QStringLiteral("Proxy: Reply 02 connection not allowed")},
        {QRCFSocket::ProxySOCKS5, closedPort, QStringLiteral("Proxy: Reply 05 connection refused")},
        {QRCFSocket::ProxySOCKS4, closedPort, QStringLiteral("Proxy: request failed")},
    };
    // All cases share one proxy, but each has its own delegate and thread, so the abort event and
    // the last message can't come from the case before.
    for (const Case& c : cases) {
        RecordingDelegate delegate;
        TransportThread thread(&delegate);
        connectThrough(thread, proxySettings(c.protocol, proxy->port()), QStringLiteral("127.0.0.1"), c.port);
        ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("aborted %1").arg(c.protocol)); }))
            << c.failure.toStdString() << "\n" << proxy->log().toStdString();
        // Only the last message is compared, because the ones before it, such as the protocol
        // line, differ between SOCKS 4 and SOCKS 5.
        EXPECT_EQ(delegate.messages().last(), c.failure);
        EXPECT_FALSE(delegate.hasEvent(QStringLiteral("connected")));
    }
}

// Logs in twice through the same proxy, first with the right password and then with a wrong one,
// so the refusal can be put down to the password and not to the proxy's setup.
TEST_F(ProxyTest, Socks5UserAndPasswordThroughDante)
{
    QString why;
    const QString user = QStringLiteral("quorsocks");
    const QString password = QStringLiteral("s3cret-pass");
    // Checked before any peer is started, so a run without root skips at once and leaves no server
    // behind.
    if (::geteuid() != 0)
        GTEST_SKIP() << "dante's own account files are mounted for it alone, which needs root";
    auto irc = Peers::startNgircd({}, &why);
    REQUIRE_PEER(irc, why);
    auto proxy = Peers::startDante(Peers::SocksAuth::Username, &why, QString(), {user, password});
    REQUIRE_PEER(proxy, why);

    RecordingDelegate delegate;
    registerWhenConnected(delegate, QStringLiteral("viaauth"));
    TransportThread thread(&delegate);
    connectThrough(thread, proxySettings(QRCFSocket::ProxySOCKS5, proxy->port(), user, password),
                   QStringLiteral("127.0.0.1"), irc->port());
    // One message more than without authentication: after method 2 is chosen, the user and
    // password are sent and answered in an exchange of their own before the target is requested.
    expectRegistered(delegate, {QStringLiteral("Using SOCKSv5 protocol..."),
                                QStringLiteral("Proxy: using authorization method 2 (user/pass)"),
                                QStringLiteral("Proxy: authorization OK access granted"),
                                QStringLiteral("Proxy: target data OK, request granted")});

    // A fresh delegate keeps the messages of the successful login out of this check; the first
    // connection stays open meanwhile.
    RecordingDelegate refused;
    TransportThread second(&refused);
    connectThrough(second, proxySettings(QRCFSocket::ProxySOCKS5, proxy->port(), user, QStringLiteral("wrong")),
                   QStringLiteral("127.0.0.1"), irc->port());
    ASSERT_TRUE(waitUntil([&] { return refused.hasEvent(QStringLiteral("aborted 3")); }));
    EXPECT_EQ(refused.messages().last(), QStringLiteral("Proxy: authorization failed"));
    // The proxy's account exists for the proxy alone: the machine running the tests never has it.
    EXPECT_EQ(::getpwnam(user.toLocal8Bit().constData()), nullptr);
}

// ---- Scripted proxy ----------------------------------------------------------------------------

// One request the proxy expects and the chunks it answers with; each chunk leaves in a write of
// its own, a little apart, so that the client reads it separately.
struct Exchange {
    // The exact bytes expected. runScript uses only their length to decide when to answer; the
    // content is compared afterwards in RequestsAndOutcome. A wrong request of the right length
    // therefore still gets its reply and shows up as a difference in the hex dump.
    QByteArray request;
    QList<QByteArray> replyChunks;
    // Closes the client's connection 40 ms after the last chunk was due, so the chunks go out
    // first.
    bool closeAfterReply = false;
};

// One row of the table below: what the client is told, what the proxy expects and answers, and
// what the delegate must have heard at the end.
struct ScriptCase {
    const char* name;
    QVariantMap settings; // "ProxyHostname" and "ProxyPort" are added by the test
    QString host;
    quint16 port;
    // Exchanges in the order they must happen. An empty list means that the client must not send a
    // single byte.
    QList<Exchange> script;
    QStringList messages;
    // Selects the event to wait for, "connected" or "aborted" with the protocol number, and
    // whether the tunnel is tried out afterwards.
    bool granted;
    QList<QByteArray> lines; // IRC lines the delegate gets after the login
};

// Installs a handler that plays the script by counting bytes. Each exchange is due once the total
// received reaches the sum of the request lengths so far. For a SOCKS 5 login without a user that
// is 3 bytes for the greeting, then 3 + 10 = 13 for the connect request. Data after the last
// exchange gets no answer.
void runScript(ScriptedServer& proxy, const QList<Exchange>& script)
{
    // Position and byte count are kept on the heap and shared with the handler, which is still
    // called long after this function has returned.
    auto step = std::make_shared<int>(0);
    auto expected = std::make_shared<qsizetype>(0);
    proxy.onData = [script, step, expected](ScriptedServer& server, const QByteArray&) {
        // A loop, because one read may complete more than one request; a request that is still
        // incomplete stays until more data arrives. The length of the script is tested first, so
        // the index never runs past its end.
        while (*step < script.size() && server.received().size() >= *expected + script[*step].request.size()) {
            const Exchange& exchange = script[*step];
            *expected += exchange.request.size();
            ++*step;
            int delay = 0;
            // Nothing is sent from within the handler itself. Three chunks leave after 0, 40 and
            // 80 ms, and a close would follow at 120. Each chunk is captured by value because its
            // timer fires later, and the server as context object cancels the timers if it is
            // destroyed first.
            for (const QByteArray& chunk : exchange.replyChunks) {
                QTimer::singleShot(delay, &server, [&server, chunk] { server.send(chunk); });
                delay += 40;
            }
            if (exchange.closeAfterReply)
                QTimer::singleShot(delay, &server, [&server] { server.closeClient(); });
        }
    };
}

// googletest finds this through the namespace of ScriptCase and prints the row's name when a case
// fails, instead of a dump of the object's bytes.
void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

// Does not derive from ProxyTest, so the queue's pace is set in the test body.
class ScriptedProxyCases : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedProxyCases, RequestsAndOutcome)
{
    QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
    const ScriptCase& c = GetParam();
    ScriptedServer proxy;
    // Installed before the client connects, so that its first bytes already find the handler.
    runScript(proxy, c.script);
    QVariantMap settings = c.settings;
    settings.insert(QStringLiteral("ProxyHostname"), QStringLiteral("127.0.0.1"));
    // Known only now that the server is listening, which is why the table's settings lack it. It
    // goes in as a number here, while proxySettings passes a string, so both forms are covered.
    settings.insert(QStringLiteral("ProxyPort"), proxy.port());
    const int protocol = settings.value(QStringLiteral("ProxyProtocol")).toInt();

    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    // The assertion inside the lambda leaves only the lambda; a failed start would then also show
    // as a missing outcome below.
    thread.run([&](QRCFSocket* socket) {
        socket->setProxySettings(settings);
        ASSERT_TRUE(socket->connectToHost(c.host, c.port));
    });
    const QString outcome = c.granted ? QStringLiteral("connected") : QStringLiteral("aborted %1").arg(protocol);
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(outcome); }, 30000))
        << delegate.events().join(QLatin1Char('\n')).toStdString() << "\n"
        << delegate.messages().join(QLatin1Char('\n')).toStdString();
    // After a grant the IRC lines may arrive later than the connected event, so they are waited
    // for. After a refusal the condition is never true and the wait just lets time pass: late data
    // would otherwise slip past the exact comparisons below.
    if (c.granted)
        ASSERT_TRUE(waitUntil([&] { return delegate.lines().size() >= c.lines.size(); }));
    else
        waitUntil([] { return false; }, 150); // nothing more may come

    QByteArray requests;
    for (const Exchange& exchange : c.script)
        requests += exchange.request;
    // Compares everything the proxy received with all requests joined, so surplus bytes fail too.
    // It has to come before the NICK line is sent, which adds to the same buffer. Hex keeps zero
    // bytes readable in a failure.
    EXPECT_EQ(proxy.received().toHex(' '), requests.toHex(' '));
    EXPECT_EQ(delegate.messages(), c.messages);
    EXPECT_EQ(delegate.lines(), c.lines);
    EXPECT_EQ(delegate.hasEvent(QStringLiteral("connected")), c.granted);
    if (c.granted) {
        // The tunnel carries the client's lines on to the server.
        ASSERT_TRUE(thread.sendLine(QStringLiteral("NICK through")));
        // Only the end is compared, since the buffer still begins with the handshake. The line
        // must arrive with CR LF added and without any proxy framing around it.
        ASSERT_TRUE(waitUntil([&] { return proxy.received().endsWith("NICK through\r\n"); }));
    }
}

// Like proxySettings but without host and port, which RequestsAndOutcome fills in once its server
// is listening.
QVariantMap settingsFor(int protocol, const QString& user = {}, const QString& password = {})
{
    QVariantMap settings{{QStringLiteral("ProxyProtocol"), protocol}};
    if (!user.isNull())
        settings.insert(QStringLiteral("ProxyUserid"), user);
    if (!password.isNull())
        settings.insert(QStringLiteral("ProxyPassword"), password);
    return settings;
}

// Takes ints so that values above 127, such as 255, can be written plainly; each becomes one byte.
// Zero bytes are kept, whereas a plain C string would end at the first of them.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

const QString socks4 = QStringLiteral("Using SOCKSv4 protocol...");
const QString socks4a = QStringLiteral("Using SOCKSv4a protocol...");
const QString socks5 = QStringLiteral("Using SOCKSv5 protocol...");
const QString method0 = QStringLiteral("Proxy: using authorization method 0 (no auth)");
const QString method2 = QStringLiteral("Proxy: using authorization method 2 (user/pass)");
const QString granted5 = QStringLiteral("Proxy: target data OK, request granted");
const QString unrecognized = QStringLiteral("Proxy: unrecognized proxy reply");
// A full SOCKS 4 reply is 8 bytes: a zero, the code (90 is granted), then port and address. Tests
// cut it short or split it to see whether the client waits for all of them.
const QByteArray socks4Granted = bytes({0, 90, 0, 0, 0, 0, 0, 0});
// Version 5, command connect, a reserved zero, address type 1 for IPv4, the address, and the port
// with its high byte first: 0x1A0B is 6667.
const QByteArray socks5ConnectLocal6667 = bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1A, 0x0B});
// The granting reply, 10 bytes long for an IPv4 address; the port at its end, 0x3039, is 12345.
// IRC data may follow directly after it.
const QByteArray socks5Bound = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});
// Longer than the 255 bytes that the one-byte length field of a SOCKS 5 login can describe.
const QByteArray longUser(300, 'u');

INSTANTIATE_TEST_SUITE_P(Table, ScriptedProxyCases, testing::Values(
    ScriptCase{"Socks4RequestBytesAndReplyInPieces", settingsFor(1, QStringLiteral("bob")),
               QStringLiteral("127.0.0.1"), 6667,
               {{bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 'b', 'o', 'b', 0}),
                 {socks4Granted.left(3), socks4Granted.mid(3), ":srv NOTICE * :hi\r\n"}}},
               {socks4, QStringLiteral("Proxy: access granted")}, true, {":srv NOTICE * :hi"}},
    ScriptCase{"Socks4aSendsTheNameAndKeepsLinesAfterTheReply",
               settingsFor(2, QStringLiteral("u"), QStringLiteral("p")), QStringLiteral("irc.example.test"), 6667,
               {{bytes({4, 1, 0x1A, 0x0B, 0, 0, 0, 0x20, 'u', ' ', 'p', 0}) + "irc.example.test" + bytes({0}),
                 {socks4Granted + ":srv NOTICE * :*** Looking up your hostname\r\n:srv NOTICE * :two\r\n"}}},
               {socks4a, QStringLiteral("Proxy: access granted")}, true,
               {":srv NOTICE * :*** Looking up your hostname", ":srv NOTICE * :two"}},
    ScriptCase{"Socks4CodeOutsideTheTableFailsInsteadOfWaiting", settingsFor(1), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 0}), {bytes({0, 0x20, 0, 0, 0, 0, 0, 0})}}},
               {socks4, unrecognized}, false, {}},
    ScriptCase{"Socks4IdentFailure", settingsFor(1), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 0}), {bytes({0, 92, 0, 0, 0, 0, 0, 0})}}},
               {socks4, QStringLiteral("Proxy: ident failed")}, false, {}},
    ScriptCase{"Socks5UserWithEmptyPasswordOffersNoAuthOnly",
               settingsFor(3, QStringLiteral("bob"), QString(QLatin1String(""))), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({5, 1, 0}), {bytes({5, 0})}},
                {socks5ConnectLocal6667, {socks5Bound.left(2), socks5Bound.mid(2, 5), socks5Bound.mid(7) + "PING :x\r\n"}}},
               {socks5, method0, granted5}, true, {"PING :x"}},
    ScriptCase{"Socks5LongUserIsCutTo255BytesAndDomainReplyIsRead",
               settingsFor(3, QString::fromLatin1(longUser), QStringLiteral("pw")), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({5, 2, 0, 2}), {bytes({5, 2})}},
                {bytes({1, 255}) + longUser.left(255) + bytes({2}) + "pw", {bytes({1, 0})}},
                {socks5ConnectLocal6667, {bytes({5, 0, 0, 3, 9}) + "localhost" + bytes({0x30, 0x39}) + "PING :y\r\n"}}},
               {socks5, method2, QStringLiteral("Proxy: authorization OK access granted"), granted5}, true, {"PING :y"}},
    ScriptCase{"Socks5ReplyCodeNamesTheFailure", settingsFor(3), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({5, 1, 0}), {bytes({5, 0})}}, {socks5ConnectLocal6667, {bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0})}}},
               {socks5, method0, QStringLiteral("Proxy: Reply 04 host unreachable")}, false, {}},
    ScriptCase{"Socks5NoAcceptableMethod", settingsFor(3), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({5, 1, 0}), {bytes({5, 255})}}},
               {socks5, QStringLiteral("Proxy: no acceptable authorization method")}, false, {}},
    ScriptCase{"Socks5TargetThatDoesNotResolveFailsLocally", settingsFor(3), QStringLiteral("nonexistent.invalid"), 6667,
               {{bytes({5, 1, 0}), {bytes({5, 0})}}},
               {socks5, method0, QStringLiteral("Proxy: could not resolve nonexistent.invalid")}, false, {}},
    ScriptCase{"ProxyClosingMidReplyFails", settingsFor(3), QStringLiteral("127.0.0.1"), 6667,
               {{bytes({5, 1, 0}), {bytes({5})}, true}},
               {socks5, unrecognized}, false, {}},
    ScriptCase{"HttpGrantKeepsLinesAfterTheHeaders", settingsFor(0), QStringLiteral("irc.example.test"), 6697,
               {{"CONNECT irc.example.test:6697 HTTP/1.0\n\n",
                 {"HTTP/1.1 200 Connection established\r\n", "Proxy-agent: test\r\n\r\n:srv 020 * :wait\r\n"}}},
               {QStringLiteral("Using HTTP Protocol...")}, true, {":srv 020 * :wait"}},
    ScriptCase{"HttpRefusalShowsTheStatusLineWithItsCr", settingsFor(0), QStringLiteral("irc.example.test"), 6667,
               {{"CONNECT irc.example.test:6667 HTTP/1.0\n\n", {"HTTP/1.0 403 Forbidden\r\n\r\n<html>no</html>"}}},
               {QStringLiteral("Using HTTP Protocol..."), QStringLiteral("Proxy: HTTP/1.0 403 Forbidden\r")}, false, {}},
    ScriptCase{"HttpGarbageFailsInsteadOfWaiting", settingsFor(0), QStringLiteral("irc.example.test"), 6667,
               {{"CONNECT irc.example.test:6667 HTTP/1.0\n\n", {"SSH-2.0-OpenSSH_9.2\r\n"}}},
               {QStringLiteral("Using HTTP Protocol..."), unrecognized}, false, {}},
    ScriptCase{"UnknownProtocolFailsAtOnce", settingsFor(7), QStringLiteral("127.0.0.1"), 6667, {},
               {QStringLiteral("Proxy: unknown proxy protocol 7")}, false, {}}
), [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Sends 3 of the 8 reply bytes and then closes. The abort must be reported before the teardown
// events, so that the user learns the reason first.
TEST_F(ProxyTest, ProxyThatClosesMidReplyIsReportedThenTornDown)
{
    ScriptedServer proxy;
    runScript(proxy, {{bytes({4, 1, 0x1A, 0x0B, 127, 0, 0, 1, 0}), {bytes({0, 90, 0})}, true}});
    RecordingDelegate delegate;
    TransportThread thread(&delegate);
    connectThrough(thread, proxySettings(QRCFSocket::ProxySOCKS4, proxy.port()), QStringLiteral("127.0.0.1"), 6667);
    // Waits for the end of the teardown, so that the events compared below have all been recorded.
    ASSERT_TRUE(waitUntil([&] { return delegate.hasEvent(QStringLiteral("didDisconnect")); }));
    const QStringList events = delegate.events();
    const qsizetype aborted = events.indexOf(QStringLiteral("aborted 1"));
    // Also protects the next comparison: with an index of at least 0, a missing "willDisconnect
    // nil", found at -1, makes it fail.
    ASSERT_GE(aborted, 0);
    EXPECT_LT(aborted, events.indexOf(QStringLiteral("willDisconnect nil")));
    EXPECT_EQ(delegate.messages().last(), unrecognized);
}

} // namespace
