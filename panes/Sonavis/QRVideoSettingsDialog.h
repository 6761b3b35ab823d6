#pragma once
// The video input settings dialog of the Audio & Video page: the camera and its format (frame
// size and rate, or the camera's own). Without a camera it lists none, says so and takes
// nothing. Main thread.
#include "QRSequenceGrabber.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;

class QRVideoSettingsDialog : public QDialog {
    Q_OBJECT
public:
    QRVideoSettingsDialog(const QList<QRVideoInput>& cameras, const QRVideoCaptureSettings::Settings& settings,
                          QWidget* parent = nullptr);

    // The settings as the dialog shows them.
    QRVideoCaptureSettings::Settings settings() const;

private:
    void listFormats();

    QList<QRVideoInput> m_cameras;
    QComboBox* m_camera = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_noCamera = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
