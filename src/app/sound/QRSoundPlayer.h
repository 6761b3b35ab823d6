#pragma once
// What the sound module (libquor-sound.so, see QRModule.h) exports. It alone links Qt Multimedia
// and the sound decoder. Main thread only.

#include <QString>

class QRSound;

inline constexpr char QRSoundModuleName[] = "quor-sound";
// An event sound of file (QRSoundServices.h), owned by the caller; null with *error saying why
// the file cannot be played.
using QRMakeSound = QRSound* (*)(const QString& file, QString* error);
inline constexpr char QRMakeSoundName[] = "quorMakeSound";
// The module's one-shot effect: plays file once, beside any other sound; silent when it cannot.
using QRPlaySoundEffect = void (*)(const QString& file);
inline constexpr char QRPlaySoundEffectName[] = "quorPlaySoundEffect";
// The voice chat's microphone and output (QRAudioDevices.h), owned by the module.
using QRMakeAudioDevices = class QRAudioDevices* (*)();
inline constexpr char QRAudioDevicesName[] = "quorAudioDevices";
