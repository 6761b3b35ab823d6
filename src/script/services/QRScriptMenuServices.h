#pragma once
// What the menu commands ask of the application: keeping a script's popup menu in the user's
// popup list (DEFMENU) and showing a popup menu at the mouse pointer (POPUP). The app layer
// implements it and registers it once at start-up (setShared); tests register a fake. With nothing
// registered the commands say plainly that menus are not available.
//
// The commands call it on the thread of the script that runs them; an implementation does its
// widget work on the main thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>

class QRContext;

class QRScriptMenuServices {
public:
    virtual ~QRScriptMenuServices() = default;

    // Stores the menu title with its item records: appended when no menu has that title,
    // replacing it in place when items is not empty, removing it when items is empty.
    virtual void defineMenu(const QString& title, const QVariantList& items) = 0;
    // Whether a menu of exactly that title exists.
    virtual bool hasMenu(const QString& title) = 0;
    // Shows the menu titled title at the mouse pointer; a chosen item runs its code in context
    // with params as its positional parameters. Returns without waiting for the user.
    virtual void popupMenu(const QString& title, const QStringList& params, QRContext* context) = 0;

    static QRScriptMenuServices* shared() { return s_shared.load(std::memory_order_acquire); }
    // Null clears the registration. The registered object must outlive every script.
    static void setShared(QRScriptMenuServices* services) { s_shared.store(services, std::memory_order_release); }

private:
    static inline std::atomic<QRScriptMenuServices*> s_shared{nullptr};
};
