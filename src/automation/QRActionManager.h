#pragma once
// The user's action rules: one ordered list for the process (order = evaluation order), kept in
// the file "Actions.plist" of the data folder as a keyed archive whose root array starts with
// {"Version": "1.0"}. It is the engine's actions service: the connection threads evaluate events
// against the list and run the responses of the rules that matched, while the editor and the
// favourites drawer change the list on the main thread. One lock guards the list; listed rules are
// never changed (a changed rule replaces the old one), so a rule taken from the list may be read
// after the lock is released.
//
// Every change posts "ActionsDidChange" (no object) on the main thread; the manager observes it
// and rewrites the file, whole and atomically.
#include "QRAction.h"
#include "IRCEngineServices.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;

class QRActionManager : public IRCActions {
public:
    static inline const QString FileName = QStringLiteral("Actions.plist");
    static inline const QString ActionsDidChange = QStringLiteral("ActionsDidChange");

    // The one manager, made on first use (main thread): loads the file and observes its own
    // change notification.
    static QRActionManager* sharedActionManager();
    // Makes the shared manager the engine's actions service. The app layer calls it once at
    // start-up.
    static void registerWithEngine();

    // A manager over path (tests; the shared one uses actionsFilePath()). Loads nothing.
    explicit QRActionManager(const QString& path);
    ~QRActionManager() override;
    QRActionManager(const QRActionManager&) = delete;
    QRActionManager& operator=(const QRActionManager&) = delete;

    // appSupportDir()/Actions.plist.
    static QString actionsFilePath();
    QString filePath() const { return m_path; }

    // A copy of the list (the rules themselves are shared).
    QList<QRActionPtr> actions() const;
    // False when no listed rule is for event (any thread, without the lock).
    bool mayMatch(int event) const override;
    qsizetype count() const;

    // Changes (main thread); each posts "ActionsDidChange".
    void addAction(const QRActionPtr& action);
    void removeAction(const QRActionPtr& action); // by identity; nothing when absent
    // Puts replacement where old was (by identity); nothing when old is absent.
    void replaceAction(const QRActionPtr& old, const QRActionPtr& replacement);
    // Exchanges the rules at the two positions (a swap, not a shift); nothing when either is out
    // of range.
    void moveActionAtIndex(qsizetype from, qsizetype to);
    // A listed rule with its active flag changed: a new rule with the same fields replaces it, and
    // the list is saved.
    void setActionActive(const QRActionPtr& action, bool active);

    // Reads the file; false (and the list unchanged) when it is missing, unreadable, empty or of
    // another version. A damaged file is moved aside and the user told; a file of another version
    // stays, and the first save keeps a copy of it before writing over it.
    bool loadActions();
    // Writes the list, whole and atomically; false when it cannot be written (the old file stays,
    // and the user is told).
    bool saveActions();

    // The editor sheet, opened through the registered QRActionEditorOpener: for a new rule (null)
    // or to edit one; without one the user is told the editor is missing.
    void newAction();
    void editAction(const QRActionPtr& action);

    // --- The engine's actions service (any connection thread) ------------------------------------
    // The matching rules (as QRActionPtr values), in list order, ending after one with the stop
    // flag; empty when none match or the list is empty.
    ActionList evaluateActionsForEvent(int event, IRCConnection* connection, const QString& from,
                                       const QString& channel, const QString& userhost,
                                       const QString& message) override;
    // Runs the responses of each rule in order until one reports stop; rules after one that made
    // the line handled are passed over. True when the line was handled (highlighted or ignored).
    bool performResponsesForActions(const ActionList& actions, IRCConnection* connection,
                                    QRContext* channel, const QString& nick, const QString& source,
                                    QRContext* context, const QString& text, QRMessage::Type display) override;
    // Whether one of the rules highlights or hides the line.
    bool mayConsume(const ActionList& actions) const override;

private:
    void postChange();
    bool keepCopyBeforeOverwriting();

    QString m_path;
    mutable QMutex m_lock;
    QList<QRActionPtr> m_actions;
    // The events of the listed rules, a bit each (the top bit for any event past 62): written
    // under m_lock with each change of the list, read without it.
    std::atomic<quint64> m_events{0};
    void noteEventsLocked();
    std::unique_ptr<QObject> m_changeObserver; // receives "ActionsDidChange" and saves
    bool m_fileBlocked = false; // a damaged file could not be moved aside: never write over it
    bool m_blockedReported = false;
    // The file holds what this list cannot (another version, records that are not rules): the
    // first save keeps a copy of it before writing over it.
    bool m_keepCopyBeforeSave = false;
};
