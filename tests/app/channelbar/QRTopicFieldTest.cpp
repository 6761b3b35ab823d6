// The topic field, offscreen: the topic keeps its IRC styles up to "by", its addresses are links
// and background colours are dropped (reversed text keeps the topic's colours); a click on a link
// asks for the address and a click beside it asks to change the topic; a topic wider than the
// field is cut with its links.
#include "FormatterTestStyle.h"
#include "TextAttributes.h"
#include "channelbar/QRTopicField.h"

#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString Topic = QStringLiteral("\x02news\x02 of the \x03" "4,8day\x03 see https://example.org/news");

QRTopicField* shownField(QRTopicField& field, int width)
{
    field.setTopic(QRTopicField::styledTopic(testStyle(), QFont(QStringLiteral("DejaVu Sans"), 9), Topic,
                                             QStringLiteral("ana")));
    field.resize(width, 22);
    field.show();
    return &field;
}

// The first point, left to right along the middle of the field, on a link.
std::optional<QPoint> linkPoint(const QRTopicField& field)
{
    for (int x = 0; x < field.width(); ++x) {
        if (!field.linkAt(QPoint(x, field.height() / 2)).isEmpty())
            return QPoint(x, field.height() / 2);
    }
    return std::nullopt;
}

} // namespace

TEST(QRTopicFieldTest, KeepsTheTopicsStylesUpToByAndMarksItsAddress)
{
    const QRMessageFormatter::Style style = testStyle();
    const AttributedText text =
        QRTopicField::styledTopic(style, QFont(QStringLiteral("DejaVu Sans"), 9), Topic, QStringLiteral("ana"));
    ASSERT_EQ(text.string(), QStringLiteral("news of the day see https://example.org/news by ana"));
    const auto at = [&](const char* word) { return text.attributesAt(text.string().indexOf(QLatin1String(word))); };
    const auto bold = [&](const char* word) { return at(word).value(TextAttributes::Font).value<QFont>().bold(); };
    const auto color = [&](const char* word) { return at(word).value(TextAttributes::ForegroundColor).value<QColor>(); };
    EXPECT_TRUE(bold("news"));
    EXPECT_FALSE(bold("of"));
    EXPECT_EQ(color("day"), style.colors[std::size_t(QRMessageFormatter::foregroundIndexForCode(4))]);
    EXPECT_EQ(color("of"), style.standardColor);
    EXPECT_EQ(color("by"), style.standardColor);
    EXPECT_EQ(at("https").value(TextAttributes::Link).toUrl(), QUrl(QStringLiteral("https://example.org/news")));
    EXPECT_FALSE(at("by").contains(TextAttributes::Link));
    for (const AttributedText::Run& run : text.runs())
        EXPECT_FALSE(run.attributes.contains(TextAttributes::BackgroundColor)) << run.range.location;
}

// The bar keeps its own background: reversed text is drawn in the topic's colours, never in the
// message view's background colour, which would leave it unseen on the bar.
TEST(QRTopicFieldTest, ReversedTextIsDrawnInTheTopicsColours)
{
    const QRMessageFormatter::Style style = testStyle();
    ASSERT_NE(style.backgroundColor, style.standardColor);
    const AttributedText text = QRTopicField::styledTopic(style, QFont(QStringLiteral("DejaVu Sans"), 9),
                                                          QStringLiteral("\x16" "turned\x16 plain \x03" "4\x16red\x16"),
                                                          QStringLiteral("ana"));
    ASSERT_EQ(text.string(), QStringLiteral("turned plain red by ana"));
    const auto color = [&](const char* word) {
        const AttributedText::Attributes at = text.attributesAt(text.string().indexOf(QLatin1String(word)));
        return at.value(TextAttributes::ForegroundColor).value<QColor>();
    };
    EXPECT_EQ(color("turned"), style.standardColor);
    EXPECT_EQ(color("red"), style.colors[std::size_t(QRMessageFormatter::foregroundIndexForCode(4))]);
}

TEST(QRTopicFieldTest, AClickOnTheLinkAsksForItAndElsewhereAsksToChangeTheTopic)
{
    QRTopicField field;
    shownField(field, 600);
    EXPECT_EQ(field.text(), QStringLiteral("news of the day see https://example.org/news by ana"));
    EXPECT_EQ(field.toolTip(), field.text());
    const std::optional<QPoint> link = linkPoint(field);
    ASSERT_TRUE(link) << "no link found in the field";
    QSignalSpy links(&field, &QRTopicField::linkClicked);
    QSignalSpy clicks(&field, &QRTopicField::clicked);
    QTest::mouseClick(&field, Qt::LeftButton, {}, *link);
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("https://example.org/news"));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(6, field.height() / 2));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(links.count(), 1);

    // Too narrow for the address: it is cut off, and no link is left to click.
    field.resize(70, 22);
    EXPECT_FALSE(linkPoint(field));
    field.clear();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(field.toolTip(), QStringLiteral("Click to change..."));
}
