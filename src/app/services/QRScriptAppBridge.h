#pragma once
// The application commands' way to the main window and the desktop (QRScriptAppServices): bringing
// a context to the front, emptying a context's lines, the input history, opening URLs. Scripts call
// it from any thread; the work runs on the main thread and the caller waits for it (the main
// thread itself never waits, and once the application shuts down a script thread no longer waits
// for it: the call then does nothing). Created on the main thread.
#include "QRScriptAppServices.h"
#include <QObject>
#include <functional>

class QuorWindowController;

class QRScriptAppBridge : public QObject, public QRScriptAppServices {
    Q_OBJECT
public:
    // windowController is not owned and must outlive the bridge.
    explicit QRScriptAppBridge(QuorWindowController* windowController, QObject* parent = nullptr);

    void selectContext(QRContext* context) override;
    void clearContext(QRContext* context) override;
    QStringList inputHistory() override;
    void clearInputHistory() override;
    bool openURL(const QUrl& url) override;

private:
    // Runs work on the main thread and returns when it is done; false (not run) while the
    // application shuts down and the caller is another thread.
    bool onMainThread(const std::function<void()>& work);

    QuorWindowController* m_windowController;
};
