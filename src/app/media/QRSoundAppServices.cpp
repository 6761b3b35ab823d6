/*
 * Makes event sounds through a function fetched from the sound module, and passes beeps and
 * console lines on.
 */
#include "QRSoundAppServices.h"

#include "QRModule.h"
#include "QRSoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>

QRSoundAppServices::QRSoundAppServices(std::function<void(const QString&)> report) : m_report(std::move(report))
{
}

std::unique_ptr<QRSound> QRSoundAppServices::makeSound(const QString& file, QString* error)
{
    QString why;
    const auto make = QRModule::function<QRMakeSound>(QString::fromLatin1(QRSoundModuleName), QRMakeSoundName, &why);
    if (!make) {
        // The flag silences only the console line: later failures still fill error and answer
        // null, and the module is asked for again each time.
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
