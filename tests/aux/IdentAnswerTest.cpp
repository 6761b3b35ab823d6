// The ident daemon's answers, from a query and the kernel's socket tables given as text.
#include "IdentAnswer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace IdentAnswer;

namespace {

// Gives the address in the IPv4-mapped IPv6 form, so sameAddress can compare it with rows of
// either table. The result of inet_pton is not looked at: text has to be a full dotted address.
in6_addr v4(const char* text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return mappedIPv4(address);
}

// Rows as the kernel prints them: 127.0.0.1:6193 -> 127.0.0.1:23 of uid 1000, the same ports
// from 10.0.0.5 to 10.0.0.9 of uid 1000, and 127.0.0.1:7000 -> 127.0.0.1:6667 of uid 1001; a
// listening socket of uid 1000 on 6194; one row in IPv6 form (an IPv4-mapped 127.0.0.1:5000 ->
// 127.0.0.1:6697 of uid 1000).
const char* const Table4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1831 0100007F:0017 01 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 20 4 30 10 -1\n"
    "   1: 0500000A:1831 0900000A:0017 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:1B58 0100007F:1A0B 01 00000000:00000000 00:00000000 00000000  1001        0 3 1 0 20 4 30 10 -1\n"
    "   3: 00000000:1832 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4 1 0 20 4 30 10 -1\n"
    "   4: garbage\n";
const char* const Table6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:1388 0000000000000000FFFF00000100007F:1A2B 01 00000000:00000000 00:00000000 00000000  1000        0 5 1 0 20 4 30 10 -1\n";

// The IPv4 rows come first, so entries 0 to 3 are the rows of Table4 and entry 4 is the row of
// Table6; the tests index by this order.
std::vector<SocketEntry> tables()
{
    auto all = parseSocketTable(Table4, false);
    const auto six = parseSocketTable(Table6, true);
    all.insert(all.end(), six.begin(), six.end());
    return all;
}

} // namespace

TEST(IdentAnswerTest, TheKernelTablesAreReadWithAddressesPortsStatesAndOwners)
{
    const auto entries = tables();
    // Four rows and one: the two heading lines and the garbage row yield no entry.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_TRUE(sameAddress(entries[0].local.address, v4("127.0.0.1")));
    EXPECT_EQ(entries[0].local.port, 6193u);
    EXPECT_EQ(entries[0].remote.port, 23u);
    EXPECT_TRUE(sameAddress(entries[1].remote.address, v4("10.0.0.9")));
    EXPECT_EQ(entries[2].uid, 1001u);
    // The st column is hex too: 0A is 10, the listening state.
    EXPECT_EQ(entries[3].state, 10);
    EXPECT_TRUE(sameAddress(entries[4].local.address, v4("127.0.0.1")));
    EXPECT_EQ(entries[4].remote.port, 6699u);
}

TEST(IdentAnswerTest, RepliesAsTheProtocolAsksAndOnlyForTheUsersOwnConnections)
{
    // The daemon's side comes first in an Asker, then the machine that asks. stranger matches row
    // 1 in ports and local address and differs in the peer alone.
    const Asker local{v4("127.0.0.1"), v4("127.0.0.1")};
    const Asker remote{v4("10.0.0.5"), v4("10.0.0.9")};
    const Asker stranger{v4("10.0.0.5"), v4("10.0.0.77")};
    // A bad port number wins over a match: 6194, 0 fits the listening row and still gets
    // INVALID-PORT. Numbers are echoed as they were read, so abc gives 0 and the twenty nines stop
    // at 2147483647, the largest 32-bit int.
    struct Case {
        const char* query;
        Asker asker;
        const char* expected; // null: no reply
    } const cases[] = {
        {"6193, 23\r\n", local, "6193 , 23 : USERID : UNIX : alice\r\n"},
        {"  6193 ,23", local, "6193 , 23 : USERID : UNIX : alice\r\n"},
        {"6193, 23\r\n", remote, "6193 , 23 : USERID : UNIX : alice\r\n"},
        // The same ports asked by a machine the connection does not go to.
        {"6193, 23\r\n", stranger, "6193 , 23 : ERROR : NO-USER\r\n"},
        // A connection of another user, a listening socket, and no connection at all.
        {"7000, 6667\r\n", local, "7000 , 6667 : ERROR : NO-USER\r\n"},
        {"6194, 0\r\n", local, "6194 , 0 : ERROR : INVALID-PORT\r\n"},
        {"6194, 1\r\n", local, "6194 , 1 : ERROR : NO-USER\r\n"},
        {"5000, 6699\r\n", local, "5000 , 6699 : USERID : UNIX : alice\r\n"},
        {"0, 5\r\n", local, "0 , 5 : ERROR : INVALID-PORT\r\n"},
        {"5, 70000\r\n", local, "5 , 70000 : ERROR : INVALID-PORT\r\n"},
        {"abc,def\r\n", local, "0 , 0 : ERROR : INVALID-PORT\r\n"},
        {"99999999999999999999, 1\r\n", local, "2147483647 , 1 : ERROR : INVALID-PORT\r\n"},
        {"-5, 23\r\n", local, "-5 , 23 : ERROR : INVALID-PORT\r\n"},
        {"6193 23\r\n", local, nullptr},
        {"", local, nullptr},
    };
    const auto entries = tables();
    for (const Case& c : cases) {
        const auto answer = reply(c.query, c.asker, entries, 1000, "alice");
        if (c.expected) {
            ASSERT_TRUE(answer.has_value()) << c.query;
            EXPECT_EQ(*answer, c.expected) << c.query;
        } else {
            EXPECT_FALSE(answer.has_value()) << c.query;
        }
    }
}

TEST(IdentAnswerTest, TheUserNameCannotBreakTheReplyAndIsBounded)
{
    // The two bytes of é are the 64th and 65th; a cut between them would leave half a character,
    // so both go and 63 letters remain.
    const std::string longName = std::string(63, 'a') + "\xC3\xA9" + "tail"; // é across the bound
    // The name with a zero byte is given its length, 8, because a std::string made from the bare
    // literal would end at that byte. A name with nothing left after cleaning becomes Quor.
    struct Case {
        std::string name;
        std::string expected;
    } const cases[] = {
        {"alice", "alice"},
        {"al\r\nice", "alice"},
        {"a:b,c", "abc"},
        {std::string("a\0b\x1b[1m\x7f", 8), "ab[1m"},
        {"  spaced  ", "spaced"},
        {"", "Quor"},
        {"\r\n:", "Quor"},
        {longName, std::string(63, 'a')},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeUserName(c.name), c.expected) << c.name;
    const Asker local{v4("127.0.0.1"), v4("127.0.0.1")};
    // Line ends, commas and colons are dropped but the spaces beside them stay, hence the double
    // spaces in the one line that results.
    EXPECT_EQ(*reply("6193, 23\r\n", local, tables(), 1000, "evil\r\n6193 , 23 : USERID : UNIX : root"),
              "6193 , 23 : USERID : UNIX : evil6193  23  USERID  UNIX  root\r\n");
}
