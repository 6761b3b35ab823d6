#pragma once
// What the event sounds ask of the application: a prepared sound for a file, the system beep and
// a line for the user. The app implements it over its sound module and hands it to the
// QRSoundController it makes; tests give a fake. Main thread only.

#include <QString>
#include <memory>

// One sound file made ready to play: opened and its format read once, then played any number of
// times, each time from the start.
class QRSound {
public:
    virtual ~QRSound() = default;
    // Starts playing at volume (0 to 1); false when it is playing already or cannot start.
    virtual bool play(float volume) = 0;
    // Stops it; false when it was not playing.
    virtual bool stop() = 0;
    virtual bool isPlaying() const = 0;
};

class QRSoundServices {
public:
    virtual ~QRSoundServices() = default;
    // The sound of file, or null with *error saying why it cannot be played.
    virtual std::unique_ptr<QRSound> makeSound(const QString& file, QString* error) = 0;
    // The system alert sound.
    virtual void beep() = 0;
    // Tells the user (a line in the console).
    virtual void report(const QString& text) = 0;
};
