#pragma once
// What the responses of action rules ask of the layers above the automation layer: a sound, the
// user's attention, speech and user scripts. The application registers its implementation once at
// start-up; tests register fakes. Each call may come from any thread (a connection's); an
// implementation moves the work where it belongs. With nothing registered these responses tell
// the user in the console that they cannot run.
#include <QString>
#include <QStringList>

class QRActionServices {
public:
    virtual ~QRActionServices() = default;
    // Plays the named sound (a file name from a sounds folder, the extension ignored); false when
    // no such sound is found.
    virtual bool playSound(const QString& name) = 0;
    // Asks for the user's attention: type 0 once, type 1 until the application is brought to the
    // front (nothing while it is active), any other type until the user looks.
    virtual void requestAttention(int type) = 0;
    // Speaks text without waiting; an empty or unknown voice speaks with the default voice.
    virtual void speak(const QString& text, const QString& voice) = 0;
    // The installed voices by name, for the editor.
    virtual QStringList availableVoices() = 0;
    // Runs the user script file at path (already checked to exist).
    virtual void runUserScript(const QString& path) = 0;
};

namespace QRActionServicesRegistry {
void set(QRActionServices* services);
QRActionServices* get();
} // namespace QRActionServicesRegistry
