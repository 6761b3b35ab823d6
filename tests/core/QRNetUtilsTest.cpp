/*
 * Exercises address parsing, formatting, name resolution and interface lookup on both fixed inputs
 * and the machine the tests run on. Fixed cases pin down exact results, including the value each
 * conversion gives for bad text. The interface tests take the output of the ip command, or a walk
 * over the interface list itself, as their reference and skip when there is nothing to compare
 * with. Socket tests open a real loopback connection, and the QRSockAddr test checks that a failed
 * resolution leaves every accessor at zero.
 */
#include "QRNetUtils.h"
#include "QRSockAddr.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <map>
#include <tuple>
#include <gtest/gtest.h>

namespace {

TEST(QRNetUtilsTest, RoutableAddresses)
{
    struct Case {
        const char* text;
        bool routable;
    };
    const Case cases[] = {
        {"10.1.2.3", false},    {"172.20.0.1", false},  {"192.168.1.1", false},
        {"192.0.2.5", false},   {"169.254.3.4", false}, {"127.0.0.1", false},
        {"0.1.2.3", false},     {"230.1.1.1", false},   {"255.255.255.255", false},
        {"172.32.0.1", true},   {"172.15.255.1", true}, {"192.1.2.3", true},
        {"8.8.8.8", true},      {"223.255.255.254", true},
        // Not dotted IPv4 addresses: never routable, never a failure.
        {"1.2", false},         {"", false},            {"8.8.8", false},
        {"8.8.8.8.8", false},   {"264.8.8.8", false},   {"8.8.8.8 ", false},
        {"irc.example.org", false}, {"::1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRNetUtils::isRoutable(QString::fromLatin1(c.text)), c.routable) << c.text;
}

TEST(QRNetUtilsTest, NumericAddressesInHostOrder)
{
    // The first octet is the most significant: 1*16777216 + 2*65536 + 3*256 + 4 = 16909060,
    // whatever the byte order of the machine.
    EXPECT_EQ(QRNetUtils::networkAddressFromIP(QStringLiteral("1.2.3.4")), 16909060u);
    EXPECT_EQ(QRNetUtils::networkAddressFromIP(QStringLiteral("irc.example.org")), 4294967295u);
    EXPECT_EQ(QRNetUtils::networkAddressFromIP(QString()), 4294967295u);
    EXPECT_EQ(QRNetUtils::IPAddressFromNetworkAddress(16909060u), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(QRNetUtils::IPAddressFromNetworkAddress(0xC0A80001u), QStringLiteral("192.168.0.1"));
}

TEST(QRNetUtilsTest, TextAndBinaryConversions)
{
    in_addr v4{};
    EXPECT_TRUE(QRNetUtils::stringIpToBinaryIp(QStringLiteral("192.0.2.33"), &v4));
    // in_addr holds network byte order, so ntohl is needed before comparing with a literal; the
    // last byte 0x21 is 33.
    EXPECT_EQ(ntohl(v4.s_addr), 0xC0000221u);
    QString text;
    EXPECT_TRUE(QRNetUtils::binaryIpToStringIp(v4, &text));
    EXPECT_EQ(text, QStringLiteral("192.0.2.33"));

    in6_addr v6{};
    EXPECT_TRUE(QRNetUtils::stringIpToBinaryIp_V6(QStringLiteral("2001:DB8:0:0:0:0:0:1"), &v6));
    EXPECT_EQ(v6.s6_addr[0], 0x20);
    EXPECT_EQ(v6.s6_addr[15], 0x01);
    EXPECT_TRUE(QRNetUtils::binaryIpToStringIp_V6(v6, &text));
    EXPECT_EQ(text, QStringLiteral("2001:db8::1"));   // the compressed form
    in6_addr longest{};
    std::fill(std::begin(longest.s6_addr), std::end(longest.s6_addr), 0xff);
    EXPECT_TRUE(QRNetUtils::binaryIpToStringIp_V6(longest, &text));
    // With no zero group to compress, the text has its full length: 8 groups of 4 digits and 7
    // colons, 32 + 7 = 39. This guards against an output buffer that is too short.
    EXPECT_EQ(text.size(), 39);

    // A failed conversion must leave the caller's address as it was, so the last good value is
    // kept to compare with after each bad input.
    const in_addr untouched = v4;
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "a.b.c.d", "::1"}) {
        EXPECT_FALSE(QRNetUtils::stringIpToBinaryIp(QString::fromLatin1(bad), &v4)) << bad;
        EXPECT_EQ(v4.s_addr, untouched.s_addr);
    }
    for (const char* bad : {"", "1.2.3.4", "2001:db8:::1", "gggg::1"})
        EXPECT_FALSE(QRNetUtils::stringIpToBinaryIp_V6(QString::fromLatin1(bad), &v6)) << bad;
}

TEST(QRNetUtilsTest, ValidAddressText)
{
    EXPECT_TRUE(QRNetUtils::isValidStringIp(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(QRNetUtils::isValidStringIp(QStringLiteral("")));
    EXPECT_FALSE(QRNetUtils::isValidStringIp(QStringLiteral(" 127.0.0.1")));
    EXPECT_FALSE(QRNetUtils::isValidStringIp(QStringLiteral("127.1")));
    // A trailing newline must be refused too; a regular expression ending in $ would let it
    // through.
    EXPECT_FALSE(QRNetUtils::isValidStringIp(QStringLiteral("1.2.3.4\n")));
    // U+0661 counts as a digit in Unicode, so a check built on QChar::isDigit would accept it.
    // Only ASCII digits may pass.
    EXPECT_FALSE(QRNetUtils::isValidStringIp(QString::fromUtf8("\u0661.2.3.4")));   // Arabic one
    EXPECT_TRUE(QRNetUtils::isValidStringIp_V6(QStringLiteral("::1")));
    EXPECT_TRUE(QRNetUtils::isValidStringIp_V6(QStringLiteral("::ffff:192.0.2.1")));
    EXPECT_FALSE(QRNetUtils::isValidStringIp_V6(QStringLiteral("")));
    EXPECT_FALSE(QRNetUtils::isValidStringIp_V6(QStringLiteral("127.0.0.1")));
}

TEST(QRNetUtilsTest, NamesResolveOnlyWhenWhole)
{
    EXPECT_EQ(QRNetUtils::IPAddressFromName(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QRNetUtils::IPAddressFromName(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QRNetUtils::IPAddressFromName(QString()).isNull());
    // A name is never shortened into another one: past the DNS limit it is refused.
    const QString tooLong = QStringLiteral("localhost.") + QString(250, u'a');
    // The name has 10 + 250 = 260 characters. Cut at the wrong place it could still resolve as
    // localhost, hence the null result asked for here.
    EXPECT_TRUE(QRNetUtils::IPAddressFromName(tooLong).isNull());
}

TEST(QRNetUtilsTest, InterfacesAgreeWithIpAddr)
{
    EXPECT_EQ(QRNetUtils::getInterfaceAddress(QStringLiteral("lo")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QRNetUtils::getInterfaceAddress(QString()).isNull());
    // This name has 16 characters, while Linux allows 15 plus the terminating null. It must be
    // refused, not truncated to fit.
    EXPECT_TRUE(QRNetUtils::getInterfaceAddress(QStringLiteral("sixteen-chars-xx")).isNull());
    EXPECT_TRUE(QRNetUtils::getInterfaceAddress(QStringLiteral("no-such-if")).isNull());

    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        GTEST_SKIP() << "iproute2's ip is not installed to compare the interface list with";
    QProcess process;
    process.start(ip, {QStringLiteral("-o"), QStringLiteral("addr"), QStringLiteral("show")});
    ASSERT_TRUE(process.waitForFinished(10000));
    // "1: lo    inet 127.0.0.1/8 ...": one line per address, the name second.
    QStringList expected;
    // getInterfaceAddress gives one address per interface, so only the first IPv4 address of each
    // name is kept: emplace leaves an existing entry alone.
    std::map<QString, QString> firstV4;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // The output ends with a newline, so the split yields an empty last piece, which is
        // dropped here.
        if (words.size() < 4)
            continue;
        const QString name = QString::fromLatin1(words[1]);
        // Added once per address, IPv4 or IPv6, so an interface with two addresses is expected
        // twice in getInterfaceList.
        expected.append(name);
        if (words[2] == "inet")
            firstV4.emplace(name, QString::fromLatin1(words[3].left(words[3].indexOf('/'))));
    }
    QStringList listed = QRNetUtils::getInterfaceList();
    // Both lists are sorted since only the names and how often they occur must agree, not their
    // order.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& [name, address] : firstV4)
        EXPECT_EQ(QRNetUtils::getInterfaceAddress(name), address) << name.toStdString();
}

TEST(QRNetUtilsTest, LocalAddressIsNotLoopbackWhenTheMachineHasAnother)
{
    const QString address = QRNetUtils::localAddress();
    ASSERT_FALSE(address.isNull());
    bool otherExists = false;
    for (const QString& name : QRNetUtils::getInterfaceList()) {
        const QString v4 = QRNetUtils::getInterfaceAddress(name);
        if (!v4.isNull() && !v4.startsWith(QStringLiteral("127.")))
            otherExists = true;
    }
    // With loopback alone, a 127.x address is a legitimate answer and there is nothing to check.
    if (!otherExists)
        GTEST_SKIP() << "this machine has no address but loopback";
    EXPECT_FALSE(address.startsWith(QStringLiteral("127."))) << address.toStdString();
}

TEST(QRNetUtilsTest, SocketLocalAddress)
{
    QTcpServer server;
    // No port is given, so the system picks a free one and parallel test runs don't collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_EQ(QRNetUtils::IPAddressForCFSocket(&client), QStringLiteral("127.0.0.1"));
    // The same connection asked through its native descriptor must give the same answer as through
    // the Qt object.
    EXPECT_EQ(QRNetUtils::IPAddressForSocket(int(client.socketDescriptor())),
              QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(QRNetUtils::IPAddressForSocket(-1).isNull());
    EXPECT_TRUE(QRNetUtils::IPAddressForCFSocket(nullptr).isNull());
    QTcpSocket unconnected;
    EXPECT_TRUE(QRNetUtils::IPAddressForCFSocket(&unconnected).isNull());
}

TEST(QRNetUtilsTest, SockAddrResolvesForOneFamily)
{
    // The last argument picks the family: false resolves for IPv4 only, true for IPv6. Ports read
    // back in host order.
    const QRSockAddr v4(QStringLiteral("127.0.0.1"), QStringLiteral("6667"), false);
    QString text;
    EXPECT_EQ(v4.addressFamily(), AF_INET);
    EXPECT_FALSE(v4.isIpV6());
    EXPECT_EQ(v4.port(), 6667);
    EXPECT_EQ(v4.addressLength(), socklen_t(sizeof(sockaddr_in)));
    EXPECT_TRUE(v4.getStringAddress(&text));
    EXPECT_EQ(text, QStringLiteral("127.0.0.1"));

    const QRSockAddr v6(QStringLiteral("::1"), QStringLiteral("113"), true);
    EXPECT_TRUE(v6.isIpV6());
    EXPECT_EQ(v6.port(), 113);
    EXPECT_TRUE(v6.getStringAddress(&text));
    EXPECT_EQ(text, QStringLiteral("::1"));

    // An IPv6 address asked for as IPv4, a name that does not exist, a port that is no number.
    for (const auto& [address, port, ipV6] :
         {std::tuple{"::1", "113", false}, std::tuple{"nonexistent.invalid", "113", false},
          std::tuple{"127.0.0.1", "ident", false}}) {
        // Each of the three fails for its own reason, yet all must end in the same empty state:
        // null address, zero length, family and port. The .invalid domain is reserved and never
        // resolves.
        const QRSockAddr none(QString::fromLatin1(address), QString::fromLatin1(port), ipV6);
        EXPECT_EQ(none.socketAddress(), nullptr) << address << " " << port;
        EXPECT_EQ(none.addressLength(), 0u);
        EXPECT_EQ(none.addressFamily(), 0);
        EXPECT_EQ(none.port(), 0);
        EXPECT_FALSE(none.getStringAddress(&text));
    }
}

} // namespace
