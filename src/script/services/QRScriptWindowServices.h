#pragma once
// What the script functions ask of the windows: the modal input window of "$?", the selected
// user of the main window's user list ($away) and the script context windows of $window.open.
// The app layer implements it and registers it once at start-up (setShared); tests register a
// fake. With nothing registered the functions say plainly that windows are not available.
//
// The functions call it on the thread of the script that runs them (the main thread, a
// connection's thread, a timer's); an implementation does its window work on the main thread and
// returns when it is done (inputText blocks its caller until the user closes the window).
#include <QRect>
#include <QString>
#include <atomic>
#include <optional>

class QRContext;

class QRScriptWindowServices {
public:
    virtual ~QRScriptWindowServices() = default;

    // Runs the input window titled title with initialText typed in, modally; the text typed when
    // the user pressed OK, nullopt when the user cancelled or the window could not be made. The
    // window that had the keyboard before gets it back.
    virtual std::optional<QString> inputText(const QString& title, const QString& initialText) = 0;

    // The away flag of the user selected in the main window's user list; nullopt with no
    // selected user.
    virtual std::optional<bool> selectedUserIsAway() = 0;

    // Opens a script window showing context (a script-owned context already registered) and
    // shows it: with a frame, its content size and origin set first (screen points); miniaturized
    // afterwards when asked. False when the window could not be made. The window owns itself.
    virtual bool openScriptWindow(QRContext* context, const std::optional<QRect>& frame, bool miniaturize) = 0;

    // The registered services, null when none (any thread).
    static QRScriptWindowServices* shared() { return s_shared.load(std::memory_order_acquire); }
    // Null clears the registration. The registered object must outlive every script.
    static void setShared(QRScriptWindowServices* services) { s_shared.store(services, std::memory_order_release); }

private:
    static inline std::atomic<QRScriptWindowServices*> s_shared{nullptr};
};
