#pragma once
// The notify list: the nicks the user wants to be told about when they come on line or leave,
// shared by every connection and kept in "Notifies.plist" in the data folder as
// {"Version": "1.1", "Notifies": [{"Nick", "MaskList", "ProfileID"}, ...]}. Every change writes
// the whole file atomically and posts "NotifiesDidChange" (object: the list, main thread, not
// waiting); the connections' pollers then take up the change on their own threads.
//
// It is also the engine's notify service: each registered connection has a QRNotifyManager that
// polls the entries of its profile (QRNotifyManager.h). IRCEngineServices::notifyService() hands
// out the shared list unless a test registered its own service.
//
// Threads: the list belongs to the main thread; every member may be called from any thread (the
// list guards itself and hands out the shared entries, which guard themselves). The service
// members run on the connection's thread.

#include "IRCNotifyService.h"
#include "QRNotify.h"
#include "QRNotifySheetOpener.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QRNotifyManager;

using QRNotifyPtr = std::shared_ptr<QRNotify>;

class QRNotifyList : public QObject, public IRCNotifyService {
    Q_OBJECT
public:
    static const QString NotifiesDidChange; // "NotifiesDidChange"
    static const QString FileName;          // "Notifies.plist"

    // The list of the data folder, made and loaded on first use.
    static QRNotifyList* sharedNotifyList();
    // A list kept in the file at path, loaded at once (tests use their own file).
    explicit QRNotifyList(const QString& path);
    ~QRNotifyList() override;

    QString path() const { return m_path; }
    // Reads the file. A file that parses as {"Version": 1.1, "Notifies": [...]} replaces the list
    // (entries that are not valid are skipped, and said so in the system log) and answers true.
    // A missing file changes nothing. A file that exists but cannot be read, is damaged or has
    // another version is kept aside under a new name before any save could replace it, and the
    // user is told; when it cannot be moved, the list never writes over it.
    bool loadNotifies();
    // Writes the whole list atomically; false (the list in memory kept, the file as it was, the
    // user told once for each reason) when it cannot.
    bool saveNotifies();
    // Why the last save failed, naming the file; empty when it succeeded (or none was tried).
    QString saveProblem() const;

    // Each change saves the file and announces it (any thread; the pollers follow once the main
    // thread has handled it). A null entry, an empty nick or an index past
    // the end changes nothing.
    QRNotifyPtr addNotifyWithNick(const QString& nick, const QStringList& masks, qlonglong profileID);
    QRNotifyPtr addNotifyWithNick(const QString& nick);
    void addNotify(const QRNotifyPtr& entry);
    void insertNotify(const QRNotifyPtr& entry, qsizetype index);
    void removeNotify(const QRNotifyPtr& entry);
    // Removes every entry of nick (any case) whose profile is profileID or 0.
    void removeNotifyWithNick(const QString& nick, qlonglong profileID);
    // Removes every entry of nick (any case) whose profile is exactly profileID.
    void removeNotifyWithNickProfileIDIdenticalTo(const QString& nick, qlonglong profileID);
    // Tells every listener that entries changed in place (an edited nick or mask) and saves.
    void notifyEntriesChanged();

    // The notify entry sheet (main thread): newNotify for a new entry, which its OK adds to the
    // list; editNotify for an entry of the list, which the sheet changes in place. False when no
    // sheet is registered (QRNotifySheetOpener in QRServices); editNotify is also false for an
    // entry that is not in the list.
    bool newNotify();
    bool editNotify(const QRNotifyPtr& entry);

    QList<QRNotifyPtr> notifies() const;
    QStringList listOfNotifyNick() const;
    QRNotifyPtr notifyWithNick(const QString& nick) const;
    // The first entry of nick whose profile is profileID or 0.
    QRNotifyPtr notifyWithNick(const QString& nick, qlonglong profileID) const;
    QRNotifyPtr notifyWithNickProfileIDIdenticalTo(const QString& nick, qlonglong profileID) const;
    // The entries of a profile: its own and those of profile 0.
    QList<QRNotifyPtr> notifiesForProfileID(qlonglong profileID) const;
    // Entries on line on any connection.
    int numberOfOnUsers() const;

    // The engine's notify service (connection threads).
    std::shared_ptr<IRCNotifyEntry> notifyWithNick(IRCConnection* connection, const QString& nick) override;
    bool handleUserHost(IRCConnection* connection, const QString& reply) override;
    void start(IRCConnection* connection) override;
    void stop(IRCConnection* connection) override;
    // The poller of connection, or null; call it on the connection's thread only.
    QRNotifyManager* managerForConnection(IRCConnection* connection) const;

private:
    // Saves, posts "NotifiesDidChange" and has every running poller load its entries again.
    void listDidChange();
    // Main thread: queues the reload onto each poller's connection thread.
    void reloadManagers();
    bool setAsideUnreadableFile(const QString& reason);

    const QString m_path;
    mutable QMutex m_mutex; // guards the list, the flag and the save problem
    QList<QRNotifyPtr> m_notifies;
    // False when a damaged file could not be moved aside: it is never written over.
    bool m_writable = true;
    QString m_saveProblem;
    QMutex m_writeMutex; // orders whole-file writes

    mutable QMutex m_managersMutex;
    QHash<IRCConnection*, QRNotifyManager*> m_managers;
};
