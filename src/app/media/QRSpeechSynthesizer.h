#pragma once
// Speech: a text spoken aloud with a voice chosen by name, without blocking the caller, and the
// installed voices by name with their languages. The speech engine (Qt TextToSpeech) lives in the
// speech module (lib/libquor-speech.so), loaded on the first call; a session that never speaks
// never maps it. The module makes, asks and uses the engine on a thread of its own: making it may
// start the speech daemon and takes seconds, which the windows never wait for.
#include "QRSpeechModule.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

class QRSpeechSynthesizer {
public:
    QRSpeechSynthesizer() = delete;

    // Speaks text with the voice named voice (exact, case-sensitive); an empty or unknown name
    // speaks with the default voice. Returns at once; always true. Texts are spoken one after
    // another in the order asked (the engines here cannot speak two at once). A module or engine
    // that cannot be loaded, or a text that cannot be spoken, is reported once in the console.
    // Any thread.
    static bool speakText(const QString& text, const QString& voice);
    // Lists the voices and returns at once: done is called on the main thread with the list once
    // it is known (not at all when context is gone by then). When there is no engine the list is
    // empty, after reporting why once. Main thread.
    static void listVoices(QObject* context, std::function<void(const QRSpeechVoiceList&)> done);
    // The names of the installed voices, in the engine's order, and the default voice's name
    // (empty when none): these wait until the voices are listed, which may take seconds at the
    // first call, so the windows use listVoices. Main thread.
    static QStringList availableVoices();
    static QString defaultVoice();

    // Where the failures are reported: report shows a line in the console (main thread). Until
    // one is set they go to the system log.
    static void setReport(std::function<void(const QString&)> report);
};
