// The sound input settings as the preferences keep them ("SGSoundSettings"): what is written reads
// back, settings kept before the gain and the input were read as before, unusable ones give the
// defaults, and settings naming an input that is not there give the defaults too.
#include "QRAudioDevices.h"

#include <gtest/gtest.h>

namespace {

using QRAudioCaptureSettings::Settings;

Settings settingsOf(int rate, int size, int channels, quint32 codec, int gain, const char* input)
{
    Settings settings;
    settings.format = {rate, size, channels, codec};
    settings.gainPercent = gain;
    settings.input = input;
    return settings;
}

TEST(AudioCaptureSettingsTest, WhatIsWrittenReadsBackAndOddSettingsGiveTheDefaults)
{
    const Settings defaults;
    EXPECT_EQ(defaults, settingsOf(8000, 16, 1, QRAudioCodec::Ima4, 100, ""));
    struct Case {
        const char* bytes;
        Settings read;
    };
    const Case cases[] = {
        {"22050,8,2,ulaw,35,alsa_input.usb-mic", settingsOf(22050, 8, 2, QRAudioCodec::Ulaw, 35, "alsa_input.usb-mic")},
        // An input's id may hold commas: it is the rest of the text.
        {"11025,16,1,twos,0,mic,left,2", settingsOf(11025, 16, 1, QRAudioCodec::Twos, 0, "mic,left,2")},
        // Settings of four fields: 100 % of the default input.
        {"16000,16,1,alaw", settingsOf(16000, 16, 1, QRAudioCodec::Alaw, 100, "")},
        {"", defaults},
        {"8000,16,1", defaults},
        {"8000,24,1,ima4,100,", defaults},   // a size no stream has
        {"8000,16,1,MAC3,100,", defaults},   // a codec nothing here sends
        {"8000,16,1,ima4,140,", defaults},   // a gain past 100 %
        {"8000,16,1,ima4,loud,", defaults},  // a gain that is no number
        {"8000,16,1,ima4,50", defaults},     // five fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Settings read = QRAudioCaptureSettings::fromBytes(c.bytes);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(QRAudioCaptureSettings::fromBytes(QRAudioCaptureSettings::toBytes(read)), read);
    }
}

TEST(AudioCaptureSettingsTest, SettingsNamingAnInputThatIsNotThereGiveTheDefaults)
{
    const QList<QRAudioInput> inputs{{"builtin", QStringLiteral("Built-in Audio")}, {"usb", QStringLiteral("USB Microphone")}};
    const Settings usb = settingsOf(22050, 16, 1, QRAudioCodec::Ulaw, 40, "usb");
    EXPECT_EQ(QRAudioCaptureSettings::applicable(usb, inputs), usb);
    const Settings anyInput = settingsOf(22050, 16, 1, QRAudioCodec::Ulaw, 40, "");
    EXPECT_EQ(QRAudioCaptureSettings::applicable(anyInput, inputs), anyInput);
    EXPECT_EQ(QRAudioCaptureSettings::applicable(settingsOf(22050, 16, 1, QRAudioCodec::Ulaw, 40, "gone"), inputs), Settings());
    EXPECT_EQ(QRAudioCaptureSettings::applicable(usb, {}), Settings());
}

} // namespace
