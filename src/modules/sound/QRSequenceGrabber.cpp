/*
 * Runs the two channels of a capture: sound through a QRSoundCapture made at each start, video
 * through a QCamera held in a QMediaCaptureSession. The free functions turn the video settings to
 * and from text and pick a camera format. setRecordSound() and setRecordVideo() load the stored
 * settings and have to come before startRecord(), which starts just the channels that were made.
 * Changes of settings or of the low-latency mode go through applyVideoFormat(), which sets the
 * format again from m_video and m_lowLatency.
 */
#include "QRSequenceGrabber.h"

#include "QuorPreferences.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrameFormat>
#include <algorithm>
#include <cmath>

namespace QRVideoCaptureSettings {

Settings fromBytes(const QByteArray& bytes)
{
    // The camera's id may itself hold commas, so more than four fields are accepted; with fewer,
    // the text is unreadable.
    const QList<QByteArray> fields = bytes.split(',');
    if (fields.size() < 4)
        return {};
    Settings settings;
    bool ok[3] = {};
    settings.format = {fields.at(0).toInt(&ok[0]), fields.at(1).toInt(&ok[1]), fields.at(2).toInt(&ok[2])};
    const Format& f = settings.format;
    // toInt() gives 0 for text that is no number, and 0 is a valid value here, so the ok flags are
    // what tells the two apart.
    if (!ok[0] || !ok[1] || !ok[2] || f.width < 0 || f.height < 0 || f.frameRate < 0 || f.width > 65535 || f.height > 65535
        || f.frameRate > 1000)
        return {};
    // Taken from the bytes, not from fields.at(3), to keep commas in the id. For
    // "640,480,30,cam,1" the offset is 3 + 3 + 2 + 3 commas = 11, which leaves "cam,1".
    settings.camera = bytes.mid(fields.at(0).size() + fields.at(1).size() + fields.at(2).size() + 3);
    return settings;
}

QByteArray toBytes(const Settings& settings)
{
    // The id goes last and unescaped, because fromBytes() takes all that follows the third comma
    // as the id.
    return QByteArray::number(settings.format.width) + ',' + QByteArray::number(settings.format.height) + ','
        + QByteArray::number(settings.format.frameRate) + ',' + settings.camera;
}

int choose(const QList<Offered>& offered, const Format& wanted, bool lowLatency)
{
    const bool sizeWanted = wanted.width > 0 && wanted.height > 0;
    auto ofSize = [&](const Offered& o) {
        return !sizeWanted || (o.format.width == wanted.width && o.format.height == wanted.height);
    };
    // Without low latency the first format of the wanted size and rate wins, then the first of
    // that size at another rate. With no size wanted both loops find nothing and the camera keeps
    // its own format.
    if (!lowLatency) {
        for (qsizetype i = 0; i < offered.size(); ++i)
            if (sizeWanted && ofSize(offered.at(i)) && offered.at(i).format.frameRate == wanted.frameRate)
                return int(i);
        for (qsizetype i = 0; i < offered.size(); ++i)
            if (sizeWanted && ofSize(offered.at(i)))
                return int(i);
        return -1;
    }
    int best = -1;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        const Offered& o = offered.at(i);
        if (!ofSize(o))
            continue;
        if (best < 0) {
            best = int(i);
            continue;
        }
        const Offered& b = offered.at(best);
        // Being uncompressed counts before the rate, and a tie keeps the earlier format. Of JPEG
        // at 60, raw at 10 and raw at 30, all of one size, best goes from 0 to 1 (raw beats JPEG),
        // then to 2 (30 > 10).
        if ((b.compressed && !o.compressed) || (b.compressed == o.compressed && o.format.frameRate > b.format.frameRate))
            best = int(i);
    }
    return best;
}

} // namespace QRVideoCaptureSettings

namespace {

QRVideoCaptureSettings::Format formatOf(const QCameraFormat& format)
{
    // Rates are rounded so that choose() can compare them as integers: 29.97 becomes 30.
    return {format.resolution().width(), format.resolution().height(), int(std::lround(format.maxFrameRate()))};
}

// An empty id gives the default camera, an unknown one a null QCameraDevice, which callers test
// with isNull().
QCameraDevice cameraWithId(const QByteArray& id)
{
    if (id.isEmpty())
        return QMediaDevices::defaultVideoInput();
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const QCameraDevice& c) { return c.id() == id; });
    return found == cameras.end() ? QCameraDevice() : *found;
}

} // namespace

QRSequenceGrabber::QRSequenceGrabber(QRAudioDevices* devices, QObject* parent) : QObject(parent), m_devices(devices) {}

QRSequenceGrabber::~QRSequenceGrabber()
{
    stopRecord();
}

void QRSequenceGrabber::setRecordSound(bool on)
{
    if (!on || !m_devices) {
        m_recordSound = false;
        return;
    }
    // A channel that is already there keeps its settings, so a second call does not put the stored
    // ones over those from setSoundSettings().
    if (m_recordSound)
        return;
    const QList<QRAudioInput> inputs = m_devices->inputs();
    if (inputs.isEmpty())
        return;
    m_sound = QRAudioCaptureSettings::applicable(QRAudioCaptureSettings::stored(), inputs);
    m_recordSound = true;
}

void QRSequenceGrabber::setRecordVideo(bool on)
{
    if (!on) {
        if (m_camera)
            m_camera->stop();
        // The session refers to the camera without owning it, so it goes first.
        m_session.reset();
        m_camera.reset();
        return;
    }
    if (m_camera || QMediaDevices::videoInputs().isEmpty())
        return;
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const std::optional<QByteArray> saved = preferences ? preferences->sgSettingsForChannelType(VideoChannel) : std::nullopt;
    QRVideoCaptureSettings::Settings settings = QRVideoCaptureSettings::fromBytes(saved.value_or(QByteArray()));
    // A camera that is not there: the default one in its own format.
    if (cameraWithId(settings.camera).isNull())
        settings = {};
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(cameraWithId(settings.camera));
    m_session->setCamera(m_camera.get());
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        qWarning("the camera failed: %s", qUtf8Printable(text));
        Q_EMIT videoError(text);
    });
    // m_video has to be set before the call, as applyVideoFormat() reads the wanted format from
    // it.
    m_video = settings;
    applyVideoFormat();
}

QList<QRAudioInput> QRSequenceGrabber::soundInputs() const
{
    return m_devices ? m_devices->inputs() : QList<QRAudioInput>();
}

QList<QRVideoInput> QRSequenceGrabber::videoInputs()
{
    QList<QRVideoInput> inputs;
    for (const QCameraDevice& camera : QMediaDevices::videoInputs()) {
        QRVideoInput input{camera.id(), camera.description(), {}};
        for (const QCameraFormat& format : camera.videoFormats()) {
            const QRVideoCaptureSettings::Format f = formatOf(format);
            // formatOf() leaves out the pixel format, so a size and rate offered both as JPEG and
            // uncompressed would be listed twice without this test.
            if (!input.formats.contains(f))
                input.formats.append(f);
        }
        inputs.append(input);
    }
    return inputs;
}

void QRSequenceGrabber::setVideoSettings(const QRVideoCaptureSettings::Settings& settings)
{
    m_video = settings;
    // Without a camera the settings are just kept, and setRecordVideo() replaces them with the
    // stored ones when it makes the channel.
    if (!m_camera)
        return;
    const QCameraDevice camera = cameraWithId(settings.camera);
    // An id that is not there leaves the current camera in use; the format is still chosen again.
    if (!camera.isNull() && camera != m_camera->cameraDevice())
        m_camera->setCameraDevice(camera);
    applyVideoFormat();
}

QString QRSequenceGrabber::soundInputName() const
{
    if (!m_recordSound)
        return {};
    const QList<QRAudioInput> inputs = soundInputs();
    for (const QRAudioInput& input : inputs)
        if (input.id == m_sound.input)
            return input.name;
    // The chosen input is no longer listed: the first one is named instead.
    return inputs.isEmpty() ? QString() : inputs.first().name;
}

QString QRSequenceGrabber::videoInputName() const
{
    return m_camera ? m_camera->cameraDevice().description() : QString();
}

int QRSequenceGrabber::level() const
{
    return m_levelMeter && m_capture ? m_capture->level() : 0;
}

void QRSequenceGrabber::setLowLatency(bool on)
{
    m_lowLatency = on;
    if (m_camera)
        applyVideoFormat();
}

void QRSequenceGrabber::applyVideoFormat()
{
    // Needs m_camera. offered is built in the order of formats, so the index from choose() is
    // valid in both; for -1 a default QCameraFormat leaves the choice to the camera.
    const QList<QCameraFormat> formats = m_camera->cameraDevice().videoFormats();
    QList<QRVideoCaptureSettings::Offered> offered;
    for (const QCameraFormat& format : formats)
        offered.append({formatOf(format), format.pixelFormat() == QVideoFrameFormat::Format_Jpeg});
    const int chosen = QRVideoCaptureSettings::choose(offered, m_video.format, m_lowLatency);
    m_camera->setCameraFormat(chosen >= 0 ? formats.at(chosen) : QCameraFormat());
}

void QRSequenceGrabber::setVideoPreview(QObject* output)
{
    // The output belongs to the session, so it has to be given again after setRecordVideo() has
    // made a new one.
    if (m_session)
        m_session->setVideoOutput(output);
}

bool QRSequenceGrabber::startRecord(QString* error)
{
    // Ends a running capture first, so a second call starts anew with the current settings.
    stopRecord();
    bool soundStarted = true;
    if (m_recordSound) {
        m_capture = m_devices->makeCapture();
        m_capture->setInput(m_sound.input, m_sound.gainPercent);
        QString why;
        // The page only shows the level: the chunks are dropped.
        soundStarted = m_capture->start(m_sound.format, [](const quint8*, qsizetype) {}, &why);
        if (!soundStarted) {
            // With the failed capture gone, level() answers 0. The camera is still started below,
            // so isRecording() can be true although false is returned.
            m_capture.reset();
            if (error)
                *error = why;
        }
    }
    if (m_camera)
        m_camera->start();
    m_recording = true;
    return soundStarted;
}

void QRSequenceGrabber::stopRecord()
{
    // Can be called when nothing runs: the destructor and startRecord() do so without asking.
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    if (m_camera)
        m_camera->stop();
    m_recording = false;
}

QList<quint32> QRSequenceGrabber::channelTypes() const
{
    QList<quint32> types;
    if (m_recordSound)
        types.append(SoundChannel);
    if (m_camera)
        types.append(VideoChannel);
    return types;
}

QByteArray QRSequenceGrabber::channelSettings(quint32 type) const
{
    if (type == SoundChannel && m_recordSound)
        return QRAudioCaptureSettings::toBytes(m_sound);
    if (type == VideoChannel && m_camera) {
        QRVideoCaptureSettings::Settings kept = m_video;
        // An empty id means the default camera; the id of the device in use is stored instead, so
        // the settings name that camera even if the default changes later.
        if (kept.camera.isEmpty())
            kept.camera = m_camera->cameraDevice().id();
        return QRVideoCaptureSettings::toBytes(kept);
    }
    return {};
}
