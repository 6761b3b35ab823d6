// How a long message text is cut into lines: the pieces of each kind of text, in the connection's
// encoding and encrypted, exactly as they go out. The figures below come from the line limit:
// 512 bytes less CR LF, the command's head and tail, and what the server puts before the line when
// it relays it (":me!" and, until the server told ours, the longest user and host it shows,
// 11 + 1 + 63 bytes, and a blank: 80 bytes). With "PRIVMSG #c :" (12 bytes) that leaves 418 bytes
// a piece.
#include "IRCConnection.h"
#include "QRCryptEngine.h"
#include "QRCryptManager.h"
#include "QStringPrinting.h"
#include "TextCodec.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString Head = QStringLiteral("PRIVMSG #c :");

class MessagePiecesTest : public testing::Test {
protected:
    void SetUp() override
    {
        connection = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 71},
                                                                 {QStringLiteral("IRCServerName"), QStringLiteral("srv")},
                                                                 {QStringLiteral("NickName"), QStringLiteral("me")},
                                                                 {QStringLiteral("TextEncoding"), 4u}});
        connection->setNickname(QStringLiteral("me"));
    }

    static std::shared_ptr<QRCryptEngine> mircryption(const QString& key)
    {
        return QRCryptManager::sharedCryptManager().newCryptEngineWithName(QStringLiteral("MIRCryption"), key, key);
    }

    // The lengths of the pieces in UTF-16 units; the pieces must give the text back whole.
    static QList<qsizetype> lengthsOf(const QStringList& pieces, const QString& text)
    {
        EXPECT_EQ(pieces.join(QString()), text);
        QList<qsizetype> lengths;
        for (const QString& piece : pieces)
            lengths.append(piece.size());
        return lengths;
    }

    std::unique_ptr<IRCConnection> connection;
};

QString repeated(const char* text, int times)
{
    return QString::fromUtf8(text).repeated(times);
}

TEST_F(MessagePiecesTest, PiecesOfPlainTextInEachEncoding)
{
    const QString words = [] {
        QStringList list;
        for (int i = 0; i < 200; ++i)
            list.append(QStringLiteral("word%1").arg(i));
        return list.join(u' ');
    }();
    const struct Case {
        const char* what;
        quint32 encoding;
        QString text;
        QList<qsizetype> lengths;
    } cases[] = {
        {"a short line", TextCodec::UTF8, QStringLiteral("hello"), {5}},
        {"nothing", TextCodec::UTF8, QString(), {}},
        // No blank at all: cut at the last character that fits.
        {"one long word", TextCodec::UTF8, repeated("a", 1000), {418, 418, 164}},
        // A blank in the second half of a piece ends it.
        {"a blank late in the piece", TextCodec::UTF8, repeated("a", 300) + u' ' + repeated("b", 300), {301, 300}},
        // A blank in its first half does not.
        {"a blank early in the piece", TextCodec::UTF8, repeated("a", 100) + u' ' + repeated("b", 500), {418, 183}},
        {"words", TextCodec::UTF8, words, {417, 417, 416, 239}},
        // Three bytes a character: 139 of them fit 418 bytes.
        {"CJK in UTF-8", TextCodec::UTF8, repeated("\u65e5", 300), {139, 139, 22}},
        // Four bytes and two units a character: a pair is never cut.
        {"emoji in UTF-8", TextCodec::UTF8, repeated("\U0001F600", 200), {208, 192}},
        // Control codes are bytes like any other: the cut may fall inside a colour's digits.
        {"control codes", TextCodec::UTF8, repeated("\x02" "b\x02 \x03" "12,04c\x03 \x1Fu\x1F ", 60), {412, 417, 191}},
        // Two bytes a character and one a blank.
        {"Shift-JIS", TextCodec::ShiftJIS, repeated("\u65e5\u672c\u8a9e ", 200), {236, 236, 236, 92}},
        // The escapes into and out of the two-byte set count: 3 + 2n + 3 bytes.
        {"ISO-2022-JP", TextCodec::ISO2022JP, repeated("\u65e5\u672c", 150), {206, 94}},
        {"Latin-1", TextCodec::ISOLatin1, repeated("\u00e9", 500), {418, 82}},
        // What Latin-1 cannot carry counts as its one-byte substitute.
        {"Latin-1 without the characters", TextCodec::ISOLatin1, repeated("\u65e5", 500), {418, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connection->setTextEncoding(c.encoding);
        EXPECT_EQ(lengthsOf(connection->messagePieces(Head, c.text, nullptr), c.text), c.lengths);
    }
}

TEST_F(MessagePiecesTest, APieceCutInsideAColourKeepsEveryCharacter)
{
    const QString text = repeated("a", 416) + QStringLiteral("\x03" "04,05xyz");
    EXPECT_EQ(connection->messagePieces(Head, text, nullptr),
              (QStringList{repeated("a", 416) + QStringLiteral("\x03" "0"), QStringLiteral("4,05xyz")}));
}

// A cut that would split what the reader sees as one character (a flag: a pair of regional
// indicators, 4 bytes each; a family: three emoji joined by two zero-width joiners, 18 bytes) comes
// before it instead: a flag split in two would pair every later indicator with the wrong one.
TEST_F(MessagePiecesTest, PiecesAreCutBetweenTheCharactersAReaderSees)
{
    const struct {
        const char* name;
        QString text;
        QList<qsizetype> lengths; // in UTF-16 units
    } cases[] = {
        // 4 + 103 indicators fit in 418 bytes: the piece ends after 102, on a whole flag.
        {"flags", QStringLiteral("abcd") + repeated("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 150), {4 + 102 * 2, 104 * 2, 94 * 2}},
        // 10 + 22 families and 11 bytes of the next fit: the piece ends before that one.
        {"families", repeated("a", 10) + repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 30),
         {10 + 22 * 8, 8 * 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lengthsOf(connection->messagePieces(Head, c.text, nullptr), c.text), c.lengths) << c.name;
}

TEST_F(MessagePiecesTest, TheHeadTailAndTheServersPrefixNarrowEachPiece)
{
    const QString text = repeated("a", 1000);
    // An action: 20 bytes of head and one of tail leave 409.
    EXPECT_EQ(lengthsOf(connection->messagePieces(QStringLiteral("PRIVMSG #c :\x01" "ACTION "), text, nullptr,
                                                  QStringLiteral("\x01")),
                        text),
              (QList<qsizetype>{409, 409, 182}));
    // A head too long to leave room still gets 16 bytes a piece.
    const QString longHead = QStringLiteral("PRIVMSG ") + repeated("c", 420) + QStringLiteral(" :");
    EXPECT_EQ(lengthsOf(connection->messagePieces(longHead, repeated("a", 40), nullptr), repeated("a", 40)),
              (QList<qsizetype>{16, 16, 8}));
    // Once the server told the user and host it shows: ":me!u@host.example " is 19 bytes.
    connection->setOwnUserHost(QStringLiteral("u@host.example"));
    EXPECT_EQ(lengthsOf(connection->messagePieces(Head, text, nullptr), text), (QList<qsizetype>{479, 479, 42}));
}

TEST_F(MessagePiecesTest, EncryptedPiecesAreMeasuredAsTheyGoOut)
{
    const QString text = repeated("a", 600);
    // ECB: "+OK " and twelve characters for each block of eight bytes: 34 blocks, 272 bytes.
    EXPECT_EQ(lengthsOf(connection->messagePieces(Head, text, mircryption(QStringLiteral("secret")).get()), text),
              (QList<qsizetype>{272, 272, 56}));
    // CBC: "+OK *" and the base64 of a starting block and the padded text: 296 bytes.
    EXPECT_EQ(lengthsOf(connection->messagePieces(Head, text, mircryption(QStringLiteral("cbc:secret")).get()), text),
              (QList<qsizetype>{296, 296, 8}));
    // Words are cut after a blank, measured by their encrypted length.
    QStringList list;
    for (int i = 0; i < 200; ++i)
        list.append(QStringLiteral("word%1").arg(i));
    const QString words = list.join(u' ');
    EXPECT_EQ(lengthsOf(connection->messagePieces(Head, words, mircryption(QStringLiteral("secret")).get()), words),
              (QList<qsizetype>{270, 266, 266, 272, 272, 143}));
    // A text the engine refuses (longer than the limit set on it) stays whole: sending it says why.
    const std::shared_ptr<QRCryptEngine> limited = mircryption(QStringLiteral("secret"));
    limited->setMaxEncryptLength(100);
    EXPECT_EQ(connection->messagePieces(Head, text, limited.get()), QStringList{text});
}

} // namespace
