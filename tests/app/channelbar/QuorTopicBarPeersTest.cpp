// The topic bar of the real program under Xvfb, against ngircd and irssi: a topic irssi sets with
// bold, a colour and a web address is shown in the bar above the messages with the address as a
// link (where the program's test probe says the field finds it); a click on the link opens it
// through the desktop (an xdg-open stand-in records it) instead of asking for a new topic. The
// screenshot is kept; the styles themselves are checked offscreen (QRTopicFieldTest). A topic
// that leaves a direction override open is set apart, so "by" and its setter read as they should.
#include "DesktopOpenerStandIn.h"
#include "QuorPeersFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorTopicBarPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The desktop's opener, standing in: it writes down what it was asked to open.
        ASSERT_TRUE(opener.isValid());
    }

    DesktopOpenerStandIn opener;
};

} // namespace

TEST_F(QuorTopicBarPeersTest, AStyledTopicIsDrawnWithItsColourAndItsLinkOpens)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("ShowFavorites"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/topic #quor \x02news\x02 \x03" "4\x02red words\x02\x03 at https://example.org/topic-link"));
    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("topic-link")));
    // The field shows the topic, its address as a link.
    std::optional<ShownWidget> field;
    ASSERT_TRUE(waitUntil([&] {
        field.reset();
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.className == QStringLiteral("QRTopicField") && widget.text.contains(QStringLiteral("red words")) &&
                !widget.links.isEmpty())
                field = widget;
        }
        return field.has_value();
    }, 20000)) << "no topic with a link is shown";
    EXPECT_TRUE(field->text.contains(QStringLiteral("https://example.org/topic-link"))) << field->text.toStdString();
    EXPECT_FALSE(field->text.contains(QChar(0x03))) << "control codes are drawn, not shown";
    quor.screenshot(QStringLiteral("styled-topic"));

    // A click on the link opens it; the topic sheet does not come.
    ASSERT_TRUE(quor.clickOnce(field->links.front().center()));
    ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }, 10000)) << quor.output().toStdString();
    EXPECT_EQ(opener.opened(), QStringList{QStringLiteral("https://example.org/topic-link")});
    EXPECT_EQ(quor.windows().size(), 1) << "only the main window is open";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// A topic that leaves a right-to-left override open is set apart as an isolate in the bar, its
// tip and the channel's line: "by" and the setter read as they should after it.
TEST_F(QuorTopicBarPeersTest, ATopicLeavingAnOverrideOpenDoesNotTurnWhoSetIt)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("ShowFavorites"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    const QString topic = QStringLiteral("evil topic \u202E");
    irssi->type(QStringLiteral("/topic #quor ") + topic);
    const QString shown = QStringLiteral("\u2068") + topic + QStringLiteral("\u2069 by irssi");
    std::optional<ShownWidget> field;
    ASSERT_TRUE(waitUntil([&] {
        field.reset();
        for (const ShownWidget& widget : quor.widgets()) {
            if (widget.className == QStringLiteral("QRTopicField") && widget.text.contains(QStringLiteral("evil")))
                field = widget;
        }
        return field.has_value();
    }, 20000)) << "no topic is shown";
    EXPECT_EQ(field->text, shown);
    EXPECT_EQ(field->toolTip, shown);
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("Topic changed to: \"\u2068") + topic
                                                  + QStringLiteral("\u2069\" by irssi")));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
