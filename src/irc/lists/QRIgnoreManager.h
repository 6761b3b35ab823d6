#pragma once
// A connection's ignore list: the entries the server event handlers and the message parser ask
// before showing or acting on incoming traffic, and that the outgoing PRIVMSG asks before
// sending. The list lives in the connection's profile under "Ignores", is read when the
// connection registers and written back after every change.
//
// Every connection of one profile shares one list (QRIgnoreList): an entry added on one of
// them is there on all, and no connection's save can drop another's additions. Entries are
// handed out as copies; to change one, pass the changed copy to replaceIgnore().
//
// Threads: queries run on any thread (connection threads for every incoming message, the
// caller's thread for outgoing ones) and take the list's lock only for an instant; edits may
// come from any thread as well. After an edit the list is saved on the editing thread and the
// preference group "Connections" is informed, whose observers (every manager) post
// "IgnoresDidChange" for their connection on the main thread.

#include "QRIgnore.h"
#include "QRObject.h"
#include "QuorPreferencesObserver.h"

#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class IRCConnection;
class QRIgnoreList;
class QuorPreferences;

class QRIgnoreManager : public QRObject, public QuorPreferencesObserver {
    Q_OBJECT
public:
    static const QString IgnoresDidChange; // "IgnoresDidChange"

    // The manager of connection, on the preferences (null: the shared preferences), which must
    // outlive it. It observes the preference group "Connections".
    explicit QRIgnoreManager(IRCConnection* connection, QuorPreferences* preferences = nullptr);
    ~QRIgnoreManager() override;

    IRCConnection* connection() const { return m_connection; }

    // Reads the profile's "Ignores" (the stored profile, or the connection's own when the
    // preferences hold no profile of its id). A list that reads replaces the entries; one that
    // does not read leaves them and stays stored as it is; either way "IgnoresDidChange" is
    // posted. An absent or empty value changes and posts nothing.
    void loadIgnores();
    // Writes the entries into the profile, saves the profile list and informs the
    // "Connections" group.
    void saveIgnores();

    // When an entry for nick exists (ignoring case), ORs the bits into it; else appends one.
    void addIgnore(const QString& nick, int types, int dontTypes);
    void addIgnore(const QRIgnore& ignore);
    // Inserts at index when index is not above the count; else nothing happens (false).
    bool insertIgnore(const QRIgnore& ignore, qsizetype index);
    // Removes the entry with ignore's serial number (false when there is none).
    bool removeIgnore(const QRIgnore& ignore);
    // Removes the first entry whose nick equals nick ignoring case.
    bool removeIgnoreWithNick(const QString& nick);
    // Puts ignore in place of the entry with its serial number (false when there is none).
    bool replaceIgnore(const QRIgnore& ignore);

    QList<QRIgnore> ignores() const;
    qsizetype numberOfIgnores() const;
    // nullopt when index is not a position in the list.
    std::optional<QRIgnore> ignoreAtIndex(qsizetype index) const;

    // See QRIgnoreList::find.
    std::optional<QRIgnore> ignoreWithNick(const QString& text, bool useWildCards) const;
    // For a nick or nick!user@host and the requested bits: 0 not ignored, 1 ignored, 2
    // explicitly not ignored (all bits are in the best-matching entry's dont bits).
    int isIgnoredNick(const QString& text, int types) const;

    // -1 "NONE", 0x1FF "ALL", 0 "", else the name of the lowest bit set ("" past "CRAP").
    static QString stringFromIgnoreType(int types);
    // The reverse for the eleven names, ignoring case; any other text gives 0.
    static int ignoreTypeFromString(const QString& name);

    void preferencesChangedForGroup(const QString& group) override;

    // The line a connection without a stored profile (a quick connection) shows when its first
    // ignore is made: where its ignores live.
    static QString unstoredListText();

private:
    void postIgnoresDidChange();
    // After an ignore was made: on a connection without a stored profile, the first time, says
    // where its ignores live.
    void tellWhereKept();

    IRCConnection* const m_connection; // owns this manager
    QuorPreferences* const m_preferences;
    std::shared_ptr<QRIgnoreList> m_list;
    std::atomic<bool> m_registering{false};
    std::atomic<bool> m_toldWhereKept{false};
};
