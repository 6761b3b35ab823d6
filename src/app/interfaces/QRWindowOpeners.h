#pragma once
// The windows beside the main one that its menu and toolbar open (the raw log, the DCC activity
// window, the Address Book, the Script Center, the preferences): each window's class registers its
// opener here at start-up, under the name of the main menu item that opens it, with the item's
// title. The Window menu gives every registered window with a title its item (one the menu does
// not lay out itself goes at the end of the menu's windows); the toolbar and the drawer open a
// window by its name. A window nobody registered leaves its item disabled. A window registers
// itself in its own .cpp (QRRegistration). Main thread only.

#include "QRRegistration.h"

#include <QString>
#include <functional>
#include <vector>

class QRWindowOpeners {
public:
    struct Window {
        QString name;  // the menu item's name ("rawLogWindow")
        QString title; // the menu item's text ("&Raw Log"); empty: no item of the Window menu
        std::function<void()> open;
    };

    // Registers the opener of a window; a later one of the same name replaces it. Answers what
    // removes it again.
    static QRRegistration::Undo add(const QString& name, const QString& title, std::function<void()> open);
    // Every registered window, in the order of registration.
    static const std::vector<Window>& windows();
    // Whether a window of that name was registered.
    static bool has(const QString& name);
    // Opens the window of that name; false when none was registered.
    static bool open(const QString& name);
    // Forgets the window of that name.
    static void remove(const QString& name);
};
