#pragma once
// What the speech module (libquor-speech.so, see QRModule.h) exports: speaking a text and listing
// the voices, through Qt TextToSpeech, which the module alone links. The program loads it on its
// first speech call (QRSpeechSynthesizer). The functions are called on the main thread and return
// at once: the engine lives on the module's own speech thread, where it is made (speech-dispatcher's
// engine starts the daemon when none runs and reads every voice it has, which takes seconds), asked
// and used, and where the handlers below are called. The thread and the engine end when the
// application quits (the connection to the speech daemon closes with them).

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

inline constexpr char QRSpeechModuleName[] = "quor-speech";

// Why a request failed (speech thread): unavailable when no speech engine can be used at all,
// else the text could not be spoken.
using QRSpeechErrorHandler = std::function<void(bool unavailable, const QString& why)>;

// Speaks text with the voice of that name (exact, case-sensitive), or with the default voice when
// the name is empty or no voice has it, after the texts asked for before it. Always true; failures
// go to onError.
using QRSpeechSpeak = bool (*)(const QString& text, const QString& voice, const QRSpeechErrorHandler& onError);
inline constexpr char QRSpeechSpeakName[] = "quorSpeechSpeak";

// One voice: its name, and the language it speaks as people name it ("English"), empty when the
// engine does not tell.
struct QRSpeechVoice {
    QString name;
    QString language;
    bool operator==(const QRSpeechVoice&) const = default;
};
// The engine's voices in its order, and the name of its default voice; error says why there are
// none when no speech engine can be used.
struct QRSpeechVoiceList {
    QList<QRSpeechVoice> voices;
    QString defaultVoice;
    QString error;
};
using QRSpeechVoicesHandler = std::function<void(const QRSpeechVoiceList& list)>;
// Lists the voices: done is called once with the list (made once a run), on the speech thread.
using QRSpeechListVoices = void (*)(const QRSpeechVoicesHandler& done);
inline constexpr char QRSpeechListVoicesName[] = "quorSpeechListVoices";

// For tests: what happens to each request, with the voice it is spoken with.
enum class QRSpeechEvent {
    Begun,    // its turn came: the speaker took it, with this voice
    Speaking, // the speaker began speaking it
    Ended,    // it was spoken, or it failed
};
using QRSpeechObserver = std::function<void(QRSpeechEvent event, const QString& voice)>;
// Observes every speaker from now on (called on the speech thread); an empty observer stops.
using QRSpeechSetObserver = void (*)(const QRSpeechObserver& observer);
inline constexpr char QRSpeechSetObserverName[] = "quorSpeechSetObserverForTesting";
