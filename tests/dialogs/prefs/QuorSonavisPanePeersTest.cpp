// The "Audio & Video" page of the preferences in the real program under Xvfb, against a private
// PulseAudio: two null sinks, whose monitors are remapped into the microphones "ToneMicrophone"
// and "QuietMicrophone" (Qt offers no monitor as an input), each with a tone pacat plays into its
// sink, loud into the first and soft into the second. The page's input meter (the probe's
// "level") rises with the tone and falls when it stops; the sound input settings dialog chooses
// the input, rate and gain, the meter follows what it chose, and a new page shows what was
// stored. Without an audio server the page says there is no audio input; without a camera (none
// here) it says there is no video input, the preview says none, and video settings stored before
// are kept. Screenshots go to the output folder.
#include "QuorRun.h"
#include "RequirePeer.h"
#include "SpeechPeers.h"
#include "TestWait.h"

#include <QFile>
#include <QProcess>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The page's toolbar button (its "&" doubled, as a button's text shows it).
const QString PageButton = QStringLiteral("Audio && Video");
const QString DialogTitle = QStringLiteral("Sound Input Settings");
// The tones' peaks: levels 156 and 31 (a level is a peak over 128).
constexpr int LoudPeak = 20000;
constexpr int SoftPeak = 4000;

class QuorSonavisPanePeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    }
    // The place of the shown widget named name (none while it is not shown).
    std::function<std::optional<QPoint>()> placeOf(const QString& name) const
    {
        return [this, name]() -> std::optional<QPoint> {
            const std::optional<ShownWidget> widget = quor.widgetNamed(name);
            return widget && widget->enabled ? std::optional<QPoint>(widget->rect.center()) : std::nullopt;
        };
    }
    QString textOf(const QString& name) const
    {
        const std::optional<ShownWidget> widget = quor.widgetNamed(name);
        return widget ? widget->text : QString();
    }
    int level() const
    {
        const std::optional<ShownWidget> meter = quor.widgetNamed(QStringLiteral("inputLevelMeter"));
        return meter ? meter->level : -1;
    }
    bool shown(const QString& name) const { return quor.widgetNamed(name).has_value(); }
    // Opens the preferences on the Audio & Video page.
    testing::AssertionResult openPage() const
    {
        testing::AssertionResult opened = quor.keyUntil(QStringLiteral("ctrl+comma"), [&] {
            return quor.widget(QStringLiteral("QRDraggableButton"), PageButton).has_value();
        }, QuorWindow::main());
        if (!opened)
            return opened;
        return quor.clickUntil([&]() -> std::optional<QPoint> {
            const std::optional<ShownWidget> button = quor.widget(QStringLiteral("QRDraggableButton"), PageButton);
            return button ? std::optional<QPoint>(button->rect.center()) : std::nullopt;
        }, [&] { return shown(QStringLiteral("inputLevelMeter")); });
    }
    // Another page, then this one again: a new pane.
    testing::AssertionResult reopenPage() const
    {
        auto button = [&](const QString& className, const QString& text) {
            return [=, this]() -> std::optional<QPoint> {
                const std::optional<ShownWidget> widget = quor.widget(className, text);
                return widget ? std::optional<QPoint>(widget->rect.center()) : std::nullopt;
            };
        };
        testing::AssertionResult left = quor.clickUntil(button(QStringLiteral("QToolButton"), QStringLiteral("Logs")),
                                                        [&] { return !shown(QStringLiteral("inputLevelMeter")); });
        if (!left)
            return left;
        testing::AssertionResult all = quor.clickUntil(button(QStringLiteral("QToolButton"), QStringLiteral("Show All")), [&] {
            return quor.widget(QStringLiteral("QRDraggableButton"), PageButton).has_value();
        });
        if (!all)
            return all;
        return quor.clickUntil(button(QStringLiteral("QRDraggableButton"), PageButton),
                               [&] { return shown(QStringLiteral("inputLevelMeter")); });
    }
    // The button of the sound settings dialog with that text.
    std::optional<QPoint> dialogButton(const QString& text) const
    {
        for (const ShownWidget& widget : quor.widgets())
            if (widget.window == DialogTitle && widget.className == QLatin1String("QPushButton") && widget.text == text)
                return widget.rect.center();
        return std::nullopt;
    }
    // Chooses item in the dialog's pop-up named name.
    testing::AssertionResult choose(const QString& name, const QString& item) const
    {
        std::optional<ShownItems> list;
        testing::AssertionResult opened = quor.clickUntil(placeOf(name), [&] {
            list = quor.itemView(QStringLiteral("QComboBoxListView"));
            return list && list->find(item);
        });
        if (!opened)
            return opened;
        testing::AssertionResult clicked = quor.clickOnce(list->cellOf(item).center());
        if (!clicked)
            return clicked;
        if (!waitUntil([&] { return textOf(name) == item; }, 15000))
            return testing::AssertionFailure() << name.toStdString() << " shows " << textOf(name).toStdString();
        return testing::AssertionSuccess();
    }
    // Sets the dialog's gain slider to percent (a multiple of ten) with its keys.
    testing::AssertionResult setGain(int percent) const
    {
        testing::AssertionResult focused = quor.clickUntil(placeOf(QStringLiteral("inputGain")), [&] {
            const std::optional<ShownWidget> slider = quor.widgetNamed(QStringLiteral("inputGain"));
            return slider && slider->focused;
        });
        if (!focused)
            return focused;
        QStringList keys{QStringLiteral("Home")};
        for (int i = 0; i < percent / 10; ++i)
            keys << QStringLiteral("Page_Up");
        for (const QString& key : keys)
            if (testing::AssertionResult pressed = quor.keyOnce(key); !pressed)
                return pressed;
        if (!waitUntil([&] { return textOf(QStringLiteral("inputGainValue")) == QStringLiteral("%1 %").arg(percent); }, 15000))
            return testing::AssertionFailure() << "the gain shows " << textOf(QStringLiteral("inputGainValue")).toStdString();
        return testing::AssertionSuccess();
    }
    // Opens the sound settings dialog, sets it, and takes it with OK.
    testing::AssertionResult setSound(const QString& input, const QString& rate, int gain) const
    {
        testing::AssertionResult opened = quor.clickUntil(placeOf(QStringLiteral("soundOptions")),
                                                          [&] { return shown(QStringLiteral("inputGain")); });
        for (testing::AssertionResult step : {opened, choose(QStringLiteral("soundInputDevice"), input),
                                              choose(QStringLiteral("sampleRate"), rate), setGain(gain)})
            if (!step)
                return step;
        const std::optional<QPoint> ok = dialogButton(QStringLiteral("OK"));
        if (!ok)
            return testing::AssertionFailure() << "the dialog shows no OK";
        testing::AssertionResult taken = quor.clickOnce(*ok);
        if (!taken)
            return taken;
        if (!waitUntil([&] { return !shown(QStringLiteral("inputGain")); }, 15000))
            return testing::AssertionFailure() << "the dialog stayed open";
        return testing::AssertionSuccess();
    }

    QuorRun quor;
};

// A private PulseAudio with the two microphones, each fed by its sink.
class AudioPeers {
public:
    bool start(QString* why)
    {
        server = SpeechPeers::startAudioServer(why);
        if (!server)
            return false;
        for (const char* name : {"tone", "quiet"}) {
            const QString feed = QString::fromLatin1(name) + QStringLiteral("feed");
            const QString mic = name == QByteArray("tone") ? QStringLiteral("ToneMicrophone") : QStringLiteral("QuietMicrophone");
            if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + feed,
                        QStringLiteral("rate=44100"), QStringLiteral("channels=1")},
                       why)
                || !pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + mic,
                           QStringLiteral("master=") + feed + QStringLiteral(".monitor"),
                           QStringLiteral("source_properties=device.description=") + mic},
                          why))
                return false;
        }
        return pactl({QStringLiteral("set-default-source"), QStringLiteral("ToneMicrophone")}, why);
    }
    bool pactl(const QStringList& arguments, QString* why) const
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + SpeechPeers::pulseServer(*server)} + arguments);
        if (process.waitForFinished(10000) && process.exitCode() == 0)
            return true;
        *why = QStringLiteral("pactl ") + arguments.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    // pacat playing a 440 Hz tone of peak into feed for a minute, until it is stopped.
    std::unique_ptr<RunningPeer> play(const QString& feed, int peak, QString* why) const
    {
        auto player = std::make_unique<RunningPeer>();
        QFile file(player->filePath(QStringLiteral("tone.raw")));
        if (!file.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write the tone");
            return nullptr;
        }
        std::vector<qint16> samples(44100 * 60);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(std::lrint(peak * std::sin(2 * M_PI * 440 * double(i) / 44100)));
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
        file.close();
        if (!player->launch(Peers::findProgram(QStringLiteral("pacat")),
                            {QStringLiteral("--server=") + SpeechPeers::pulseServer(*server), QStringLiteral("--device=") + feed,
                             QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                             QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), file.fileName()},
                            why))
            return nullptr;
        return player;
    }
    std::unique_ptr<RunningPeer> server;
};

TEST_F(QuorSonavisPanePeersTest, TheMeterFollowsAPlayedToneAndTheDialogsChoiceIsKept)
{
    AudioPeers audio;
    QString why;
    REQUIRE_PEER(audio.start(&why), why);
    REQUIRE_PEER(!Peers::findProgram(QStringLiteral("pacat")).isEmpty(), QStringLiteral("pacat is not installed"));
    std::unique_ptr<RunningPeer> soft = audio.play(QStringLiteral("quietfeed"), SoftPeak, &why);
    ASSERT_TRUE(soft) << why.toStdString();
    quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), SpeechPeers::pulseServer(*audio.server));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(openPage());
    EXPECT_EQ(textOf(QStringLiteral("soundInput")), QStringLiteral("ToneMicrophone"));
    EXPECT_EQ(textOf(QStringLiteral("soundFormat")), QStringLiteral("8000 Hz, 16 bits, Mono, IMA 4:1, gain 100 %"));
    EXPECT_TRUE(textOf(QStringLiteral("noSoundInput")).isEmpty());

    // The tone plays: the meter rises; it stops: the meter falls.
    std::unique_ptr<RunningPeer> loud = audio.play(QStringLiteral("tonefeed"), LoudPeak, &why);
    ASSERT_TRUE(loud) << why.toStdString();
    EXPECT_TRUE(waitUntil([&] { return level() > 120; }, 30000)) << level();
    quor.screenshot(QStringLiteral("audio-video-page"));
    loud.reset();
    EXPECT_TRUE(waitUntil([&] { return level() >= 0 && level() < 17; }, 30000)) << level();
    loud = audio.play(QStringLiteral("tonefeed"), LoudPeak, &why);
    ASSERT_TRUE(loud) << why.toStdString();

    // The soft microphone at 22050 Hz: the meter shows its tone.
    ASSERT_TRUE(setSound(QStringLiteral("QuietMicrophone"), QStringLiteral("22050 Hz"), 100));
    EXPECT_EQ(textOf(QStringLiteral("soundInput")), QStringLiteral("QuietMicrophone"));
    EXPECT_EQ(textOf(QStringLiteral("soundFormat")), QStringLiteral("22050 Hz, 16 bits, Mono, IMA 4:1, gain 100 %"));
    EXPECT_TRUE(waitUntil([&] { return level() >= 20 && level() <= 45; }, 30000)) << level();
    // The loud one at half its gain: the meter shows half its tone.
    ASSERT_TRUE(setSound(QStringLiteral("ToneMicrophone"), QStringLiteral("22050 Hz"), 50));
    EXPECT_TRUE(waitUntil([&] { return level() >= 60 && level() <= 95; }, 30000)) << level();
    quor.screenshot(QStringLiteral("audio-video-page-half-gain"));

    // A new page takes what was stored.
    ASSERT_TRUE(reopenPage());
    EXPECT_EQ(textOf(QStringLiteral("soundInput")), QStringLiteral("ToneMicrophone"));
    EXPECT_EQ(textOf(QStringLiteral("soundFormat")), QStringLiteral("22050 Hz, 16 bits, Mono, IMA 4:1, gain 50 %"));
    EXPECT_TRUE(waitUntil([&] { return level() >= 60 && level() <= 95; }, 30000)) << level();
}

TEST_F(QuorSonavisPanePeersTest, WithoutDevicesThePageSaysSoAndKeepsWhatWasStored)
{
    // Video settings stored while a camera was there.
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("SGVideoSettings"), QByteArray("640,480,30,/dev/video0")}}));
    // An audio server that is not there: no sound input; this machine has no camera.
    quor.setEnvironmentVariable(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + quor.homeDir() + QStringLiteral("/no-server"));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(openPage());
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("noSoundInput")) == QLatin1String("No audio input devices found"); }, 15000));
    EXPECT_EQ(textOf(QStringLiteral("noVideoInput")), QStringLiteral("No video input devices found"));
    EXPECT_EQ(textOf(QStringLiteral("noVideoPreview")), QStringLiteral("None"));
    EXPECT_FALSE(shown(QStringLiteral("videoPreview")));
    for (const char* name : {"soundOptions", "videoOptions", "lowLatency"}) {
        const std::optional<ShownWidget> button = quor.widgetNamed(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->enabled) << name;
    }
    EXPECT_EQ(level(), 0);
    quor.screenshot(QStringLiteral("audio-video-page-no-devices"));

    // Leaving the page stores nothing of channels that are not there; quitting writes the settings.
    ASSERT_TRUE(quor.clickUntil([&]() -> std::optional<QPoint> {
        const std::optional<ShownWidget> logs = quor.widget(QStringLiteral("QToolButton"), QStringLiteral("Logs"));
        return logs ? std::optional<QPoint>(logs->rect.center()) : std::nullopt;
    }, [&] { return !shown(QStringLiteral("inputLevelMeter")); }));
    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    const QVariantMap stored = quor.readPreferences();
    EXPECT_EQ(stored.value(QStringLiteral("SGVideoSettings")).toByteArray(), QByteArray("640,480,30,/dev/video0"));
    EXPECT_FALSE(stored.contains(QStringLiteral("SGSoundSettings")));
}

} // namespace
