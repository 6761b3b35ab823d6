#pragma once
// The ignore entries of one connection profile, shared by every connection made from it, so
// that one connection's additions can never be overwritten by another's save of an older list.
//
// Threads: connection threads ask it for every incoming message (find), editors on the main
// thread and script threads change it. The entries live in an implicitly shared list under a
// mutex: a reader holds the lock only to take a reference to the current list and then scans
// its own snapshot; an editor changes a detached copy. No file is touched by a reader. Saving
// (writing the list into the stored profile) is serialised by a lock of its own, so it never
// holds up readers.

#include "QRIgnore.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <atomic>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QRIgnoreManager;
class QuorPreferences;

class QRIgnoreList {
public:
    // What reading a stored value did.
    enum class LoadResult { Empty, Loaded, Unreadable };

    // The list shared by the connections of profileID whose managers use preferences; made on
    // first use and gone with its last user. Profile 0 (a profile that was never stored) is
    // never shared: every caller gets a list of its own.
    static std::shared_ptr<QRIgnoreList> listForProfile(QuorPreferences* preferences, qlonglong profileID);

    QRIgnoreList(QuorPreferences* preferences, qlonglong profileID);
    QRIgnoreList(const QRIgnoreList&) = delete;
    QRIgnoreList& operator=(const QRIgnoreList&) = delete;

    qlonglong profileID() const { return m_profileID; }

    // Managers whose connections get the saved list into their own copy of the profile.
    void attach(QRIgnoreManager* manager);
    void detach(QRIgnoreManager* manager);

    // Replaces the entries with a stored "Ignores" value: an array of entry dictionaries. An
    // absent or empty value changes nothing; a value that does not read (not an array, or any
    // element not an entry) leaves the entries as they were and is logged.
    LoadResult load(const QVariant& stored);
    // The stored form of the current entries.
    QVariant propertyList() const;
    // Writes the current entries into the profile: into the connections' copies and into the
    // stored profile of the preferences, which writes its file. Called after every edit.
    void save();

    // A copy of the entries, in list order.
    QList<QRIgnore> ignores() const;
    qsizetype count() const;
    // No entries: what a look-up of every received message asks first, without a call.
    bool isEmpty() const { return m_count.load(std::memory_order_acquire) == 0; }

    // Changes the entries under the lock; edit answers whether it changed anything. Answers what
    // edit answered. The caller saves.
    bool edit(const std::function<bool(QList<QRIgnore>&)>& edit);

    // With wildcards: the entry whose nick, as a wildcard mask, matches text with the highest
    // score (the earlier entry on equal scores). Without: the first entry whose nick equals text
    // ignoring case. nullopt for an empty text or when nothing matches.
    std::optional<QRIgnore> find(const QString& text, bool useWildCards) const;

private:
    // An entry with the UTF-8 form of its mask, made when the list changes so that a look-up
    // converts only the text it is given.
    struct Entry {
        QRIgnore ignore;
        QByteArray mask;
    };
    static Entry entryFor(const QRIgnore& ignore);
    QList<Entry> snapshot() const;

    QuorPreferences* const m_preferences;
    const qlonglong m_profileID;

    mutable QMutex m_mutex; // guards m_entries
    QList<Entry> m_entries;
    // m_entries.size(), written under m_mutex: a look-up in an empty list (the usual case, once
    // for every received message) takes no lock and converts nothing.
    std::atomic<qsizetype> m_count{0};

    QMutex m_saveMutex; // serialises saves and guards m_managers
    QList<QRIgnoreManager*> m_managers;
};
