// What the channel modes sheet sends for a key or a limit, and which masks and keys it may send.
#include "QRChannelModeEdits.h"

#include <gtest/gtest.h>

using QRChannelModeEdits::Mode;

// Each row gives keyChange the state of the switch, the typed text and the channel's present key,
// and expects the modes back in the order they are to be sent.
TEST(QRChannelModeEditsTest, AKeyIsSentOnlyWhenItIsOneWordAndDiffersFromTheChannels)
{
    struct Case {
        bool on;
        const char* typed;
        const char* channelKey;
        QList<Mode> sent;
        bool error;
    };
    // Replacing a key takes two modes in this order: other typed over sesame gives -k sesame, then
    // +k other. In "ses\r\name" the escapes are \r and \n, so the input is ses, CR, LF, ame, which
    // joins up to sesame.
    const Case cases[] = {
        {true, "sesame", "", {{"+k", "sesame"}}, false},
        {true, "  sesame ", "", {{"+k", "sesame"}}, false},
        {true, "sesame", "sesame", {}, false},                          // unchanged
        {true, "other", "sesame", {{"-k", "sesame"}, {"+k", "other"}}, false},
        {true, "", "", {}, true},                                       // empty
        {true, "two words", "", {}, true},                              // a blank would cut it
        {true, "ses\r\nQUIT :x", "", {}, true},                         // CR LF go, the blank stays
        {true, "ses\r\name", "", {{"+k", "sesame"}}, false},            // CR LF removed
        {true, "a\tb", "", {}, true},
        {false, "sesame", "sesame", {{"-k", "sesame"}}, false},
        {false, "whatever", "", {}, false},                             // no key to take off
    };
    for (const Case& c : cases) {
        // A new string for each row, so an error from one row cannot count for the next.
        QString error;
        const QList<Mode> sent =
            QRChannelModeEdits::keyChange(c.on, QString::fromLatin1(c.typed), QString::fromLatin1(c.channelKey), &error);
        EXPECT_EQ(sent, c.sent) << c.typed;
        EXPECT_EQ(!error.isEmpty(), c.error) << c.typed;
    }
}

TEST(QRChannelModeEditsTest, ALimitAboveZeroIsSetZeroTakesItOffAndAnUnchangedOneSendsNothing)
{
    // The wanted limit comes first, the channel's present one second.
    EXPECT_EQ(QRChannelModeEdits::limitChange(25, 0), (QList<Mode>{{"+l", "25"}}));
    EXPECT_EQ(QRChannelModeEdits::limitChange(30, 25), (QList<Mode>{{"+l", "30"}}));
    EXPECT_EQ(QRChannelModeEdits::limitChange(0, 25), (QList<Mode>{{"-l", ""}}));
    EXPECT_TRUE(QRChannelModeEdits::limitChange(25, 25).isEmpty());
    EXPECT_TRUE(QRChannelModeEdits::limitChange(0, 0).isEmpty());
    EXPECT_TRUE(QRChannelModeEdits::limitChange(-3, 0).isEmpty());
}

TEST(QRChannelModeEditsTest, AMaskIsOneWordWithoutLineBreaks)
{
    EXPECT_EQ(QRChannelModeEdits::sendableWord(QStringLiteral(" *!*@bad.example\r\n")), QStringLiteral("*!*@bad.example"));
    // The length 16 counts the NUL; without it the conversion would stop there and only *!*@bad
    // would be tested.
    EXPECT_EQ(QRChannelModeEdits::sendableWord(QString::fromUtf16(u"*!*@bad\0.example", 16)), QStringLiteral("*!*@bad.example"));
    EXPECT_FALSE(QRChannelModeEdits::sendableWord(QStringLiteral("*!*@a *!*@b")));
    EXPECT_FALSE(QRChannelModeEdits::sendableWord(QStringLiteral("\r\n")));
}
