// The DCC wire grammar: request texts, received fields, safe names and acknowledgements.
#include "QRDCCWire.h"

#include <gtest/gtest.h>

namespace {

// Compares whole request texts, so the order of the fields, the separators and the \x01 framing
// are all held fixed. The address is a decimal 32-bit number: 127 * 2^24 + 1 = 2130706433 for
// 127.0.0.1.
TEST(DCCWireTest, RequestsAreWrittenAsPeersReadThem)
{
    using namespace QRDCCWire;
    // A blank in an offered name becomes "_"; the size is the real 64-bit count.
    EXPECT_EQ(ctcpLine(QStringLiteral("peer"), fileOfferRequest(typeWord(QStringLiteral("SEND"), false, false),
                                                                offeredName(QStringLiteral("/tmp/my file.txt")),
                                                                2130706433u, 5000, 12)),
              QStringLiteral("PRIVMSG peer :\x01" "DCC SEND my_file.txt 2130706433 5000 12\x01"));
    // 5368709120 is 5 * 2^30, more than 32 bits can hold, and has to come out undiminished; port 0
    // is written as it is.
    EXPECT_EQ(fileOfferRequest(QStringLiteral("SEND"), QStringLiteral("big.iso"), 1, 0, 5368709120ull),
              QStringLiteral("DCC SEND big.iso 1 0 5368709120"));
    // The first flag adds S and the second adds T, with T in front when both are set.
    EXPECT_EQ(typeWord(QStringLiteral("SEND"), true, true), QStringLiteral("TSSEND"));
    EXPECT_EQ(typeWord(QStringLiteral("RSEND"), false, true), QStringLiteral("TRSEND"));
    EXPECT_EQ(typeWord(QStringLiteral("RECV"), true, false), QStringLiteral("SRECV"));
    EXPECT_EQ(resumeRequest(QStringLiteral("a.bin"), 5000, 4294967296ull), QStringLiteral("DCC RESUME a.bin 5000 4294967296"));
    EXPECT_EQ(acceptRequest(QStringLiteral("a.bin"), 5000, 7), QStringLiteral("DCC ACCEPT a.bin 5000 7"));
    // Here a name with a blank keeps it and is put in quotes, where an offer writes "_". The
    // directory is dropped in both, and without a size the field is left out.
    EXPECT_EQ(getRequest(QStringLiteral("GET"), QStringLiteral("/x/y/my file.txt"), std::nullopt),
              QStringLiteral("DCC GET \"my file.txt\""));
    EXPECT_EQ(getRequest(QStringLiteral("TSGET"), QStringLiteral("a.txt"), 12), QStringLiteral("DCC TSGET a.txt 12"));
    EXPECT_EQ(reverseSendRequest(QStringLiteral("RSEND"), QStringLiteral("a_b"), 3), QStringLiteral("DCC RSEND a_b 3"));
}

TEST(DCCWireTest, ReceivedFieldsAreReadWithinTheirRanges)
{
    using namespace QRDCCWire;
    // A number out of range goes to the nearest end of the 32-bit range, parentheses are ignored,
    // and text that is no number reads as 0. For the first row, 192 * 2^24 + 168 * 2^16 + 1 * 2^8
    // + 1 = 3232235777.
    const struct {
        const char* field;
        const char* address;
    } addresses[] = {{"3232235777", "192.168.1.1"}, {"-5", "0.0.0.0"}, {"99999999999", "255.255.255.255"},
                     {"(2130706433)", "127.0.0.1"}, {"junk", "0.0.0.0"}};
    for (const auto& row : addresses)
        EXPECT_EQ(addressFromField(QString::fromLatin1(row.field)), QString::fromLatin1(row.address)) << row.field;
    // Sizes of 4 GiB and more are taken exactly.
    EXPECT_EQ(sizeFromField(QStringLiteral("5368709120")), std::optional<quint64>(5368709120ull));
    EXPECT_EQ(sizeFromField(QStringLiteral("\"12\"")), std::optional<quint64>(12));
    EXPECT_EQ(sizeFromField(QStringLiteral("-3")), std::optional<quint64>(0));
    // Text that is no number gives no value at all, so it can be told from a size of 0, which "-3"
    // turns into.
    EXPECT_EQ(sizeFromField(QStringLiteral("abc")), std::nullopt);
    // A port above 65535 becomes 0 and is not pulled down to the highest port, unlike an address.
    EXPECT_EQ(portFromField(QStringLiteral("70000")), 0);
    EXPECT_EQ(portFromField(QStringLiteral("5000")), 5000);
}

TEST(DCCWireTest, OfferedNamesNeverChooseAPlace)
{
    // What is stored is the last path part, with "/" and "\" both taken as separators, without
    // leading dots or dashes and without control characters. When nothing is left, a fixed name
    // stands in. The limit counts UTF-8 bytes: U+00E9 takes two, so 125 of them and ".pdf" make
    // 254, and one more would make 256.
    const struct {
        QString offered;
        QString stored;
    } rows[] = {
        {QStringLiteral("../../x"), QStringLiteral("x")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("-rf"), QStringLiteral("rf")},
        {QStringLiteral("..\\..\\win.ini"), QStringLiteral("win.ini")},
        {QStringLiteral("a\r\nb\x00" "c.txt"), QStringLiteral("abc.txt")},
        {QStringLiteral(".."), QStringLiteral("dccrecvfilename")},
        {QStringLiteral("dir/"), QStringLiteral("dccrecvfilename")},
        {QStringLiteral("song.mp3"), QStringLiteral("song.mp3")},
        {QString(300, u'a'), QString(255, u'a')},
        // Cut to 255 bytes before the extension, between characters.
        {QString(296, u'a') + QStringLiteral(".txt"), QString(251, u'a') + QStringLiteral(".txt")},
        {QString(200, QChar(0xE9)) + QStringLiteral(".pdf"), QString(125, QChar(0xE9)) + QStringLiteral(".pdf")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QRDCCWire::safeFileName(row.offered), row.stored) << row.offered.toStdString();
    // Resume requests match the stored name with its blanks or the offered one with "_".
    EXPECT_TRUE(QRDCCWire::sameOfferedName(QStringLiteral("My File.txt"), QStringLiteral("my_file.TXT")));
    EXPECT_FALSE(QRDCCWire::sameOfferedName(QStringLiteral("a.txt"), QStringLiteral("b.txt")));
}

TEST(DCCWireTest, AcknowledgementsSurviveAnySplit)
{
    // Totals past 4 GiB go out as their low 32 bits.
    EXPECT_EQ(QRDCCWire::ackBytes(0x100001000ull), QByteArray("\x00\x00\x10\x00", 4));
    // 0x100001000 is 2^32 + 4096, so an acknowledgement of 0x1000 matches it by its low 32 bits.
    EXPECT_TRUE(QRDCCWire::ackMatches(0x1000, 0x100001000ull));
    const QByteArray stream = QRDCCWire::ackBytes(4096) + QRDCCWire::ackBytes(8192) + QRDCCWire::ackBytes(12288);
    // Every way of cutting the stream in two reads gives the newest whole acknowledgement.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        // Each cut needs a fresh reader, because bytes of an unfinished acknowledgement stay in it
        // between feeds. With a cut at 6, the first read ends two bytes into the second
        // acknowledgement, and the next feed has to complete it.
        QRDCCWire::AckReader reader;
        std::optional<quint32> newest = reader.feed(stream.constData(), cut);
        if (const std::optional<quint32> more = reader.feed(stream.constData() + cut, stream.size() - cut))
            newest = more;
        EXPECT_EQ(newest, std::optional<quint32>(12288)) << "cut at " << cut;
        // The stream is 12 bytes, three whole acknowledgements, so nothing may be left over
        // wherever it was cut.
        EXPECT_EQ(reader.pending(), 0);
    }
    // Bytes one at a time.
    QRDCCWire::AckReader reader;
    std::optional<quint32> last;
    // All four bytes are above 0x7f, so a reader that let a signed char extend its sign while
    // joining them would give another number.
    for (char byte : QRDCCWire::ackBytes(0xdeadbeef))
        if (auto ack = reader.feed(&byte, 1))
            last = ack;
    EXPECT_EQ(last, std::optional<quint32>(0xdeadbeef));
}

} // namespace
