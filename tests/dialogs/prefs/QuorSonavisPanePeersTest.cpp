// The "Audio & Video" page of the preferences in the real program under Xvfb. With a private
// PulseAudio whose microphone is a sine source the page's input meter moves, and a rate chosen
// there is still chosen after leaving the page and showing it again; without an audio server the
// page says there is no audio input, and (no camera here) no video input. Screenshots of both go
// to the output folder.
#include "QuorRun.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "TestWait.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The page's toolbar button (its "&" doubled, as a button's text shows it).
const QString PageButton = QStringLiteral("Audio && Video");

class QuorSonavisPanePeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    }
    bool shownWidget(const QString& className, const QString& text) const
    {
        return waitUntil([&] { return quor.widget(className, text).has_value(); }, 15000);
    }
    bool clickOn(const QString& className, const QString& text) const
    {
        if (!shownWidget(className, text))
            return false;
        quor.click(quor.widget(className, text)->rect.center());
        return true;
    }
    QString textOf(const QString& name) const
    {
        const std::optional<ShownWidget> widget = quor.widgetNamed(name);
        return widget ? widget->text : QString();
    }
    // Opens the preferences on the Audio & Video page.
    bool openPage() const
    {
        return quor.keyInMainWindow(QStringLiteral("ctrl+comma")) && clickOn(QStringLiteral("QRDraggableButton"), PageButton)
            && waitUntil([&] { return quor.widgetNamed(QStringLiteral("inputLevelMeter")).has_value(); }, 15000);
    }
    QuorRun quor;
};

TEST_F(QuorSonavisPanePeersTest, TheMeterMovesWithTheMicrophoneAndAChosenRateIsKept)
{
    QString why;
    std::unique_ptr<RunningPeer> audio = SpeechPeers::startAudioServer(&why);
    REQUIRE_PEER(audio, why);
    for (const QStringList& command : {QStringList{"load-module", "module-sine-source", "source_name=mic", "frequency=440"},
                                       QStringList{"set-default-source", "mic"}}) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + SpeechPeers::pulseServer(*audio)} + command);
        ASSERT_TRUE(pactl.waitForFinished(10000) && pactl.exitCode() == 0) << pactl.readAllStandardError().constData();
    }
    quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), SpeechPeers::pulseServer(*audio));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow());
    ASSERT_TRUE(openPage()) << quor.output().toStdString();

    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> meter = quor.widgetNamed(QStringLiteral("inputLevelMeter"));
        return meter && meter->level > 17 && meter->meterWidth > 0;
    }, 15000)) << quor.output().toStdString();
    EXPECT_TRUE(textOf(QStringLiteral("noSoundInput")).isEmpty());
    quor.screenshot(QStringLiteral("audio-video-page"));

    // Choose 22050 Hz.
    const std::optional<ShownWidget> rate = quor.widgetNamed(QStringLiteral("sampleRate"));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->text, QStringLiteral("8000 Hz"));
    quor.click(rate->rect.center());
    std::optional<ShownItems> list;
    ASSERT_TRUE(waitUntil([&] {
        list = quor.itemView(QStringLiteral("QComboBoxListView"));
        return list && list->find(QStringLiteral("22050 Hz"));
    }, 15000));
    quor.click(list->cellOf(QStringLiteral("22050 Hz")).center());
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("sampleRate")) == QLatin1String("22050 Hz"); }, 15000));
    // The capture starts again in the new format and the meter moves again.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> meter = quor.widgetNamed(QStringLiteral("inputLevelMeter"));
        return meter && meter->level > 17;
    }, 15000));

    // Another page, then this one again: a new pane shows the stored rate.
    ASSERT_TRUE(clickOn(QStringLiteral("QToolButton"), QStringLiteral("Logs")));
    ASSERT_TRUE(waitUntil([&] { return !quor.widgetNamed(QStringLiteral("sampleRate")).has_value(); }, 15000));
    ASSERT_TRUE(clickOn(QStringLiteral("QToolButton"), QStringLiteral("Show All")));
    ASSERT_TRUE(clickOn(QStringLiteral("QRDraggableButton"), PageButton));
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("sampleRate")) == QLatin1String("22050 Hz"); }, 15000));
}

TEST_F(QuorSonavisPanePeersTest, WithoutDevicesThePageSaysSo)
{
    // An audio server that is not there: no sound input; this machine has no camera.
    quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + quor.homeDir() + QStringLiteral("/no-server"));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow());
    ASSERT_TRUE(openPage()) << quor.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("noSoundInput")) == QLatin1String("No audio input devices found"); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("noVideoInput")) == QLatin1String("No video input devices found"); }, 15000));
    const std::optional<ShownWidget> rate = quor.widgetNamed(QStringLiteral("sampleRate"));
    ASSERT_TRUE(rate);
    EXPECT_FALSE(rate->enabled);
    quor.screenshot(QStringLiteral("audio-video-page-no-devices"));
}

} // namespace
