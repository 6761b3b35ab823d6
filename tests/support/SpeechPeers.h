#pragma once
// The real audio stack the speech tests speak through: a private PulseAudio server whose only
// output is a null sink (what is played there can be recorded from its monitor), and a private
// speech-dispatcher (with its espeak-ng voices) playing through it. Both listen on sockets in their
// own folders and are stopped with their RunningPeer. Main thread of a test.

#include "Peers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace SpeechPeers {

// The null sink's name; "<name>.monitor" records what it plays.
inline constexpr char NullSink[] = "quor_speech";

// PulseAudio with the null sink; its socket is "<dirPath>/native". Null with why when it would not
// start (why ends in " is not installed" when it is not installed).
std::unique_ptr<RunningPeer> startAudioServer(QString* why);
// The PULSE_SERVER value that reaches audio.
QString pulseServer(const RunningPeer& audio);

// Links espeak-ng's data into home without its voice variants (each language once, instead of
// over 13000 voices that take minutes to list under the sanitizers): ESPEAK_DATA_PATH=home gives a
// speech daemon started with it the small list. False with why when it cannot be made.
bool makeSmallVoiceData(const QString& home, QString* why);

// speech-dispatcher playing through audio; its socket is "<dirPath>/speechd.sock".
std::unique_ptr<RunningPeer> startSpeechDispatcher(const RunningPeer& audio, QString* why);
// The SPEECHD_ADDRESS value that reaches speech.
QString speechAddress(const RunningPeer& speech);

// The names of the voices speech lists to its clients (spd-say), empty when it cannot be asked.
QStringList voiceNames(const RunningPeer& speech);

// Records the null sink's monitor (16-bit mono at 16 kHz) until stopped.
std::unique_ptr<RunningPeer> startRecording(const RunningPeer& audio, QString* why);
// The loudest sample recorded so far (0 for silence).
int loudestSample(const RunningPeer& recording);

} // namespace SpeechPeers
