#pragma once
// Whether the sound module could find an audio output, told without loading it. Qt Multimedia
// plays through a PulseAudio server (PipeWire's pulse server included): where no client could
// reach one, QMediaDevices has no output and every sound fails, so the app does not map Qt
// Multimedia, libsndfile and the PulseAudio client libraries for it. A client finds its server
// through PULSE_SERVER, a "default-server" (or the auto-connect settings) of client.conf, the
// PULSE_SERVER property of the X display's root window, the user's socket under
// $PULSE_RUNTIME_PATH or $XDG_RUNTIME_DIR/pulse, the system-wide socket, or a server it starts
// itself (autospawn: not as root). The probe answers false only when none of them can be there;
// in doubt it answers true. Cheap (a few file tests, a few X round trips at most): asked again at
// each sound that would load the module. Main thread (the X display is the application's).

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace QRAudioOutputProbe {

// What the probe looks at; processEnvironment() gives the running process's.
struct Environment {
    std::function<QString(const char*)> variable; // an environment variable, empty when unset
    std::function<bool(const QString&)> exists;   // something (a socket, a program) is at the path
    std::function<QList<QByteArray>()> clientConfigs; // the texts of the client.conf files a client reads
    std::function<bool()> displayAnnouncesServer;     // the X display may name a server
    bool root = false;
};

Environment processEnvironment();

// False when no PulseAudio client could find a server in environment.
bool mayHaveOutput(const Environment& environment);
// The same for this process.
bool mayHaveOutput();

} // namespace QRAudioOutputProbe
