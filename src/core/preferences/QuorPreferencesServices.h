#pragma once
// What the preference model asks of the display, which sits above the engine: loading the
// emoticon set the user chose. The application registers its implementation with
// QuorPreferences::setSharedServices() before the shared model is made; tests hand a fake to the
// model's constructor. Without services the call is skipped.

#include <QString>

class QuorPreferencesServices {
public:
    virtual ~QuorPreferencesServices() = default;

    // Loads the named emoticon set ("EmoticonsFileName") for the display's emoticon scan.
    virtual void setDefaultEmoticons(const QString& setName) = 0;
};
