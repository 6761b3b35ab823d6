// The scanner's walk from one control code to the next, wherever the codes stand in the text.
#include "QRMIRCStylesScanner.h"

#include <gtest/gtest.h>

namespace {

// Text of length characters that are no codes: letters, tabs, and characters far above ASCII
// (whose top bit is set), in turn.
QString filler(qsizetype length)
{
    // The eight kinds repeat in order, so filler(9) ends with "a" again. None of them may be a
    // code, or the tests would find a stop they did not place.
    static const char16_t kinds[] = {u'a', u'\t', u' ', u'\u00E9', u'\uFFFC', u'\u4E2D', u'\u8000', u'z'};
    QString text;
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(kinds[i % std::size(kinds)]));
    return text;
}

} // namespace

TEST(QRMIRCStylesScanner, StopsAtTheFirstCodeWhereverItStands)
{
    // A newline and a null character count as codes too. For the null character the scan returns
    // 0, the same as at the end of the text, so only the piece and the location show that it
    // stopped there.
    const char16_t codes[] = {0x02, 0x03, 0x0F, 0x0A, 0x00, 0x1F, 0x1E, 0x01};
    for (qsizetype length = 1; length <= 40; ++length) {
        for (qsizetype at = 0; at < length; ++at) {
            // Length and position together pick the code, so it varies along both loops: length 5
            // with position 3 gives index 0, the code 0x02.
            const char16_t code = codes[(length + at) % std::size(codes)];
            QString text = filler(length);
            text[at] = QChar(code);
            SCOPED_TRACE(testing::Message() << "length " << length << ", code " << int(code) << " at " << at);
            QRMIRCStylesScanner scanner(text);
            QStringView piece;
            EXPECT_EQ(scanner.scanUpToStyleIntoString(&piece), code);
            EXPECT_EQ(piece, QStringView(text).left(at));
            // The code itself is consumed, so the next scan begins behind it. With the code in
            // last place the remaining piece is empty.
            EXPECT_EQ(scanner.scanLocation(), at + 1);
            EXPECT_EQ(scanner.scanUpToStyleIntoString(&piece), 0);
            EXPECT_EQ(piece, QStringView(text).sliced(at + 1));
            EXPECT_TRUE(scanner.isAtEnd());
        }
    }
}

TEST(QRMIRCStylesScanner, TextWithoutCodesIsOnePiece)
{
    // Length 0 is included: an empty text gives 0 and an empty piece.
    for (qsizetype length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const QString text = filler(length);
        QRMIRCStylesScanner scanner(text);
        QStringView piece;
        EXPECT_EQ(scanner.scanUpToStyleIntoString(&piece), 0);
        EXPECT_EQ(piece, QStringView(text));
    }
}

TEST(QRMIRCStylesScanner, CodesInARowGiveEmptyPiecesBetweenThem)
{
    // The literal is split after \x0F because the letters that follow would otherwise be read as
    // more hex digits.
    const QString text = QStringLiteral("0123456789\x02\x03\x0F" "abcdefghijkl\x16");
    QRMIRCStylesScanner scanner(text);
    QStringView piece;
    const struct {
        char16_t code;
        const char* piece;
    } steps[] = {{0x02, "0123456789"}, {0x03, ""}, {0x0F, ""}, {0x16, "abcdefghijkl"}, {0, ""}};
    for (const auto& step : steps) {
        EXPECT_EQ(scanner.scanUpToStyleIntoString(&piece), step.code);
        EXPECT_EQ(piece, QString::fromLatin1(step.piece));
    }
    EXPECT_TRUE(scanner.isAtEnd());
}
