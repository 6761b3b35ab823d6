#pragma once
// The user's loaded scripts, in load order, and the last error of a script operation. Loading,
// unloading, running and every handler call happen on the component's script thread, whichever
// thread asks (connection threads wait for the answer, the main thread keeps handling its events
// meanwhile). Whether a loaded script has a handler is answered on the caller's thread from a
// snapshot of the scripts' handler names that the script thread publishes on every change: an
// event no script handles costs no crossing and no parameter list. Any thread unless said.
#include "QRUserScriptManager.h"

#include <QMutex>
#include <QSet>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <vector>

class PWComponentInstance;
class QRAppleScript;

class QRASManager : public QRUserScriptManager {
public:
    // Keys of listOfRunningASDictionaries().
    static const QString FilePathKey; // "QRAppleScriptFilePath"
    static const QString UpTimeKey;   // "QRAppleScriptUpTime"

    // The folder of the user's scripts ($XDG_DATA_HOME/Quor/Scripts).
    static QString defaultFolder();
    // The shared manager, made on first use over the shared component.
    static QRASManager* sharedASManager();

    // component null: the shared one. Makes folder when nothing is there.
    explicit QRASManager(PWComponentInstance* component = nullptr, const QString& folder = defaultFolder());
    ~QRASManager() override;
    QRASManager(const QRASManager&) = delete;
    QRASManager& operator=(const QRASManager&) = delete;

    PWComponentInstance* componentInstance() const { return m_component; }

    int numberOfRunningAS() const override;
    QList<RunningScript> listOfRunningAS() const override;
    QVariantList listOfRunningASDictionaries() const;
    int errorNumber() const override;
    QString errorMessage() const override;
    QString defaultAppleScriptFolder() const override { return m_folder; }

    bool addAndExecuteASWithPath(const QString& path, QString* error) override;
    bool removeAppleScriptWithPath(const QString& path) override;
    // Runs the loaded script of path again; on failure it is removed (its unload handler is not
    // called) and false comes back with the message why. False with no message when none is loaded.
    bool executeAppleScriptWithPath(const QString& path, QString* error);
    // What the action response does: re-runs the script of path when it is loaded, else loads
    // it; queued, without waiting.
    void runAppleScriptLater(const QString& path) override;
    bool executeSource(const QString& source, QString& result, QStringList& errorLines) override;

    bool hasHandlerForEvent(const QString& type, bool raw) const override;
    bool executeHandler(const QString& type, const QVariantList& params) override;
    bool executeRawHandler(const QString& numeric, const QVariantList& params) override;
    bool executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer) override;

    // Sends quit to every loaded script (idle timers stop, unload handlers run); the list stays.
    void shutdown() override;

    // A thread other than the script thread that calls an event's or a numeric reply's handlers
    // waits for their answer (whether they took the event) at most handlerWaitMs; past it, the
    // event goes on as not taken and the handlers still get it. It does not wait at all while the
    // script thread has been in one call for busyAfterMs or more, or while calls nobody waits
    // for are still queued: a busy script never holds up a connection. Tests change them.
    static constexpr int DefaultHandlerWaitMs = 1000;
    static constexpr int DefaultBusyAfterMs = 250;
    void setHandlerWaitMs(int milliseconds) { m_handlerWaitMs.store(milliseconds); }
    void setBusyAfterMs(int milliseconds) { m_busyAfterMs.store(milliseconds); }
    // Handler calls queued that nobody waits for and not finished yet.
    int callsLeftBehind() const { return m_leftBehind.load(std::memory_order_acquire); }

    // The handler name of a numeric reply: "onnumeric" and the number right-aligned in three places.
    static QString rawHandlerName(const QString& numeric);

private:
    struct Snapshot {
        int count = 0;
        // Lower-case handler names, compared without allocating: a script has a handful.
        std::vector<QString> handlers;
        // The reply codes of the numeric handlers ("onnumeric433": 433).
        QSet<int> numerics;
    };

    struct PendingCall;
    bool callHandlersFromCaller(const QString& name, const QVariantList& params);

    // Script thread.
    QRAppleScript* appleScriptWithKey(const QString& key) const;
    bool addAndExecute(const QString& path, QString* error);
    bool executeAppleScript(QRAppleScript* script, QString* error);
    void removeScript(QRAppleScript* script);
    bool callHandlers(const QString& name, const QVariantList& params);
    void setErrorInfo(const QVariantMap& error);
    void reportFailure(const QRAppleScript& script, const QString& handler);
    void reportStop(const QRAppleScript& script, const QString& handler);
    void publish();
    QVariant hostCall(const struct PWAppleEvent& event, bool* ok);

    PWComponentInstance* m_component;
    QString m_folder;
    std::vector<std::unique_ptr<QRAppleScript>> m_asList; // script thread

    std::atomic<int> m_handlerWaitMs{DefaultHandlerWaitMs};
    std::atomic<int> m_busyAfterMs{DefaultBusyAfterMs};
    std::atomic<int> m_leftBehind{0};

    mutable QMutex m_errorMutex;
    QVariantMap m_errorInfo;

    // Published by the script thread, read anywhere. A replaced snapshot is kept until the
    // manager ends, as a reader may still hold it.
    std::atomic<const Snapshot*> m_snapshot;
    std::vector<std::unique_ptr<const Snapshot>> m_snapshots;
};
