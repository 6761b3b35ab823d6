#include "CommandWireFixture.h"

#include "QRUserParser.h"
#include "TestWait.h"

#include <algorithm>

namespace {

bool sentQuit(const QList<QByteArray>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) { return line.startsWith("QUIT"); });
}

} // namespace

void CommandWireFixture::SetUp()
{
    SessionFixture::SetUp();
    // A QUIT a test sends is only recorded: the link stays open.
    server.answerRegistration(ScriptedServer::Welcome, ScriptedServer::OnQuit::KeepLink);
    session = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(session, nullptr) << "the server received: " << server.receivedLines().join('|').toStdString()
                                << "; sessions started: " << recorder.establishingCount();
    sync();
}

void CommandWireFixture::TearDown()
{
    server.answerRegistration();
    // A QUIT a test sent was only recorded; the server ends the link now, as a server does on QUIT,
    // rather than leaving the session to wait out its own time for that.
    if (sentQuit(server.receivedLines()))
        server.closeClient();
    SessionFixture::TearDown();
}

void CommandWireFixture::sync()
{
    const QByteArray marker = "MARK" + QByteArray::number(++m_markers);
    session->sendPING(QString::fromLatin1(marker));
    ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING " + marker); }));
}

QList<QByteArray> CommandWireFixture::wireOf(const QString& typed, QRContext* context)
{
    const qsizetype from = server.receivedLines().size();
    m_shownFrom = recorder.all().size();
    QRUserParser::sharedUserParser()->parseUserCommand(typed, context);
    const QByteArray marker = "MARK" + QByteArray::number(++m_markers);
    session->sendPING(QString::fromLatin1(marker));
    // Nothing follows a QUIT, the marker included: the QUIT itself ends what the command sent.
    waitUntil([&] {
        const QList<QByteArray> received = server.receivedLines().mid(from);
        return received.contains("PING " + marker) || sentQuit(received);
    });
    QList<QByteArray> lines = server.receivedLines().mid(from);
    lines.removeAll("PING " + marker);
    return lines;
}

QList<QByteArray> CommandWireFixture::wireDuring(const std::function<void()>& work)
{
    const qsizetype from = server.receivedLines().size();
    work();
    sync();
    QList<QByteArray> lines = server.receivedLines().mid(from);
    lines.removeIf([](const QByteArray& line) { return line.startsWith("PING MARK"); });
    return lines;
}

IRCChannelPtr CommandWireFixture::joinChannel(const QString& channel, const QByteArray& names)
{
    const QByteArray name = channel.toUtf8();
    server.send(":quorbot!q@127.0.0.1 JOIN :" + name + "\r\n:srv 353 quorbot = " + name + " :" + names
                + "\r\n:srv 366 quorbot " + name + " :End of NAMES list\r\n");
    IRCChannelPtr joined = joinedChannel(session, channel);
    sync(); // the requests the join makes (MODE, WHO) are behind us
    return joined;
}

QStringList CommandWireFixture::shown(const QRContext* context) const
{
    QStringList lines;
    const QList<PostedNotification> all = recorder.all();
    for (qsizetype i = m_shownFrom; i < all.size(); ++i) {
        if (all[i].name == QStringLiteral("MessageNeedDisplay") && all[i].object == context)
            lines.append(all[i].text);
    }
    return lines;
}

QString CommandWireFixture::warning(const QString& name, const QString& text)
{
    return QStringLiteral("[parser warning in '%1'] : %2").arg(name, text);
}
