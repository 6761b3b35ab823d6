#pragma once
// What the speech module (libquor-speech.so, see QRModule.h) exports: speaking a text, the voice
// list and the default voice, through Qt TextToSpeech, which the module alone links. The program
// loads it on its first speech call (QRSpeechSynthesizer). Main thread only.

#include <QString>
#include <QStringList>
#include <functional>

inline constexpr char QRSpeechModuleName[] = "quor-speech";

// Reports why a speaker could not speak (main thread).
using QRSpeechErrorHandler = std::function<void(const QString& why)>;

// Speaks text with the voice of that name (exact, case-sensitive), or with the default voice when
// the name is empty or no voice has it, after the texts asked for before it. False, with error
// saying why, when no speech engine can be used; onError is called when the text fails later.
using QRSpeechSpeak = bool (*)(const QString& text, const QString& voice, const QRSpeechErrorHandler& onError,
                               QString* error);
inline constexpr char QRSpeechSpeakName[] = "quorSpeechSpeak";

// The names of the engine's voices in its order (empty when it has none). False, with error
// saying why, when no speech engine can be used.
using QRSpeechVoices = bool (*)(QStringList* voices, QString* error);
inline constexpr char QRSpeechVoicesName[] = "quorSpeechVoices";

// The name of the engine's default voice (empty when it has none); false as above.
using QRSpeechDefaultVoice = bool (*)(QString* voice, QString* error);
inline constexpr char QRSpeechDefaultVoiceName[] = "quorSpeechDefaultVoice";

// For tests: what happens to each request, with the voice it is spoken with.
enum class QRSpeechEvent {
    Begun,    // its turn came: the speaker took it, with this voice
    Speaking, // the speaker began speaking it
    Ended,    // it was spoken, or it failed
};
using QRSpeechObserver = std::function<void(QRSpeechEvent event, const QString& voice)>;
// Observes every speaker from now on; an empty observer stops.
using QRSpeechSetObserver = void (*)(const QRSpeechObserver& observer);
inline constexpr char QRSpeechSetObserverName[] = "quorSpeechSetObserverForTesting";
