#pragma once
// What the engine asks of the application delegate. The application layer implements it and
// registers its instance once at start-up (QRObject::setSharedQuorInstance); tests register a fake.
// Members are added here as the engine comes to need them.

#include <QString>

class QRContext;
class QRUserParser;

class QRAppServices {
public:
    virtual ~QRAppServices() = default;

    // The one script interpreter; contexts take it when they are created.
    virtual QRUserParser* userParser() const = 0;

    // These three may be called from any thread; the implementation hands them to the main thread.
    // The system alert sound (a refused proxy login, for one).
    virtual void beep() = 0;
    // Removes the "connecting" spinner from the row of the connection with that context id.
    virtual void removeSpinningCellForItem(const QString& contextID) = 0;
    // Makes context the current one in the main window (its row selected, its lines, history and
    // topic shown); a refused proxy login brings its connection to the front this way.
    virtual void toggleContext(QRContext* context) = 0;

    // The sound controller. Plays the sound the user assigned to an event type ("Join", "Leave",
    // "Kick", "Quit", "UserMode", "ChannelMode", "PrivateMessage", "DCCChat") when sounds are on;
    // nothing otherwise. Any thread.
    virtual void playSoundForType(const QString& type) = 0;
    // Plays the system sound of that name (a plain name, never a path); false when there is no
    // such sound. Any thread.
    virtual bool playSystemSound(const QString& name) = 0;
};
