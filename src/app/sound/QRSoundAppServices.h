#pragma once
// The app's side of the event sounds: sounds made by the sound module (libquor-sound.so, loaded
// on the first sound that may be heard), the system beep, and lines for the user through the
// report callback. A module that cannot be loaded is reported once. While no audio output can be
// found (QRAudioOutputProbe) the module is not loaded: the sound made then fails to play, as the
// module's would, and loads the module at its first play once an output may be there. Main
// thread only.

#include "QRSoundServices.h"

#include <functional>

class QRSoundAppServices : public QRSoundServices {
public:
    // report shows a line in the console (main thread). outputProbe tells whether an audio
    // output may be found (null: QRAudioOutputProbe::mayHaveOutput).
    explicit QRSoundAppServices(std::function<void(const QString&)> report, std::function<bool()> outputProbe = {});

    std::unique_ptr<QRSound> makeSound(const QString& file, QString* error) override;
    void beep() override;
    void report(const QString& text) override;

    bool mayHaveOutput() const;
    // The module's sound of file (the module loaded now), or null with *error saying why.
    std::unique_ptr<QRSound> makeModuleSound(const QString& file, QString* error);

private:
    std::function<void(const QString&)> m_report;
    std::function<bool()> m_outputProbe;
    bool m_moduleMissing = false; // reported once
};
