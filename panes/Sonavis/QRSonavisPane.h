#pragma once
// The "Audio & Video" page: the sound input the voice chat captures from (its rate, sample size,
// channels and codec) with a live input level meter, and a preview of the video input. While the
// page is shown it captures: from the default sound input in the chosen format (a change of a
// setting restarts the capture and the meter) and from the default camera. willUnselect stores
// the sound settings in the preferences ("SGSoundSettings"), so a voice chat and the page shown
// again take them. Without a sound input or a camera the page says "No audio input devices
// found" or "No video input devices found". Main thread only.
#include "QRAudioCodec.h"
#include "QRPreferencePane.h"

#include <QTimer>
#include <memory>

class QCamera;
class QComboBox;
class QLabel;
class QMediaCaptureSession;
class QRAudioDeviceSet;
class QRLevelMeterView;
class QRSoundCapture;
class QVideoSink;

class QRSonavisPane : public QRPreferencePane {
    Q_OBJECT
public:
    QRSonavisPane();
    ~QRSonavisPane() override;

    void willSelect() override;
    void willUnselect() override;

protected:
    QWidget* assignMainView() override;

private:
    QRAudioCodec::Format chosenFormat() const;
    void showFormat(const QRAudioCodec::Format& format);
    void restartCapture();
    void stopCapture();
    void startPreview();

    std::unique_ptr<QRAudioDeviceSet> m_devices;
    std::unique_ptr<QRSoundCapture> m_capture;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_videoSink;
    QComboBox* m_rate = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_codec = nullptr;
    QLabel* m_soundInput = nullptr;
    QLabel* m_noSoundInput = nullptr;
    QLabel* m_noVideoInput = nullptr;
    QLabel* m_preview = nullptr;
    QRLevelMeterView* m_levelView = nullptr;
    QTimer m_levels;
    bool m_hasSound = false;
};
