#pragma once
// The "Audio & Video" page: the sound input the voice chat captures from and the video input.
// While the page is shown it captures (QRSequenceGrabber, started half a second after the page
// shows): the sound input in its settings, with a live input level meter, and the camera, shown
// in the preview. "Options..." opens the sound input settings dialog (input, rate, sample size,
// channels, compression, input gain) or the video input settings dialog (camera and format);
// the capture stops while a dialog is open and starts again in what it chose. The low-latency
// box (not stored) has the camera take its uncompressed format at the highest rate. Leaving the
// page stores the settings of each channel there is ("SGSoundSettings", "SGVideoSettings"),
// which a voice chat and the page shown again take. Without a sound input or a camera the page
// says "No audio input devices found" or "No video input devices found" and that options button
// is disabled; a camera that fails while it is shown has the page say why. Main thread only.
#include "QRPreferencePane.h"

#include <QTimer>
#include <QVideoWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRAudioDeviceSet;
class QRLevelMeterView;
class QRSequenceGrabber;

// The camera's preview.
class QRVideoView : public QVideoWidget {
public:
    explicit QRVideoView(QWidget* parent = nullptr) : QVideoWidget(parent) {}
    void setSequenceGrabber(QRSequenceGrabber* grabber) { m_grabber = grabber; }
    // Has the capture show its frames here.
    void initializePreview();

private:
    QRSequenceGrabber* m_grabber = nullptr;
};

class QRSonavisPane : public QRPreferencePane {
    Q_OBJECT
public:
    QRSonavisPane();
    ~QRSonavisPane() override;

    void willSelect() override;
    void willUnselect() override;

    // The page's buttons and box.
    void soundOptionsAction();
    void videoOptionsAction();
    void videoLowLatency(bool on);

protected:
    QWidget* assignMainView() override;

private:
    void startCapture();
    void stopCapture();
    void showChannels();

    std::unique_ptr<QRAudioDeviceSet> m_devices;
    std::unique_ptr<QRSequenceGrabber> m_grabber;
    QPushButton* m_soundOptions = nullptr;
    QLabel* m_soundInput = nullptr;
    QLabel* m_soundFormat = nullptr;
    QLabel* m_noSoundInput = nullptr;
    QPushButton* m_videoOptions = nullptr;
    QLabel* m_videoInput = nullptr;
    QLabel* m_noVideoInput = nullptr;
    QCheckBox* m_lowLatency = nullptr;
    QRVideoView* m_previewView = nullptr;
    QLabel* m_noPreview = nullptr;
    QRLevelMeterView* m_levelView = nullptr;
    QTimer m_levels;
    QTimer m_start;
};
