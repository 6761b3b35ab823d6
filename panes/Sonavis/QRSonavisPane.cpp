#include "QRSonavisPane.h"

#include "QRAudioDeviceSet.h"
#include "QRAudioDevices.h"
#include "QuorPreferences.h"
#include "QRLevelMeterView.h"

#include <QAudioDevice>
#include <QCamera>
#include <QDir>
#include <QLibraryInfo>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace {

const int Rates[] = {4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000};
const std::pair<const char*, quint32> Codecs[] = {{"IMA 4:1", QRAudioCodec::Ima4},
                                                  {"Linear PCM", QRAudioCodec::Twos},
                                                  {"mu-Law 2:1", QRAudioCodec::Ulaw},
                                                  {"A-Law 2:1", QRAudioCodec::Alaw}};

// Qt's FFmpeg media backend when it is installed, as the sound module chooses it (its GStreamer
// backend crashes where some elements are missing), unless the user chose one.
void chooseMediaBackend()
{
    if (!qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        return;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
    if (!plugins.entryList({QStringLiteral("*ffmpegmediaplugin*")}, QDir::Files).isEmpty())
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace

QRSonavisPane::QRSonavisPane() = default;

QRSonavisPane::~QRSonavisPane()
{
    stopCapture();
}

QWidget* QRSonavisPane::assignMainView()
{
    auto* view = new QWidget;
    auto* sound = new QGroupBox(tr("Sound input"), view);
    m_soundInput = new QLabel(sound);
    m_soundInput->setObjectName(QStringLiteral("soundInput"));
    m_noSoundInput = new QLabel(sound);
    m_noSoundInput->setObjectName(QStringLiteral("noSoundInput"));
    m_rate = new QComboBox(sound);
    m_rate->setObjectName(QStringLiteral("sampleRate"));
    for (int rate : Rates)
        m_rate->addItem(tr("%1 Hz").arg(rate), rate);
    m_size = new QComboBox(sound);
    m_size->setObjectName(QStringLiteral("sampleSize"));
    m_size->addItem(tr("16 bits"), 16);
    m_size->addItem(tr("8 bits"), 8);
    m_channels = new QComboBox(sound);
    m_channels->setObjectName(QStringLiteral("channelCount"));
    m_channels->addItem(tr("Mono"), 1);
    m_channels->addItem(tr("Stereo"), 2);
    m_codec = new QComboBox(sound);
    m_codec->setObjectName(QStringLiteral("codec"));
    for (const auto& [name, code] : Codecs)
        m_codec->addItem(tr(name), code);
    m_levelView = new QRLevelMeterView(sound);
    m_levelView->setObjectName(QStringLiteral("inputLevelMeter"));
    auto* soundForm = new QFormLayout(sound);
    soundForm->addRow(tr("Device:"), m_soundInput);
    soundForm->addRow(m_noSoundInput);
    soundForm->addRow(tr("Rate:"), m_rate);
    soundForm->addRow(tr("Sample size:"), m_size);
    soundForm->addRow(tr("Channels:"), m_channels);
    soundForm->addRow(tr("Compression:"), m_codec);
    soundForm->addRow(tr("Input level:"), m_levelView);

    auto* video = new QGroupBox(tr("Video input"), view);
    m_noVideoInput = new QLabel(video);
    m_noVideoInput->setObjectName(QStringLiteral("noVideoInput"));
    m_preview = new QLabel(video);
    m_preview->setObjectName(QStringLiteral("videoPreview"));
    m_preview->setFixedSize(160, 120);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("background: black"));
    auto* videoLayout = new QVBoxLayout(video);
    videoLayout->addWidget(m_noVideoInput);
    videoLayout->addWidget(m_preview);

    auto* layout = new QVBoxLayout(view);
    layout->addWidget(sound);
    layout->addWidget(video);
    layout->addStretch();

    for (QComboBox* box : {m_rate, m_size, m_channels, m_codec})
        QObject::connect(box, &QComboBox::activated, this, [this] { restartCapture(); });
    m_levels.setInterval(50);
    QObject::connect(&m_levels, &QTimer::timeout, this, [this] {
        m_levelView->setLevel(m_capture ? m_capture->level() : 0);
    });
    return view;
}

void QRSonavisPane::showFormat(const QRAudioCodec::Format& format)
{
    auto pick = [](QComboBox* box, const QVariant& value) {
        const int at = box->findData(value);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    pick(m_rate, format.sampleRate);
    pick(m_size, format.sampleSize);
    pick(m_channels, format.channelCount);
    pick(m_codec, format.codec);
}

QRAudioCodec::Format QRSonavisPane::chosenFormat() const
{
    return {m_rate->currentData().toInt(), m_size->currentData().toInt(), m_channels->currentData().toInt(),
            m_codec->currentData().toUInt()};
}

void QRSonavisPane::willSelect()
{
    loadMainView();
    chooseMediaBackend();
    showFormat(QRAudioCaptureSettings::load());
    if (!m_devices)
        m_devices = std::make_unique<QRAudioDeviceSet>();
    const QStringList inputs = m_devices->inputNames();
    m_hasSound = !inputs.isEmpty();
    for (QComboBox* box : {m_rate, m_size, m_channels, m_codec})
        box->setEnabled(m_hasSound);
    if (m_hasSound) {
        m_noSoundInput->clear();
        m_noSoundInput->hide();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        m_soundInput->setText(device.isNull() ? inputs.first() : device.description());
        restartCapture();
    } else {
        m_soundInput->setText(tr("None"));
        m_noSoundInput->setText(tr("No audio input devices found"));
        m_noSoundInput->show();
    }
    if (QMediaDevices::videoInputs().isEmpty()) {
        m_noVideoInput->setText(tr("No video input devices found"));
        m_noVideoInput->show();
        m_preview->hide();
    } else {
        m_noVideoInput->clear();
        m_noVideoInput->hide();
        m_preview->show();
        startPreview();
    }
}

void QRSonavisPane::restartCapture()
{
    stopCapture();
    if (!m_hasSound)
        return;
    m_capture = m_devices->makeCapture();
    QString error;
    // The page only shows the level: the captured chunks are dropped.
    if (!m_capture->start(chosenFormat(), [](const quint8*, qsizetype) {}, &error)) {
        m_capture.reset();
        m_noSoundInput->setText(error);
        m_noSoundInput->show();
        return;
    }
    m_levels.start();
}

void QRSonavisPane::stopCapture()
{
    m_levels.stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    if (m_levelView)
        m_levelView->setLevel(0);
}

void QRSonavisPane::startPreview()
{
    m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    m_session = std::make_unique<QMediaCaptureSession>();
    m_videoSink = std::make_unique<QVideoSink>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_videoSink.get());
    QObject::connect(m_videoSink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        const QImage image = frame.toImage();
        if (!image.isNull())
            m_preview->setPixmap(QPixmap::fromImage(image.scaled(m_preview->size(), Qt::KeepAspectRatio)));
    });
    m_camera->start();
}

void QRSonavisPane::willUnselect()
{
    stopCapture();
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
    m_session.reset();
    m_videoSink.reset();
    if (m_hasSound)
        QRAudioCaptureSettings::save(chosenFormat());
    preferences()->setNeedsSave(true);
}

// The plug-in's root object: a fresh pane each time the page is shown.
class QRSonavisPaneFactory : public QObject, public QRPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QRPreferencePaneFactory_iid)
    Q_INTERFACES(QRPreferencePaneFactory)
public:
    QRPreferencePane* createPane() override { return new QRSonavisPane; }
};

#include "QRSonavisPane.moc"
