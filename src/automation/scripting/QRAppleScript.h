#pragma once
// One loaded user script: a script object with the key it is known by (its file path without the
// extension), its load date, its handler list, and the idle timer that calls its "idle" function.
// Made with a load handler call ("load" function), ended with quit() (idle timer stopped, "unload"
// function called). Script thread only.
#include "PWAppleScriptObject.h"
#include "PWComponentInstance.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;

class QRAppleScript : public PWAppleScriptObject, public PWAppleScriptObjectSendEvent {
public:
    // The file extensions of user scripts, in the order a load tries them.
    static QStringList applescriptUnfilteredFileTypes() { return {QStringLiteral("js")}; }
    // The key of a path: the path without its extension.
    static QString keyOfPath(const QString& path);

    // Loads the script file at path (its stored script, else its text as UTF-8); null when the
    // file cannot be read or is no UTF-8 text.
    static std::unique_ptr<QRAppleScript> withContentsOfFile(const QString& path, PWComponentInstance* component = nullptr);
    // Makes a script from source text and compiles it; only a script that compiles becomes the
    // component's send target, gets its handler list and its load handler called.
    // name: what error messages call the script.
    explicit QRAppleScript(const QString& source, PWComponentInstance* component = nullptr,
                           const QString& name = QStringLiteral("script"));
    ~QRAppleScript() override;

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = keyOfPath(path); }
    QDateTime uptime() const { return m_uptime; }

    // Whether the script has the handler (an already lower-cased name).
    bool containsSubroutineNamed(const QString& lowerName) const { return m_handlerNames.contains(lowerName); }
    // The lower-cased names of the script's handlers (empty when it did not compile).
    QSet<QString> handlerNames() const { return m_handlerNames; }
    // The handler list as the script object gives it; empty when it did not compile.
    QVariantList eventIdentifiers() const { return m_eventIdentifiers; }

    // Starts the idle timer when the script has an idle handler, then runs the run handler.
    bool executeAndReturnError();

    void sendLoadHandler();
    void sendUnLoadHandler();
    // Stops the idle timer, then calls the unload handler.
    void quit();
    void removeIdleTimer();
    bool hasIdleTimer() const { return m_idleTimer != nullptr; }
    // Ticks between two idle calls.
    int idleTimeout() const { return m_idleTimeout; }
    // The idle timer's action, once a tick: calls the idle handler every idleTimeout() ticks.
    void idleASHandler();

    // The length of one idle tick (1 s); tests shorten it. Any thread.
    static void setIdleTickMs(int milliseconds);
    static int idleTickMs();

    // A handler stopped by the time limit this many calls in a row is not called again until the
    // script is loaded anew.
    static constexpr int TimeOutsBeforeStop = 3;
    // Counts the handler's time-outs in a row after a call of it ended (lower-case name, "idle"
    // for the idle handler): a call that timed out adds one, any other outcome starts over. At
    // TimeOutsBeforeStop the handler is stopped (an idle handler loses its timer, a named one its
    // place in the handler list) and true comes back, once.
    bool countTimeOut(const QString& handler);
    // Whether the handler was stopped for timing out.
    bool isStopped(const QString& handler) const { return m_stopped.contains(handler); }

    // Told when a call the script made on its own (an idle call) failed.
    void setFailureReporter(std::function<void(const QRAppleScript&, const QString& handler)> reporter)
    {
        m_reportFailure = std::move(reporter);
    }
    // Told when the idle handler was stopped for timing out.
    void setStopReporter(std::function<void(const QRAppleScript&, const QString& handler)> reporter)
    {
        m_reportStop = std::move(reporter);
    }

    // The script's calls while it is the component's send target: calls to the system's
    // dialogs ('syso') are made on the main thread, which the script waits for; the others at once.
    QVariant sendAppleEvent(const PWAppleEvent& event, bool* ok) override;

private:
    void takeHandlerList();

    QTimer* m_idleTimer = nullptr;
    int m_idleTimeout = 1;
    int cIdleTimeout = 0;
    QVariantList m_eventIdentifiers;
    QSet<QString> m_handlerNames;
    QString m_filePath;
    QDateTime m_uptime;
    std::function<void(const QRAppleScript&, const QString&)> m_reportFailure;
    std::function<void(const QRAppleScript&, const QString&)> m_reportStop;
    QHash<QString, int> m_timeOutsInARow;
    QSet<QString> m_stopped;
};
