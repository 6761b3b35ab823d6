#pragma once
// The X server's bell, heard as the desktop hears it: a client of the display that asks the
// keyboard extension (XKB) for its bell notifications and counts them. Whichever client rings
// the bell (XBell, xcb_bell, a keyboard's bell), every ring is one notification. Main thread.

#include <QString>

struct _XDisplay;

class XBellWatch {
public:
    XBellWatch() = default;
    ~XBellWatch();
    XBellWatch(const XBellWatch&) = delete;
    XBellWatch& operator=(const XBellWatch&) = delete;

    // Listens on display (":N"); false with why when it cannot.
    bool start(const QString& display, QString* why);
    // The rings heard since the start.
    int rings();

private:
    _XDisplay* m_display = nullptr;
    int m_eventBase = 0;
    int m_rings = 0;
};
