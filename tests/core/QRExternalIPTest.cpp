// The public-address lookup against a small HTTP responder on a loopback port of its own: each
// base URL "/<n>" below it answers with reply number n.

#include "TestWait.h"
#include "QRExternalIP.h"
#include "QRNetUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// A Python server that takes the replies as a JSON list in its first argument. Port 0 lets the
// system pick a free port, which is printed as the first line; each request is then printed as a
// "GET" line. Both are flushed, since output to a pipe is otherwise held back.
// "/0/cgi-bin/myip.pl" splits into "", "0" and "cgi-bin/myip.pl" and gets reply 0; another path
// below the number gets a 404. The max-age header permits caching, so a client that used a cache
// would be caught by a missing request line.
const char* const Responder = R"PY(
import http.server, json, sys
replies = json.loads(sys.argv[1])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("GET " + self.path, flush=True)
        parts = self.path.split("/", 2)
        reply = replies[int(parts[1])] if len(parts) > 2 and parts[1].isdigit() else None
        if reply is None or parts[2] != "cgi-bin/myip.pl":
            reply = {"status": 404, "body": "not here"}
        body = reply["body"].encode()
        self.send_response(reply["status"])
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=3600")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

struct Reply {
    int status;
    QString body;
};


// Owns one responder process per test and resets the stored public address around it, since
// QRNetUtils keeps that address beyond a single fetch.
class QRExternalIPTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The responder's answers go straight to the loopback address, never through a proxy.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
        // A null string, not merely an empty one: the test without a service checks isNull() at
        // its end.
        QRNetUtils::setMyIP(QString());
    }

    void TearDown() override
    {
        // The script serves forever, so it has to be killed; waiting afterwards lets the process
        // end before the QProcess is destroyed.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        QRNetUtils::setMyIP(QString());
    }

    void startResponder(const QList<Reply>& replies)
    {
        // Debian's own interpreter first: wrappers found earlier on the path start slowly.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                        {QStringLiteral("/usr/bin")});
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            GTEST_SKIP() << "python3 is not installed to answer HTTP";
        QJsonArray list;
        for (const Reply& reply : replies)
            list.append(QJsonObject{{QStringLiteral("status"), reply.status},
                                    {QStringLiteral("body"), reply.body}});
        // The arguments reach the interpreter directly, without a shell, so the quotes in the
        // script and the JSON need no escaping.
        m_server.start(python, {QStringLiteral("-c"), QString::fromLatin1(Responder),
                                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        // The port line is printed once the server's socket is listening, so a fetch that starts
        // after it can connect.
        ASSERT_TRUE(waitUntil([this] { return m_server.canReadLine(); }));
        const QByteArray line = m_server.readLine().trimmed();
        ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.mid(5)));
    }

    // Runs one fetch to its end; the addresses handed to the delegate.
    QStringList fetch(const QString& baseURL, QObject* delegate = nullptr)
    {
        QStringList seen;
        QObject fallback;
        // A caller without a delegate of its own gets a local one that lives until the fetch has
        // ended.
        QObject* owner = delegate ? delegate : &fallback;
        QRExternalIP* fetcher = QRExternalIP::getExternalIPWithDelegate(
            baseURL, owner, [&seen](const QString& address) { seen.append(address); });
        // No fetcher comes back for a base URL that cannot be used; the list is then returned
        // empty.
        if (fetcher) {
            EXPECT_EQ(QRExternalIP::fetchInProgress(), fetcher);
            // The fetcher deletes itself, so only a guarded pointer can tell afterwards whether it
            // is gone.
            QPointer<QRExternalIP> watch(fetcher);
            bool ended = false;
            QObject::connect(fetcher, &QRExternalIP::finished, [&ended] { ended = true; });
            EXPECT_TRUE(waitUntil([&ended] { return ended; }));
            // Deferred deletions are not carried out by merely processing events at the same loop
            // level, so they are delivered explicitly before the pointer is checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(watch.isNull()) << "the fetcher lets itself go";
            EXPECT_EQ(QRExternalIP::fetchInProgress(), nullptr);
        }
        return seen;
    }

    // Returns the request lines printed since the last call and consumes them. Events are
    // processed first so that QProcess can pick up what the pipe holds.
    QStringList requests()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QStringList lines;
        while (m_server.canReadLine())
            lines.append(QString::fromUtf8(m_server.readLine().trimmed()));
        return lines;
    }

    QProcess m_server;
    QString m_base;
};

TEST_F(QRExternalIPTest, RoutableAnswerIsStoredAndHandedToTheDelegate)
{
    startResponder({{200, QStringLiteral("Your IP is: 8.8.8.8")},
                    {200, QStringLiteral("Your IP is: 9.9.9.9\n")}});
    EXPECT_EQ(fetch(m_base + QStringLiteral("/0")), QStringList{QStringLiteral("8.8.8.8")});
    EXPECT_EQ(QRNetUtils::myIP(), QStringLiteral("8.8.8.8"));
    EXPECT_EQ(requests(), QStringList{QStringLiteral("GET /0/cgi-bin/myip.pl")});

    // A page that ends its line still names the address; the later answer replaces the earlier.
    EXPECT_EQ(fetch(m_base + QStringLiteral("/1/")), QStringList{QStringLiteral("9.9.9.9")});
    EXPECT_EQ(QRNetUtils::myIP(), QStringLiteral("9.9.9.9"));

    // The same page again is fetched again, not taken from a cache.
    EXPECT_EQ(fetch(m_base + QStringLiteral("/1")), QStringList{QStringLiteral("9.9.9.9")});
    // Two fetches have run since requests() was last called, hence two lines. The base with a
    // trailing slash and the one without lead to the same path, with no doubled slash.
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /1/cgi-bin/myip.pl"),
                                       QStringLiteral("GET /1/cgi-bin/myip.pl")}));
}

TEST_F(QRExternalIPTest, AnswersThatAreNotARoutableAddressChangeNothing)
{
    // Private ranges, an empty or missing part, a host name, text behind the address, an
    // incomplete address, an error status and an answer padded with 5000 blanks. The position in
    // this list is the number in the URL.
    const QList<Reply> refused = {
        {200, QStringLiteral("Your IP is: 10.0.0.5")},
        {200, QStringLiteral("Your IP is: 192.168.1.20")},
        {200, QStringLiteral("Your IP is: ")},
        {200, QStringLiteral("8.8.8.8")},
        {200, QStringLiteral("Your IP is: irc.example.org")},
        {200, QStringLiteral("Your IP is: 8.8.8.8\r\nPRIVMSG #x :hi")},
        {200, QStringLiteral("Your IP is: 8.8.8.8 and more")},
        {200, QStringLiteral("Your IP is: 8.8.8")},
        {404, QStringLiteral("Your IP is: 8.8.8.8")},
        {200, QStringLiteral("Your IP is: 8.8.8.8") + QString(5000, u' ')},
    };
    startResponder(refused);
    // A known address stored beforehand exposes a refused answer that overwrites it as well as one
    // that clears it.
    QRNetUtils::setMyIP(QStringLiteral("1.1.1.1"));
    for (int i = 0; i < refused.size(); ++i) {
        EXPECT_TRUE(fetch(m_base + u'/' + QString::number(i)).isEmpty()) << refused[i].body.left(40).toStdString();
        EXPECT_EQ(QRNetUtils::myIP(), QStringLiteral("1.1.1.1"));
    }
    // One request for each answer shows that the refusals came from the replies, not from fetches
    // that were never made.
    EXPECT_EQ(requests().size(), refused.size());
}

TEST_F(QRExternalIPTest, WithoutAServiceNoRequestIsMade)
{
    // The responder runs although it should stay idle: a request sent to it by mistake would
    // appear in requests().
    startResponder({{200, QStringLiteral("Your IP is: 8.8.8.8")}});
    // In turn: null, blank, without a scheme, with a scheme other than HTTP, and without a host.
    for (const QString& base : {QString(), QStringLiteral("   "), QStringLiteral("127.0.0.1"),
                                QStringLiteral("ftp://127.0.0.1/0"), QStringLiteral("http://")}) {
        EXPECT_EQ(QRExternalIP::getExternalIPWithDelegate(base, nullptr,
                                                           [](const QString&) { FAIL(); }),
                  nullptr)
            << base.toStdString();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(QRNetUtils::myIP().isNull());
}

TEST_F(QRExternalIPTest, ADelegateThatIsGoneIsNotCalled)
{
    startResponder({{200, QStringLiteral("Your IP is: 8.8.8.8")}});
    auto delegate = std::make_unique<QObject>();
    QStringList seen;
    QPointer<QRExternalIP> fetcher = QRExternalIP::getExternalIPWithDelegate(
        m_base + QStringLiteral("/0"), delegate.get(),
        [&seen](const QString& address) { seen.append(address); });
    ASSERT_FALSE(fetcher.isNull());
    // No events have been processed since the fetch began, so the delegate is gone before the
    // reply can be handled.
    delegate.reset();
    // The condition delivers deferred deletions itself, as the fetcher's disappearance is what
    // ends the wait.
    ASSERT_TRUE(waitUntil([&fetcher] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return fetcher.isNull();
    }));
    EXPECT_TRUE(seen.isEmpty());
    // The address is still the machine's public address.
    EXPECT_EQ(QRNetUtils::myIP(), QStringLiteral("8.8.8.8"));
}

} // namespace
