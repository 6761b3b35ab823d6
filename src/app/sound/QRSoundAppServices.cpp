#include "QRSoundAppServices.h"

#include "QRAudioOutputProbe.h"
#include "QRModule.h"
#include "QRSoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// An event sound made while no audio output can be found: playing it fails, as the module's
// sound does without an output, until an output may be there; then the module's sound is made
// and plays from then on.
class QRSoundAwaitingOutput final : public QRSound {
public:
    QRSoundAwaitingOutput(QRSoundAppServices* services, QString file) : m_services(services), m_file(std::move(file)) {}

    bool play(float volume) override
    {
        if (!m_sound) {
            if (!m_services->mayHaveOutput())
                return false;
            m_sound = m_services->makeModuleSound(m_file, nullptr);
            if (!m_sound)
                return false;
        }
        return m_sound->play(volume);
    }
    bool stop() override { return m_sound && m_sound->stop(); }
    bool isPlaying() const override { return m_sound && m_sound->isPlaying(); }

private:
    QRSoundAppServices* m_services;
    QString m_file;
    std::unique_ptr<QRSound> m_sound;
};

} // namespace

QRSoundAppServices::QRSoundAppServices(std::function<void(const QString&)> report, std::function<bool()> outputProbe)
    : m_report(std::move(report)), m_outputProbe(std::move(outputProbe))
{
    if (!m_outputProbe) {
        // Every join of a burst plays its sound and asks: an answer of no output stands for a
        // second instead of reading the configuration and asking the X display each time.
        m_outputProbe = [asked = QElapsedTimer(), none = false]() mutable {
            if (none && asked.isValid() && asked.elapsed() < 1000)
                return false;
            none = !QRAudioOutputProbe::mayHaveOutput();
            asked.start();
            return !none;
        };
    }
}

bool QRSoundAppServices::mayHaveOutput() const
{
    return m_outputProbe();
}

std::unique_ptr<QRSound> QRSoundAppServices::makeSound(const QString& file, QString* error)
{
    if (!mayHaveOutput())
        return std::make_unique<QRSoundAwaitingOutput>(this, file);
    return makeModuleSound(file, error);
}

std::unique_ptr<QRSound> QRSoundAppServices::makeModuleSound(const QString& file, QString* error)
{
    QString why;
    const auto make = QRModule::function<QRMakeSound>(QString::fromLatin1(QRSoundModuleName), QRMakeSoundName, &why);
    if (!make) {
        if (!m_moduleMissing)
            report(QCoreApplication::translate("QRSoundAppServices", "Sounds cannot be played: %1").arg(why));
        m_moduleMissing = true;
        if (error)
            *error = why;
        return nullptr;
    }
    return std::unique_ptr<QRSound>(make(file, error));
}

void QRSoundAppServices::beep()
{
    QApplication::beep();
}

void QRSoundAppServices::report(const QString& text)
{
    if (m_report)
        m_report(text);
}
