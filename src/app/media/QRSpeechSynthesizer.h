#pragma once
// Speech: a text spoken aloud with a voice chosen by name, without blocking the caller, and the
// installed voices by name. The speech engine (Qt TextToSpeech) lives in the speech module
// (lib/libquor-speech.so), loaded on the first call; a session that never speaks never maps it.
// Any thread: requests are moved to the main thread, where the module runs.
#include <QString>
#include <QStringList>
#include <functional>

class QRSpeechSynthesizer {
public:
    QRSpeechSynthesizer() = delete;

    // Speaks text with the voice named voice (exact, case-sensitive); an empty or unknown name
    // speaks with the default voice. Returns at once; always true. Texts are spoken one after
    // another in the order asked (the engines here cannot speak two at once). A module or engine
    // that cannot be loaded, or a text that cannot be spoken, is reported once in the console.
    static bool speakText(const QString& text, const QString& voice);
    // The names of the installed voices, in the engine's order; empty when there are none or the
    // module cannot be loaded. Main thread.
    static QStringList availableVoices();
    // The default voice's name, or empty when it cannot be told. Main thread.
    static QString defaultVoice();

    // Where the failures are reported: report shows a line in the console (main thread). Until
    // one is set they go to the system log.
    static void setReport(std::function<void(const QString&)> report);
};
