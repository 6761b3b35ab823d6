#pragma once
// What the application commands (ACTIVATE, CLEAR, HISTORY, OPENURL) ask of the main window and the
// desktop. The app layer implements it and registers it once at start-up (setShared); tests
// register a fake. With nothing registered the commands say plainly that it is not available.
//
// The commands call it on the thread of the script that runs them; an implementation does its
// widget work on the main thread and returns when it is done.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>

class QRContext;

class QRScriptAppServices {
public:
    virtual ~QRScriptAppServices() = default;

    // Brings context to the front of the main window (its row selected, its lines shown).
    virtual void selectContext(QRContext* context) = 0;
    // Empties context's scroll-back buffer and the message views that show it (the main window's
    // when it is current, a separate window's), and for a channel or query its unread counters;
    // with a null context, the main window's message view only.
    virtual void clearContext(QRContext* context) = 0;
    // The entries of the main window's input history, oldest first, as IRC control-coded text;
    // and forgetting them.
    virtual QStringList inputHistory() = 0;
    virtual void clearInputHistory() = 0;
    // Opens url with the user's default application for its scheme; false when none took it.
    virtual bool openURL(const QUrl& url) = 0;

    static QRScriptAppServices* shared() { return s_shared.load(std::memory_order_acquire); }
    // Null clears the registration. The registered object must outlive every script.
    static void setShared(QRScriptAppServices* services) { s_shared.store(services, std::memory_order_release); }

private:
    static inline std::atomic<QRScriptAppServices*> s_shared{nullptr};
};
