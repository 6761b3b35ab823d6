#pragma once
// The user scripts as the program registers them (the interpreter's script host, the event
// dispatch's script targets, the action response's runner), in front of the scripts module
// (lib/libquor-scripts.so, QRUserScriptManager.h), which alone links Qt Qml. The module is loaded
// when a script is first needed: at start when the scripts folder holds a ".js" file, else by the
// first command or action that loads or runs one. Until then no script is loaded, and the
// questions the interpreter asks on every event (is a script loaded, does one handle this event)
// are answered from an atomic pointer without loading anything; once loaded, from the manager's
// snapshot, lock-free on the caller's thread. A module that cannot be loaded makes each such
// command fail with a line saying why. Any thread.
#include "QRUserScriptManager.h"

#include <QMutex>
#include <atomic>

class QRUserScripts final : public QRUserScriptManager {
public:
    // The program's one front, made on first use; it lives for the whole run.
    static QRUserScripts* shared();

    // Makes the scripts folder when nothing is there (nothing is loaded).
    QRUserScripts();

    // Loads the module when the scripts folder holds a ".js" file; a failure is shown as a line.
    void loadIfFolderHasScripts();
    // The module's manager, loading the module when it is not loaded yet; null with error saying
    // why when the module cannot be loaded.
    QRUserScriptManager* manager(QString* error);
    // The manager when the module is loaded, else null; never loads it.
    QRUserScriptManager* loadedManager() const { return m_manager.load(std::memory_order_acquire); }

    int numberOfRunningAS() const override;
    bool hasHandlerForEvent(const QString& type, bool raw) const override;
    bool executeHandler(const QString& type, const QVariantList& params) override;
    bool executeRawHandler(const QString& numeric, const QVariantList& params) override;
    bool executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer) override;
    int errorNumber() const override;
    QString errorMessage() const override;
    bool addAndExecuteASWithPath(const QString& path, QString* error) override;
    bool removeAppleScriptWithPath(const QString& path) override;
    QList<RunningScript> listOfRunningAS() const override;
    bool executeSource(const QString& source, QString& result, QStringList& errorLines) override;
    QString defaultAppleScriptFolder() const override { return m_folder; }
    void runAppleScriptLater(const QString& path) override;
    void shutdown() override;

private:
    static void showLine(const QString& text);

    QString m_folder;
    QMutex m_loadMutex; // one load at a time; readers never take it
    std::atomic<QRUserScriptManager*> m_manager{nullptr};
};
