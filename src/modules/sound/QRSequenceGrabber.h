#pragma once
// The capture of the Audio & Video page: a sound channel (the voice chat's microphone,
// QRSoundCapture, in the sound input settings) and a video channel (the camera, through Qt's
// camera classes), each made only when such an input is there. Each channel starts from the
// settings kept for its type in the preferences ("SGSoundSettings", "SGVideoSettings"): settings
// naming an input that is not there give the defaults (the default input, 8000 Hz 16-bit mono
// 'ima4' at 100 % gain; the default camera in its own format). The page changes them through
// its dialogs and stores channelSettings() of each channel when it is left.
//
// Captured sound is dropped once measured: the page shows its level. Video goes to the preview
// given with setVideoPreview (a QVideoWidget or a QVideoSink). Main thread only.
#include "QRAudioDevices.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QCamera;
class QMediaCaptureSession;

namespace QRVideoCaptureSettings {
// One format of a camera: its frame's size and its frames per second.
struct Format {
    int width = 0;
    int height = 0;
    int frameRate = 0;
    bool operator==(const Format& other) const = default;
};
// The camera (its id; empty for the default one) and its format (all 0: the camera's own).
struct Settings {
    QByteArray camera;
    Format format;
    bool operator==(const Settings& other) const = default;
};
// "width,height,rate,camera", the camera's id being the rest of the text; unreadable settings
// give the defaults.
Settings fromBytes(const QByteArray& bytes);
QByteArray toBytes(const Settings& settings);
// A format a camera offers, and whether its frames come compressed (JPEG), which costs a decode.
struct Offered {
    Format format;
    bool compressed = false;
};
// Which of offered a camera is set to (-1: leave it its own): the one of the wanted size and rate;
// for low latency, among those of the wanted size (of any size when none is wanted), one whose
// frames come uncompressed, at the highest rate.
int choose(const QList<Offered>& offered, const Format& wanted, bool lowLatency);
} // namespace QRVideoCaptureSettings

// A camera as the video settings dialog lists it.
struct QRVideoInput {
    QByteArray id;
    QString name;
    QList<QRVideoCaptureSettings::Format> formats;
};

class QRSequenceGrabber : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 SoundChannel = QRAudioCodec::fourCC("soun");
    static constexpr quint32 VideoChannel = QRAudioCodec::fourCC("vide");

    explicit QRSequenceGrabber(QRAudioDevices* devices, QObject* parent = nullptr);
    ~QRSequenceGrabber() override;

    // Makes the channel (from the stored settings) or drops it; recordSound() and recordVideo()
    // answer whether the channel is there.
    void setRecordSound(bool on);
    bool recordSound() const { return m_recordSound; }
    void setRecordVideo(bool on);
    bool recordVideo() const { return m_camera != nullptr; }

    // The inputs there are now.
    QList<QRAudioInput> soundInputs() const;
    static QList<QRVideoInput> videoInputs();

    // The channels' settings; a change applies at the next startRecord().
    QRAudioCaptureSettings::Settings soundSettings() const { return m_sound; }
    void setSoundSettings(const QRAudioCaptureSettings::Settings& settings) { m_sound = settings; }
    QRVideoCaptureSettings::Settings videoSettings() const { return m_video; }
    void setVideoSettings(const QRVideoCaptureSettings::Settings& settings);
    // The name of the sound input or camera in use ("" without the channel).
    QString soundInputName() const;
    QString videoInputName() const;

    // The input level meter: the level of the last captured chunk, 0-255 (0 while it is off or
    // nothing is captured).
    void setEnableLevelMeter(bool on) { m_levelMeter = on; }
    int level() const;
    // Low-latency video: the camera takes the format of the chosen size whose frames come
    // uncompressed, at the highest rate. Nothing without a video channel.
    void setLowLatency(bool on);
    bool lowLatency() const { return m_lowLatency; }

    // Where the camera's frames are shown.
    void setVideoPreview(QObject* output);
    // Starts capturing on every channel there is; false with *error (why the sound could not
    // start) when sound is recorded and did not start.
    bool startRecord(QString* error = nullptr);
    void stopRecord();
    bool isRecording() const { return m_recording; }

    // The types of the channels there are, and the settings of one as they are kept.
    QList<quint32> channelTypes() const;
    QByteArray channelSettings(quint32 type) const;

Q_SIGNALS:
    // The camera failed (taken by another program, unplugged, a format it refused): Qt's text.
    void videoError(const QString& text);

private:
    void applyVideoFormat();

    QRAudioDevices* m_devices;
    bool m_recordSound = false;
    bool m_levelMeter = false;
    bool m_lowLatency = false;
    bool m_recording = false;
    QRAudioCaptureSettings::Settings m_sound;
    QRVideoCaptureSettings::Settings m_video;
    std::unique_ptr<QRSoundCapture> m_capture;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
};
