/*
 * Counts bells over its own Xlib connection: start() subscribes, and rings() drains the queued
 * events into a running total.
 */
#include "XBellWatch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

XBellWatch::~XBellWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XBellWatch::start(const QString& display, QString* why)
{
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
    if (!m_display) {
        *why = QStringLiteral("cannot open the display %1").arg(display);
        return false;
    }
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // Sets m_eventBase, the single event type that XKB events share; rings() needs it.
    if (!XkbQueryExtension(m_display, &opcode, &m_eventBase, &errorBase, &major, &minor)) {
        *why = QStringLiteral("the display %1 has no keyboard extension (XKB)").arg(display);
        return false;
    }
    if (!XkbSelectEvents(m_display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
        *why = QStringLiteral("the display %1 does not tell its bell").arg(display);
        return false;
    }
    // Waits until the server has processed the selection, so a bell rung right after start()
    // counts.
    XSync(m_display, False);
    return true;
}

int XBellWatch::rings()
{
    if (!m_display)
        return 0;
    // The round trip queues bells already rung; False keeps them for the loop.
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == m_eventBase && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify)
            ++m_rings;
    }
    return m_rings;
}
