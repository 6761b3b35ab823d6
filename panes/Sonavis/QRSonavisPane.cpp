/*
 * Runs a preferences page that captures sound and camera while it is selected. willSelect() builds
 * the widgets, creates the grabber and arms a one-shot timer that leads to startCapture();
 * willUnselect() stops, hands each channel's settings to the preferences and destroys the grabber.
 * A null m_grabber therefore means the page is not selected, and the slots and dialog handlers
 * check it before acting. Changes to a running capture follow one order: stopCapture(), change the
 * grabber, startCapture(). The labels come from showChannels(), which also wipes error texts
 * written by the other methods.
 */
#include "QRSonavisPane.h"

#include "QRAudioDeviceSet.h"
#include "QRSequenceGrabber.h"
#include "QRSoundSettingsDialog.h"
#include "QRVideoSettingsDialog.h"
#include "QuorPreferences.h"
#include "QRLevelMeterView.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Qt's FFmpeg media backend when it is installed, as the sound module chooses it (its GStreamer
// backend crashes where some elements are missing), unless the user chose one.
void chooseMediaBackend()
{
    // A variable that is set but empty counts as not set here, so the choice below still applies
    // to it.
    if (!qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        return;
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
    // The wildcards allow for a platform's library prefix and suffix, as in
    // libffmpegmediaplugin.so. Without a match the variable stays untouched and Qt picks its own
    // default.
    if (!plugins.entryList({QStringLiteral("*ffmpegmediaplugin*")}, QDir::Files).isEmpty())
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

QLabel* namedLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

void QRVideoView::initializePreview()
{
    // Needs setSequenceGrabber() first; with no grabber set the call does nothing.
    if (m_grabber)
        m_grabber->setVideoPreview(this);
}

QRSonavisPane::QRSonavisPane() = default;

QRSonavisPane::~QRSonavisPane()
{
    // Covers a pane destroyed while still selected. stopCapture() copes with a page that was never
    // built or has no grabber. Settings are not stored on this path, only in willUnselect().
    stopCapture();
}

// Builds the widgets and connects them, without needing a grabber: the slots connected here return
// or show level 0 while m_grabber is null. Texts and visibility are left to showChannels().
QWidget* QRSonavisPane::assignMainView()
{
    auto* view = new QWidget;
    auto* sound = new QGroupBox(tr("Sound input"), view);
    m_soundInput = namedLabel("soundInput", sound);
    m_soundFormat = namedLabel("soundFormat", sound);
    m_noSoundInput = namedLabel("noSoundInput", sound);
    m_levelView = new QRLevelMeterView(sound);
    m_levelView->setObjectName(QStringLiteral("inputLevelMeter"));
    m_soundOptions = new QPushButton(tr("Options..."), sound);
    m_soundOptions->setObjectName(QStringLiteral("soundOptions"));
    auto* soundForm = new QFormLayout(sound);
    soundForm->addRow(tr("Input:"), m_soundInput);
    soundForm->addRow(tr("Format:"), m_soundFormat);
    soundForm->addRow(m_noSoundInput);
    soundForm->addRow(tr("Input level:"), m_levelView);
    soundForm->addRow(m_soundOptions);

    auto* video = new QGroupBox(tr("Video input"), view);
    m_videoInput = namedLabel("videoInput", video);
    m_noVideoInput = namedLabel("noVideoInput", video);
    m_previewView = new QRVideoView(video);
    m_previewView->setObjectName(QStringLiteral("videoPreview"));
    m_previewView->setFixedSize(160, 120);
    m_noPreview = namedLabel("noVideoPreview", video);
    // Same size as the preview, because showChannels() shows one of the two in place of the other.
    m_noPreview->setFixedSize(160, 120);
    m_noPreview->setAlignment(Qt::AlignCenter);
    m_noPreview->setFrameShape(QFrame::Box);
    m_noPreview->setText(tr("None"));
    m_videoOptions = new QPushButton(tr("Options..."), video);
    m_videoOptions->setObjectName(QStringLiteral("videoOptions"));
    m_lowLatency = new QCheckBox(tr("Low latency"), video);
    m_lowLatency->setObjectName(QStringLiteral("lowLatency"));
    auto* videoButtons = new QHBoxLayout;
    videoButtons->addWidget(m_videoOptions);
    videoButtons->addWidget(m_lowLatency);
    videoButtons->addStretch();
    auto* videoForm = new QFormLayout(video);
    videoForm->addRow(tr("Camera:"), m_videoInput);
    videoForm->addRow(m_noVideoInput);
    videoForm->addRow(tr("Preview:"), m_previewView);
    videoForm->addRow(QString(), m_noPreview);
    videoForm->addRow(videoButtons);

    auto* layout = new QVBoxLayout(view);
    layout->addWidget(sound);
    layout->addWidget(video);
    layout->addStretch();

    QObject::connect(m_soundOptions, &QPushButton::clicked, this, &QRSonavisPane::soundOptionsAction);
    QObject::connect(m_videoOptions, &QPushButton::clicked, this, &QRSonavisPane::videoOptionsAction);
    QObject::connect(m_lowLatency, &QCheckBox::toggled, this, &QRSonavisPane::videoLowLatency);
    m_levels.setInterval(50);
    // At 50 ms the meter is refreshed about 20 times a second. The timer runs only between a
    // successful startCapture() with sound and the next stopCapture().
    QObject::connect(&m_levels, &QTimer::timeout, this, [this] { m_levelView->setLevel(m_grabber ? m_grabber->level() : 0); });
    m_start.setSingleShot(true);
    m_start.setInterval(500);
    QObject::connect(&m_start, &QTimer::timeout, this, [this] { startCapture(); });
    return view;
}

void QRSonavisPane::willSelect()
{
    loadMainView();
    // A grabber that exists means the page is already selected; going on would replace it in the
    // middle of a capture.
    if (m_grabber)
        return;
    chooseMediaBackend();
    if (!m_devices)
        m_devices = std::make_unique<QRAudioDeviceSet>();
    // The grabber gets a bare pointer to the device set, so the set must outlive it. The header
    // declares m_devices before m_grabber, which makes the grabber go first on destruction; keep
    // that order.
    m_grabber = std::make_unique<QRSequenceGrabber>(m_devices.get());
    m_grabber->setRecordSound(true);
    m_grabber->setRecordVideo(true);
    // Reuses the label for a missing camera. The text stays until showChannels() next runs, which
    // hides or replaces it.
    QObject::connect(m_grabber.get(), &QRSequenceGrabber::videoError, this, [this](const QString& text) {
        m_noVideoInput->setText(tr("The camera cannot be used: %1").arg(text));
        m_noVideoInput->show();
    });
    // Read back rather than assumed: asking for a channel above does not mean there is a device
    // for it.
    const bool sound = m_grabber->recordSound();
    const bool video = m_grabber->recordVideo();
    if (sound)
        m_grabber->setEnableLevelMeter(true);
    if (video) {
        m_previewView->setSequenceGrabber(m_grabber.get());
        m_previewView->initializePreview();
    }
    showChannels();
    // Both channels start together, once the page has shown.
    if (sound || video)
        m_start.start();
}

// Brings labels, buttons and preview in line with the channels the grabber has; without a grabber
// both count as absent. It must run before startCapture(), not after, or it would wipe the error
// that a failed start shows.
void QRSonavisPane::showChannels()
{
    const bool sound = m_grabber && m_grabber->recordSound();
    const bool video = m_grabber && m_grabber->recordVideo();
    m_soundOptions->setEnabled(sound);
    m_noSoundInput->setVisible(!sound);
    m_noSoundInput->setText(sound ? QString() : tr("No audio input devices found"));
    m_soundInput->setText(sound ? m_grabber->soundInputName() : tr("None"));
    m_soundFormat->setText(sound ? QRSoundSettingsDialog::describe(m_grabber->soundSettings()) : QString());
    m_videoOptions->setEnabled(video);
    m_lowLatency->setEnabled(video);
    m_noVideoInput->setVisible(!video);
    m_noVideoInput->setText(video ? QString() : tr("No video input devices found"));
    m_videoInput->setText(video ? m_grabber->videoInputName() : tr("None"));
    m_previewView->setVisible(video);
    m_noPreview->setVisible(!video);
}

void QRSonavisPane::startCapture()
{
    if (!m_grabber)
        return;
    QString error;
    // On failure the level timer is not started, so the meter stays at the 0 that stopCapture()
    // gave it.
    if (!m_grabber->startRecord(&error)) {
        m_noSoundInput->setText(error);
        m_noSoundInput->show();
        return;
    }
    if (m_grabber->recordSound())
        m_levels.start();
}

void QRSonavisPane::stopCapture()
{
    // Cancels a start that is still pending, so leaving the page within the first 500 ms does not
    // begin a capture afterwards.
    m_start.stop();
    m_levels.stop();
    if (m_grabber)
        m_grabber->stopRecord();
    // The level timer is stopped by now, so the last level would otherwise stay on the meter.
    if (m_levelView)
        m_levelView->setLevel(0);
}

void QRSonavisPane::soundOptionsAction()
{
    if (!m_grabber || !m_grabber->recordSound())
        return;
    stopCapture();
    auto* dialog = new QRSoundSettingsDialog(m_grabber->soundInputs(), m_grabber->soundSettings(), mainView());
    // Deletion on close is deferred to the event loop, so the dialog still exists when the
    // finished handler reads its settings.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        // The page may have been left while the dialog was open; willUnselect() has then destroyed
        // the grabber.
        if (!m_grabber)
            return;
        if (result == QDialog::Accepted)
            m_grabber->setSoundSettings(dialog->settings());
        // Runs after Cancel too, since the capture was stopped before the dialog opened and has to
        // resume either way.
        showChannels();
        startCapture();
    });
    dialog->open();
}

// Same sequence as soundOptionsAction(). Sound stops as well, because stopCapture() ends the whole
// recording and not just the camera.
void QRSonavisPane::videoOptionsAction()
{
    if (!m_grabber || !m_grabber->recordVideo())
        return;
    stopCapture();
    auto* dialog = new QRVideoSettingsDialog(QRSequenceGrabber::videoInputs(), m_grabber->videoSettings(), mainView());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (!m_grabber)
            return;
        if (result == QDialog::Accepted)
            m_grabber->setVideoSettings(dialog->settings());
        showChannels();
        startCapture();
    });
    dialog->open();
}

void QRSonavisPane::videoLowLatency(bool on)
{
    if (!m_grabber)
        return;
    // Only a running capture with video needs the restart. Otherwise the flag is just set, and a
    // start still pending on m_start goes ahead by itself.
    const bool restart = m_grabber->recordVideo() && m_grabber->isRecording();
    if (restart)
        stopCapture();
    m_grabber->setLowLatency(on);
    if (restart)
        startCapture();
}

void QRSonavisPane::willUnselect()
{
    stopCapture();
    if (m_grabber) {
        // The settings have to be read before the reset below, as they live in the grabber.
        // Channels that do not exist are not in the list, so nothing is stored for them here.
        for (quint32 type : m_grabber->channelTypes())
            preferences()->setSGSettingsForChannelType(type, m_grabber->channelSettings(type));
        m_grabber.reset();
    }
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
