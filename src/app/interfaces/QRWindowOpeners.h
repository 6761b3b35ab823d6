#pragma once
// The windows beside the main one that its menu, toolbar and drawer open (the channel list, the
// raw log, the DCC activity window, the Address Book, the Script Center): each window registers
// its opener (a QRWindowOpener, an entry of QRServices) under the name of the main menu item that
// opens it, with the item's title and place. The Window menu gives every registered window with a
// title its item, in the order of their places; the toolbar and the drawer open a window by its
// name. A window registers itself in its own .cpp (QRRegistration). Main thread only.

#include "QRRegistration.h"
#include "QRServices.h"

#include <QString>
#include <functional>
#include <vector>

struct QRWindowOpener {
    QString name;  // the menu item's name ("rawLogWindow")
    QString title; // the menu item's text ("&Raw Log"); empty: no item of the Window menu
    int place = 0; // where the item goes among the Window menu's windows, the lowest first
    std::function<void()> open; // empty: the item is there but disabled
};

class QRWindowOpeners {
public:
    // The places of the windows the program registers, in the Window menu's order.
    enum Place { ChannelListPlace = 10, RawLogPlace = 20, DCCActivityPlace = 30, AddressBookPlace = 40 };

    // Registers the opener of a window; a later one of the same name replaces it. Answers what
    // removes it again.
    static QRRegistration::Undo add(const QString& name, const QString& title, int place, std::function<void()> open);
    // Every registered window, by place (of one place, in the order of registration).
    static std::vector<const QRWindowOpener*> windows();
    // Whether a window of that name was registered.
    static bool has(const QString& name);
    // Opens the window of that name; false when none was registered or it has no opener.
    static bool open(const QString& name);
};
