/*
 * Offers the given cameras and, for the chosen one, its formats, and hands the choice back as
 * settings. Every entry carries its value as item data, so the saved choice is found again and the
 * new one read back without parsing labels. The format list depends on the camera: it is built
 * once the saved camera is selected and rebuilt at each later change of camera.
 */
#include "QRVideoSettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Packs a format into a list that findData() can compare by value. settings() unpacks it by
// position, so the order must stay width, height, rate: 640 x 480 at 30 is {640, 480, 30}.
QVariant formatData(const QRVideoCaptureSettings::Format& format)
{
    return QVariantList{format.width, format.height, format.frameRate};
}

} // namespace

QRVideoSettingsDialog::QRVideoSettingsDialog(const QList<QRVideoInput>& cameras, const QRVideoCaptureSettings::Settings& settings,
                                             QWidget* parent)
    : QDialog(parent), m_cameras(cameras)
{
    setWindowTitle(tr("Video Input Settings"));
    m_camera = new QComboBox(this);
    m_camera->setObjectName(QStringLiteral("videoInputDevice"));
    for (const QRVideoInput& camera : cameras)
        m_camera->addItem(camera.name, camera.id);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("videoFormat"));
    m_noCamera = new QLabel(this);
    m_noCamera->setObjectName(QStringLiteral("noVideoInputDevice"));
    auto* form = new QFormLayout;
    form->addRow(tr("Camera:"), m_camera);
    form->addRow(m_noCamera);
    form->addRow(tr("Format:"), m_format);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    // The camera is restored before its formats are listed, and the format last, since it can only
    // be found in the right camera's list. A saved camera that is gone leaves the first one
    // selected.
    const int at = m_camera->findData(settings.camera);
    if (at >= 0)
        m_camera->setCurrentIndex(at);
    listFormats();
    const int formatAt = m_format->findData(formatData(settings.format));
    if (formatAt >= 0)
        m_format->setCurrentIndex(formatAt);
    // Connected only after the restore, so selecting the saved camera above does not list the
    // formats twice.
    QObject::connect(m_camera, &QComboBox::currentIndexChanged, this, [this] { listFormats(); });

    const bool hasCamera = !cameras.isEmpty();
    if (hasCamera) {
        m_noCamera->hide();
    } else {
        m_noCamera->setText(tr("No video input devices found"));
        m_camera->setEnabled(false);
        m_format->setEnabled(false);
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(hasCamera);
}

void QRVideoSettingsDialog::listFormats()
{
    m_format->clear();
    m_format->addItem(tr("The camera's own"), formatData({}));
    // The index is -1 without cameras. Otherwise it fits m_cameras too, because both were filled
    // from the same list in the same order.
    const int at = m_camera->currentIndex();
    if (at < 0 || at >= m_cameras.size())
        return;
    for (const QRVideoCaptureSettings::Format& format : m_cameras.at(at).formats)
        m_format->addItem(tr("%1 x %2, %3 frames per second").arg(format.width).arg(format.height).arg(format.frameRate),
                          formatData(format));
}

QRVideoCaptureSettings::Settings QRVideoSettingsDialog::settings() const
{
    // value() past the end of the list gives an invalid variant and so 0, which keeps an empty
    // selection from failing.
    const QVariantList format = m_format->currentData().toList();
    return {m_camera->currentData().toByteArray(),
            {format.value(0).toInt(), format.value(1).toInt(), format.value(2).toInt()}};
}
