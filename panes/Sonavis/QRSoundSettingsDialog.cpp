/*
 * Lets the user edit one set of sound capture settings. The constructor fills each combo box with
 * labels that carry the real value as item data, then selects the items matching the settings
 * passed in; settings() reads the item data back into a new value. The caller's settings are not
 * touched, so Cancel needs no undo. describe() turns the same settings into a line of text and
 * works without a dialog.
 */
#include "QRSoundSettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Selects the item whose data equals value. With no match the selection stays where it was, which
// after filling is the first item: a stored rate of 96000 is not in rates(), so the box stays at
// 4000 Hz, and OK would return 4000.
void pick(QComboBox* box, const QVariant& value)
{
    const int at = box->findData(value);
    if (at >= 0)
        box->setCurrentIndex(at);
}

} // namespace

QList<int> QRSoundSettingsDialog::rates()
{
    return {4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000};
}

QString QRSoundSettingsDialog::describe(const QRAudioCaptureSettings::Settings& settings)
{
    const QRAudioCodec::Format& format = settings.format;
    // Each arg() fills the lowest marker left, so the order of calls matters; the two strings go
    // in together as %3 and %4. A rate of 44100 with 16 bits, two channels and gain 80 starts
    // "44100 Hz, 16 bits, Stereo" and ends "gain 80 %". Any channel count other than 2 reads as
    // Mono.
    return tr("%1 Hz, %2 bits, %3, %4, gain %5 %")
        .arg(format.sampleRate)
        .arg(format.sampleSize)
        .arg(format.channelCount == 2 ? tr("Stereo") : tr("Mono"), QRAudioCodec::codecName(format.codec))
        .arg(settings.gainPercent);
}

QRSoundSettingsDialog::QRSoundSettingsDialog(const QList<QRAudioInput>& inputs, const QRAudioCaptureSettings::Settings& settings,
                                             QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Sound Input Settings"));
    m_input = new QComboBox(this);
    m_input->setObjectName(QStringLiteral("soundInputDevice"));
    for (const QRAudioInput& input : inputs)
        m_input->addItem(input.name, input.id);
    m_noInput = new QLabel(this);
    m_noInput->setObjectName(QStringLiteral("noSoundInputDevice"));
    m_rate = new QComboBox(this);
    m_rate->setObjectName(QStringLiteral("sampleRate"));
    for (int rate : rates())
        m_rate->addItem(tr("%1 Hz").arg(rate), rate);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("sampleSize"));
    // 16 bits comes first and so is what remains selected when the given size is neither 16 nor 8.
    m_size->addItem(tr("16 bits"), 16);
    m_size->addItem(tr("8 bits"), 8);
    m_channels = new QComboBox(this);
    m_channels->setObjectName(QStringLiteral("channelCount"));
    m_channels->addItem(tr("Mono"), 1);
    m_channels->addItem(tr("Stereo"), 2);
    m_codec = new QComboBox(this);
    m_codec->setObjectName(QStringLiteral("codec"));
    for (quint32 code : QRAudioCodec::encodableCodecs())
        m_codec->addItem(QRAudioCodec::codecName(code), code);
    m_gain = new QSlider(Qt::Horizontal, this);
    m_gain->setObjectName(QStringLiteral("inputGain"));
    m_gain->setRange(0, 100);
    m_gain->setPageStep(10);
    m_gainValue = new QLabel(this);
    m_gainValue->setObjectName(QStringLiteral("inputGainValue"));
    QObject::connect(m_gain, &QSlider::valueChanged, this, [this](int value) { m_gainValue->setText(tr("%1 %").arg(value)); });

    auto* gainRow = new QHBoxLayout;
    gainRow->addWidget(m_gain, 1);
    gainRow->addWidget(m_gainValue);
    auto* form = new QFormLayout;
    form->addRow(tr("Input:"), m_input);
    form->addRow(m_noInput);
    form->addRow(tr("Rate:"), m_rate);
    form->addRow(tr("Sample size:"), m_size);
    form->addRow(tr("Channels:"), m_channels);
    form->addRow(tr("Compression:"), m_codec);
    form->addRow(tr("Input gain:"), gainRow);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    // Has to follow the filling of the boxes, since pick() searches their items.
    pick(m_input, settings.input);
    pick(m_rate, settings.format.sampleRate);
    pick(m_size, settings.format.sampleSize);
    pick(m_channels, settings.format.channelCount);
    pick(m_codec, settings.format.codec);
    // The slider clamps to its range, so a gain of 150 becomes 100 and settings() returns 100.
    m_gain->setValue(settings.gainPercent);
    // Set by hand because valueChanged is not emitted when the value stays the same: a gain of 0
    // equals the slider's starting value and would leave the label empty.
    m_gainValue->setText(tr("%1 %").arg(m_gain->value()));
    const bool hasInput = !inputs.isEmpty();
    if (hasInput) {
        m_noInput->hide();
    } else {
        m_noInput->setText(tr("No audio input devices found"));
        for (QWidget* field : {static_cast<QWidget*>(m_input), static_cast<QWidget*>(m_rate), static_cast<QWidget*>(m_size),
                               static_cast<QWidget*>(m_channels), static_cast<QWidget*>(m_codec), static_cast<QWidget*>(m_gain)})
            field->setEnabled(false);
    }
    // Without an input only Cancel is left, so the empty input id that settings() would return
    // cannot be accepted.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(hasInput);
}

QRAudioCaptureSettings::Settings QRSoundSettingsDialog::settings() const
{
    QRAudioCaptureSettings::Settings settings;
    // Filled by position: rate, size, channels, codec must stay in the order of the fields of
    // QRAudioCodec::Format. The first three are all int, so the compiler would not notice a swap.
    settings.format = {m_rate->currentData().toInt(), m_size->currentData().toInt(), m_channels->currentData().toInt(),
                       m_codec->currentData().toUInt()};
    settings.gainPercent = m_gain->value();
    settings.input = m_input->currentData().toByteArray();
    return settings;
}
