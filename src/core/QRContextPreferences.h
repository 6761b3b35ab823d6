#pragma once
// The preference values that contexts and the control-code decoder read. The preference model
// implements this interface and registers itself at start-up; tests register a fake.

#include <QColor>
#include <QFont>

class QRContextPreferences {
public:
    virtual ~QRContextPreferences() = default;

    virtual int channelViewLines() const = 0;     // scroll-back limit of every context buffer
    virtual int indentWidth() const = 0;          // width of the nick column in pixels
    virtual QFont channelViewFont() const = 0;
    virtual QFont channelViewBoldFont() const = 0;
    virtual QFont lineViewFont() const = 0;       // font of the input line (bold runs derive from it)
    virtual QColor colorAtIndex(int index) const = 0;  // one of the sixteen IRC colours, 0..15

    // The registered instance; null until one is registered.
    static QRContextPreferences* shared();
    // Registers (or, with null, unregisters) the instance; the caller keeps ownership.
    static void setShared(QRContextPreferences* preferences);
};
