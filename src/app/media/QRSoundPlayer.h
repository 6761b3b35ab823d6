#pragma once
// What plays a sound file. The sound module (libquor-sound.so, see QRModule.h) makes it with
// its exported function QRSoundPlayerMakerName, and plays short effects beside it with
// QRPlaySoundEffectName; it alone links Qt Multimedia. Main thread only.

#include <QString>
#include <functional>

class QRSoundPlayer {
public:
    virtual ~QRSoundPlayer() = default;
    // Plays file at volume (0 to 1), in place of the sound playing before.
    virtual void play(const QString& file, float volume) = 0;
};

// Reports a file that cannot be played and why (main thread).
using QRSoundErrorHandler = std::function<void(const QString& file, const QString& why)>;
// The module's maker: a new player, owned by the caller.
using QRSoundPlayerMaker = QRSoundPlayer* (*)(const QRSoundErrorHandler& onError);
inline constexpr char QRSoundModuleName[] = "quor-sound";
inline constexpr char QRSoundPlayerMakerName[] = "quorMakeSoundPlayer";
// The module's one-shot effect: plays file once, beside any other sound; silent when it cannot.
using QRPlaySoundEffect = void (*)(const QString& file);
inline constexpr char QRPlaySoundEffectName[] = "quorPlaySoundEffect";
