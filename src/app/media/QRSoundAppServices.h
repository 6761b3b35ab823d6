#pragma once
// The app's side of the event sounds: sounds made by the sound module (libquor-sound.so, loaded
// on the first sound), the system beep, and lines for the user through the report callback. A
// module that cannot be loaded is reported once. Main thread only.

#include "QRSoundServices.h"

#include <functional>

class QRSoundAppServices : public QRSoundServices {
public:
    // report shows a line in the console (main thread).
    explicit QRSoundAppServices(std::function<void(const QString&)> report);

    std::unique_ptr<QRSound> makeSound(const QString& file, QString* error) override;
    void beep() override;
    void report(const QString& text) override;

private:
    std::function<void(const QString&)> m_report;
    bool m_moduleMissing = false; // reported once
};
