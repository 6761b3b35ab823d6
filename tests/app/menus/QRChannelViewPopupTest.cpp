// The right click of the message view on the offscreen platform: a click on the nick in front of
// a line asks for the nick's popup with the nick, however wide the time-stamp gutter beside the
// text is; a click on the plain text asks for the channel's own popup.
#include "FormatterTestStyle.h"
#include "IRCChannel.h"
#include "QRMessageFormatter.h"
#include "QRTextAttributes.h"
#include "QuorPreferences.h"
#include "views/QRChannelView.h"
#include "views/QRRulerView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(QRChannelViewPopupTest, ARightClickOnTheNickAsksForTheNicksPopupBesideAWideGutter)
{
    QuorPreferences::sharedPreferences()->setTimeFormat(QStringLiteral("%H:%M:%S"));
    const QRMessageFormatter::Style style = testStyle();
    QRMessageFormatter formatter(style);
    QRChannelView view;
    view.setFont(style.font);
    view.resize(600, 300);
    view.show();
    view.gutterView()->setShowTimeStamp(true);
    // irssi is a member of the channel shown: its nick in front of the line is a link.
    const IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#quor"));
    channel->addUser(QStringLiteral("irssi"));
    view.setContext(channel.get());
    view.appendLine(formatter.attributedStringForMessage(
        QStringLiteral("a line of text"), {{QRNickName, QStringLiteral("irssi")}, {QRDate, qint64(1767323045)}}, 70, true));
    view.flush();
    ASSERT_GT(view.viewport()->x(), 20) << "the gutter is a margin beside the viewport";
    const QRChannelView::Visible shown = view.visibleLines().front();
    const int middle = shown.y + shown.height / 2;
    const int messageX = view.layoutManager().typesetter().messageX();

    QSignalSpy asked(&view, &QRChannelView::popupRequested);
    const struct {
        QPoint at;
        const char* event;
        QStringList params;
    } cases[] = {
        {{messageX - 12, middle}, "OnNickLinkPopup", {QStringLiteral("irssi")}},
        {{messageX + 40, middle}, "OnChannelViewPopup", {}},
    };
    for (const auto& c : cases) {
        asked.clear();
        QContextMenuEvent click(QContextMenuEvent::Mouse, c.at, view.viewport()->mapToGlobal(c.at));
        QApplication::sendEvent(view.viewport(), &click);
        ASSERT_EQ(asked.count(), 1) << c.event;
        EXPECT_EQ(asked.at(0).at(0).toString().toStdString(), c.event);
        EXPECT_EQ(asked.at(0).at(1).toStringList().join(QLatin1Char(',')).toStdString(), c.params.join(QLatin1Char(',')).toStdString())
            << c.event;
    }
    view.setContext(nullptr);
}
