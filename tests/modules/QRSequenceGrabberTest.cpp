// The capture of the Audio & Video page: the video settings as the preferences keep them, the
// camera format they and the low-latency box choose, and (no camera here) no video channel.
#include "QRSequenceGrabber.h"

#include <gtest/gtest.h>

namespace {

using namespace QRVideoCaptureSettings;

TEST(QRSequenceGrabberTest, VideoSettingsReadBackAndOddOnesGiveTheDefaults)
{
    struct Case {
        const char* bytes;
        Settings read;
    };
    const Case cases[] = {
        {"640,480,30,/dev/video0", {"/dev/video0", {640, 480, 30}}},
        {"0,0,0,", {"", {}}},
        // A camera's id may hold commas: it is the rest of the text.
        {"1280,720,60,usb,cam,2", {"usb,cam,2", {1280, 720, 60}}},
        {"", {}},
        {"640,480,30", {}},
        {"640,tall,30,cam", {}},
        {"-640,480,30,cam", {}},
        {"640,480,5000,cam", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fromBytes(c.bytes), c.read);
        EXPECT_EQ(fromBytes(toBytes(c.read)), c.read);
    }
}

TEST(QRSequenceGrabberTest, TheSettingsAndTheLowLatencyBoxChooseTheCamerasFormat)
{
    const QList<Offered> offered{{{1280, 720, 10}, false}, {{1280, 720, 30}, true}, {{640, 480, 15}, false},
                                {{640, 480, 30}, false},  {{640, 480, 30}, true},  {{320, 240, 60}, true}};
    struct Case {
        Format wanted;
        bool lowLatency;
        int chosen;
    };
    const Case cases[] = {
        {{640, 480, 15}, false, 2},   // the size and rate asked for
        {{1280, 720, 30}, false, 1},
        {{1280, 720, 25}, false, 0},  // the size, at another rate
        {{800, 600, 30}, false, -1},  // a size the camera lacks: its own format
        {{}, false, -1},              // none asked: its own format
        {{1280, 720, 30}, true, 0},   // low latency: uncompressed before a higher rate
        {{640, 480, 15}, true, 3},    // uncompressed at the highest rate
        {{}, true, 3},                // of any size
        {{800, 600, 30}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted.width << "x" << c.wanted.height << "@" << c.wanted.frameRate << " " << c.lowLatency);
        EXPECT_EQ(choose(offered, c.wanted, c.lowLatency), c.chosen);
    }
}

TEST(QRSequenceGrabberTest, WithoutACameraThereIsNoVideoChannelNorSettingsOfOne)
{
    if (!QRSequenceGrabber::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    QRSequenceGrabber grabber(nullptr);
    grabber.setRecordVideo(true);
    grabber.setLowLatency(true);
    EXPECT_FALSE(grabber.recordVideo());
    EXPECT_FALSE(grabber.channelTypes().contains(QRSequenceGrabber::VideoChannel));
    EXPECT_TRUE(grabber.channelSettings(QRSequenceGrabber::VideoChannel).isEmpty());
    EXPECT_TRUE(grabber.videoInputName().isEmpty());
}

} // namespace
