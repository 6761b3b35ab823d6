// The voice chat window and its level meters, offscreen: the meter lights level / 17 segments and
// draws a level once; the window follows only its own chat's notifications, and refusing an
// offer closes it without the chat ever touching the network.
#include "QRAudioChat.h"
#include "QRDCCAudioChat.h"
#include "kit/QRLevelMeterView.h"

#include "IRCEngineServices.h"
#include "NotificationCenter.h"

#include <QBuffer>
#include <QImage>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The count of lit segments and the count of redraws are checked apart, since a meter can show the
// right level and still repaint on each call.
TEST(QRLevelMeterViewTest, LightsOneSegmentPerSeventeenAndDrawsALevelOnce)
{
    QRLevelMeterView meter;
    // The count is level / 17 rounded down and held between 0 and 15: 16 gives 0, 254 gives 14,
    // 255 gives 15, 400 is capped at 15 and -3 gives 0.
    const std::pair<int, int> table[] = {{0, 0}, {16, 0}, {17, 1}, {33, 1}, {34, 2}, {254, 14}, {255, 15}, {400, 15}, {-3, 0}};
    for (const auto& [level, segments] : table) {
        meter.setLevel(level);
        EXPECT_EQ(meter.litSegments(), segments) << level;
    }
    const int before = meter.redraws();
    // The table ended with -3, which must leave the meter as if it were at 0, so setting 0 is no
    // change. The two calls with 100 then cost one redraw between them.
    meter.setLevel(0);
    meter.setLevel(0);
    EXPECT_EQ(meter.redraws(), before);
    meter.setLevel(100);
    meter.setLevel(100);
    EXPECT_EQ(meter.redraws(), before + 1);
}

class QRAudioChatWindowTest : public testing::Test {
protected:
    std::shared_ptr<QRDCCAudioChat> makeChat(const QString& nick)
    {
        // The chat is built but not started, so these tests open no socket and drive the window
        // through clicks and posted notifications.
        auto chat = std::make_shared<QRDCCAudioChat>(0);
        chat->setNickname(QStringLiteral("me"));
        chat->setRemoteNickname(nick);
        return chat;
    }
    // Buttons are found by object name, so renaming one in the window breaks these tests even if
    // its text stays the same.
    static QPushButton* button(QWidget* window, const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); }
};

TEST_F(QRAudioChatWindowTest, AnOfferShowsAcceptAndRefuseAndRefusingClosesWithoutTheNetwork)
{
    std::shared_ptr<QRDCCAudioChat> chat = makeChat(QStringLiteral("pat"));
    // The window deletes itself when closed, and QPointer turns null at that moment, which is how
    // the test sees it.
    QPointer<QRAudioChat> window = new QRAudioChat(chat);
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Audio Chat with pat"));
    EXPECT_EQ(button(window, "ocButton")->text(), QStringLiteral("Accept"));
    EXPECT_TRUE(button(window, "refuseButton")->isVisible());
    button(window, "refuseButton")->click();
    // No event loop runs here, so deferred deletions have to be delivered by hand before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // The test still holds the chat after the window is gone, so it can show that refusing left it
    // without a listener, a connection or a port.
    EXPECT_FALSE(chat->isListen());
    EXPECT_FALSE(chat->isConnected());
    EXPECT_EQ(chat->dccPort(), 0);
}

TEST_F(QRAudioChatWindowTest, FollowsOnlyItsOwnChatsNotifications)
{
    std::shared_ptr<QRDCCAudioChat> chat = makeChat(QStringLiteral("pat"));
    std::shared_ptr<QRDCCAudioChat> other = makeChat(QStringLiteral("sam"));
    auto* window = new QRAudioChat(chat);
    window->show();
    NotificationCenter* centre = NotificationCenter::defaultCenter();
    // Both chats post under the same names, and just the sender's pointer differs. A window that
    // listened by name alone would react to these two posts.
    centre->post(QStringLiteral("DCCAudioChatDidFinishHandshake"), other.get());
    centre->post(QStringLiteral("DCCConnectionDidClose"), other.get());
    EXPECT_EQ(window->status(), QString());
    EXPECT_EQ(button(window, "ocButton")->text(), QStringLiteral("Accept"));

    centre->post(QStringLiteral("DCCAudioChatDidFinishHandshake"), chat.get());
    EXPECT_EQ(window->status(), QStringLiteral("Connected..."));
    EXPECT_EQ(button(window, "ocButton")->text(), QStringLiteral("Close"));
    centre->post(QStringLiteral("DCCConnectionDidClose"), chat.get());
    EXPECT_EQ(window->status(), QStringLiteral("Closed..."));
    // Closing must also bring the input meter to 0, so that it does not stay lit at the last level
    // heard.
    EXPECT_EQ(window->inputLevelMeter()->level(), 0);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class AudioChatPictures final : public IRCUserPictures {
public:
    QByteArray pictureDataForNick(const QString& nick) const override
    {
        // The nick is matched without regard to case, so "pat" finds the picture. Any other nick
        // gets empty data, which stands for having no picture.
        if (nick.compare(QStringLiteral("PAT"), Qt::CaseInsensitive) != 0)
            return {};
        QImage red(20, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        return png;
    }
};

TEST_F(QRAudioChatWindowTest, ThePeersAddressBookPictureIsShown)
{
    AudioChatPictures pictures;
    // The service is given the address of a local object, so it is reset before that object goes
    // out of scope. Resetting it right after construction also shows that the window fetches its
    // picture while being built.
    IRCEngineServices::setUserPictures(&pictures);
    auto* window = new QRAudioChat(makeChat(QStringLiteral("pat")));
    IRCEngineServices::setUserPictures(nullptr);
    const QPixmap target = window->findChild<QLabel*>(QStringLiteral("targetImage"))->pixmap();
    const QPixmap sender = window->findChild<QLabel*>(QStringLiteral("senderImage"))->pixmap();
    // The source picture is 20 by 20, so a pixel at 24, 24 exists only if the label's pixmap is
    // larger than that. The local side, "me", has no picture and must not be red.
    EXPECT_EQ(target.toImage().pixelColor(24, 24), QColor(Qt::red));
    EXPECT_NE(sender.toImage().pixelColor(24, 24), QColor(Qt::red));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
