#pragma once
// The sound input settings dialog of the Audio & Video page: the input, its rate, sample size,
// channels, compression (the codecs the voice chat can send) and input gain. The rates offered
// are those of the voice chat (4,000 to 48,000 Hz). Without an input it lists none, says so and
// takes nothing. Main thread.
#include "QRAudioDevices.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSlider;

class QRSoundSettingsDialog : public QDialog {
    Q_OBJECT
public:
    QRSoundSettingsDialog(const QList<QRAudioInput>& inputs, const QRAudioCaptureSettings::Settings& settings,
                          QWidget* parent = nullptr);

    // The settings as the dialog shows them.
    QRAudioCaptureSettings::Settings settings() const;

    // The rates a user is offered.
    static QList<int> rates();
    // How settings read on the page ("22050 Hz, 16 bits, Mono, IMA 4:1, gain 100 %").
    static QString describe(const QRAudioCaptureSettings::Settings& settings);

private:
    QComboBox* m_input = nullptr;
    QComboBox* m_rate = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_codec = nullptr;
    QSlider* m_gain = nullptr;
    QLabel* m_gainValue = nullptr;
    QLabel* m_noInput = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
