#pragma once
// One channel the user has joined on one connection: its topic, flags, key and limit, the mode
// text shown to the user, the ban, exception and invite lists, the members in display order, and
// the waits for the replies to the requests the channel sends by itself. The connection makes and
// owns it (IRCConnection::addChannel); the parser and the connection's handlers call its event
// operations; the GUI reads it when a notification says something changed. IRCQuery, a private
// conversation, is a kind of channel.
//
// Threads and lifetime.
// - The model changes on the connection's thread only. Every field is guarded by the channel's
//   own mutex: getters lock and return copies, so the GUI (or a script on any thread) may read at
//   any time. users() and sortedUsers() hand out value snapshots of the members; the in-place
//   sorts run under the lock too.
// - Pointers to live IRCUser records (userWithName, addUser) are for the connection's thread
//   only, and only until its next change of the list. Change members through the channel's
//   operations (or updateUser), never through such a pointer: they take the lock the readers take.
// - The object lives on the main thread, like every context: one made on the connection's thread
//   moves there at once. It is held by std::shared_ptr (IRCChannelPtr); when the last holder lets
//   go it is deleted on the main thread, after every notification posted before that moment, so a
//   notification or a registry entry never names a freed channel.

#include "IRCChannelNickIndex.h"
#include "IRCEventParams.h"
#include "IRCUser.h"
#include "QRContext.h"
#include "QRMessage.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class IRCConnection;
class IRCParser;
class IRCTokens;

class IRCChannel;
using IRCChannelPtr = std::shared_ptr<IRCChannel>;

class IRCChannel : public QRContext, public std::enable_shared_from_this<IRCChannel> {
    Q_OBJECT
public:
    // Posted on the main thread without waiting; the object is the channel.
    static const QString UserDidAdded;         // "UserDidAdded": after NAMES, and a join ({"Nick": nick})
    // "UsersDidChange": {"Nicks": the members changed} after a status mode, part, kick, quit or away
    // change (a nick change names the new nick, then the old); without "Nicks" after a WHO list.
    static const QString UsersDidChange;
    static const QString TopicDidChange;       // "TopicDidChange"
    static const QString ChannelModeDidChange; // "ChannelModeDidChange"

    // Bytes of a file line sent in one message, and the pause between two messages.
    static constexpr int SendFilePieceBytes = 72;
    static constexpr std::chrono::milliseconds SendFileInterval{1500};

    // A new channel, on any thread; it lives on the main thread (see above).
    static IRCChannelPtr channelWithName(const QString& name);
    ~IRCChannel() override;

    bool isChannelOrQuery() const override { return true; }
    // Exactly a channel, not a query.
    bool isQuery() const { return m_kind == Kind::Query; }

    // A second join of the same channel: flags, lists, members and waits start again, as for a
    // new channel; topic, key text, limit and the last joiner and sender stay.
    virtual void reinit();

    // The owning connection (not owned); null once it is gone. Setting it copies the connection's
    // indent and encoding.
    IRCConnection* connection() const { return m_connection.load(std::memory_order_acquire); }
    void setConnection(IRCConnection* connection);

    // Also kept by the connection for the channel's name, so that the channel joined again (the
    // query opened again) encrypts and decrypts as before (IRCConnection::rememberCryptEngine).
    void setCryptEngine(std::shared_ptr<QRCryptEngine> engine) override;

    // Null arguments change nothing.
    void setContextName(const QString& name);
    QString topic() const;
    void setTopic(const QString& topic);
    QString topicBy() const;
    void setTopicBy(const QString& nick);
    // Seconds since 1970.
    double topicDate() const;
    void setTopicDate(double seconds);
    double creationTime() const;
    QString channelKey() const;
    void setChannelKey(const QString& key);
    int maxUsers() const;
    void setMaxUsers(int limit);
    QString maxUsersBy() const;
    void setMaxUsersBy(const QString& nick);
    QString lastJoiner() const;
    void setLastJoiner(const QString& nick);
    QString lastSender() const;
    void setLastSender(const QString& nick);

    bool isJoined() const { return status() == stsJ; }
    void setIsJoined(bool joined) { setStatus(joined ? stsJ : StatusIdle); }
    // The channel selected in the GUI is this one.
    bool isCurrentChannel() const;
    void resetUnread() { setStatistic(Statistic::UnreadMessages, 0); }
    quint32 unreadMessages() const { return statistic(Statistic::UnreadMessages); }
    // A WHO of the channel, when the connection is registered and the preference asks for one.
    void captureChannelData();

    // --- Flags and the mode text (IRCChannelModes.cpp) ------------------------------------------
    // "+" and the letters of the set flags in the order they were set; the limit has no letter.
    QString channelModes() const;
    bool privateChannel() const;
    bool secretChannel() const;
    bool inviteChannel() const;
    bool topicOnlyOperator() const;
    bool moderatedChannel() const;
    // Outside messages allowed: mode n is NOT set.
    bool outMessagesChannel() const;
    bool keyedChannel() const;
    void setPrivateChannel(bool on);
    void setSecretChannel(bool on);
    void setInviteChannel(bool on);
    void setTopicOnlyOperator(bool on);
    void setModeratedChannel(bool on);
    void setOutMessagesChannel(bool on);
    void setKeyedChannel(bool on);

    // --- Waits for replies to the channel's own requests --------------------------------------
    bool waitForNames() const { return m_waitForNames.load(std::memory_order_acquire); }
    void setWaitForNames(bool wait) { m_waitForNames.store(wait, std::memory_order_release); }
    bool waitForChannelModes() const { return m_waitForChannelModes.load(std::memory_order_acquire); }
    void setWaitForChannelModes(bool wait) { m_waitForChannelModes.store(wait, std::memory_order_release); }
    bool waitForBanList() const { return m_waitForBanList.load(std::memory_order_acquire); }
    void setWaitForBanList(bool wait) { m_waitForBanList.store(wait, std::memory_order_release); }
    bool waitForBanExceptions() const { return m_waitForBanExceptions.load(std::memory_order_acquire); }
    void setWaitForBanExceptions(bool wait) { m_waitForBanExceptions.store(wait, std::memory_order_release); }
    bool waitForInviteList() const { return m_waitForInviteList.load(std::memory_order_acquire); }
    void setWaitForInviteList(bool wait) { m_waitForInviteList.store(wait, std::memory_order_release); }
    // WHO requests of the channel's own still unanswered; the wait holds while above 0.
    void beginWaitForUsersInfo();
    void endWaitForUsersInfo();
    bool waitForUsersInfo() const { return m_waitForUsersInfo.load(std::memory_order_acquire) > 0; }
    int usersInfoRequests() const { return m_waitForUsersInfo.load(std::memory_order_acquire); }
    bool channelIsSynchronized() const { return m_channelIsSynchronized.load(std::memory_order_acquire); }

    // --- Members (IRCChannelUsers.cpp) ----------------------------------------------------------
    // Connection thread. One NAMES entry: leading member prefixes the server announced set the
    // status bits ("~" "*" owner, "&" "!" "." admin, "@" operator, "%" half-op, "+" voice, "-"
    // user-op; other announced prefixes are skipped), the rest is the nick. A nick already listed
    // is updated, never listed twice. Null for an entry without a nick.
    IRCUser* addUser(const QString& entry);
    void addUsers(const QStringList& entries);
    // Removes the member of that nick (ignoring case, like every look-up).
    void removeUser(const QString& nick);
    IRCUser* userWithName(const QString& nick) const;
    int indexAtUser(const IRCUser* user) const;
    // -1 when the nick is not a member.
    int indexAtUserWithNick(const QString& nick) const;
    // Runs change on the member under the channel's lock; false when the nick is not a member.
    // change must not rename the member (eventNewNick does that).
    template <class Change>
    bool updateUser(const QString& nick, Change change);
    // The same, change also given the nick text the member is listed by (the member's own, which
    // nick may differ from in letter case); nick may view a received line.
    template <class Change>
    bool updateMember(QStringView nick, Change change);
    // Any thread: brings what look-ups of members will read into the cache, a stage of
    // IRCChannelNickIndex::prefetch for each nick hash asked (IRCChannelNickIndex::hashOf). Never
    // waits: while another thread holds the channel's lock nothing is asked.
    void prefetchMembers(std::span<const IRCChannelNickIndex::Prefetch> asked) const;

    // Any thread: snapshots.
    bool hasUser(const QString& nick) const;
    int numberOfUsers() const;
    QList<IRCUser> users() const;
    std::optional<IRCUser> userAtIndex(int index) const;
    std::optional<IRCUser> userSnapshotWithName(const QString& nick) const;
    // A member's modes and its own nick text, without a copy of the whole member (read for each
    // line the member says).
    struct MemberStatus {
        quint8 modes = 0;
        QString nick;
    };
    std::optional<MemberStatus> memberStatusWithName(const QString& nick) const;
    QList<IRCUser> sortedUsers(IRCUser::SortOrder order, bool ascending) const;
    // Sort the list itself (display order), under the lock.
    void sortingUserNameWithAscendingOrder(bool ascending);
    void sortingUserUserHostWithAscendingOrder(bool ascending);
    void sortingUserStatusWithAscendingOrder(bool ascending);

    // "" for a nick that is not a member.
    QString userHostForUser(const QString& nick) const;
    void setUserHost(const QString& userhost, const QString& nick);
    // Known: not empty and not "*@*".
    bool userHasUserHost(const QString& nick) const;
    bool userIsOperator(const QString& nick) const;
    bool userHasVoice(const QString& nick) const;
    bool userIsAway(const QString& nick) const;
    void setChanOwnerTo(bool on, const QString& nick);
    void setChanAdminTo(bool on, const QString& nick);
    void setOperatorTo(bool on, const QString& nick);
    void setHalfOpTo(bool on, const QString& nick);
    void setVoiceTo(bool on, const QString& nick);
    void setUserOpTo(bool on, const QString& nick);
    void setAwayTo(bool on, const QString& nick);

    // The GUI's selection; members are matched by their unique ID.
    QList<IRCUser> selectedUsers() const;
    QStringList nickOfSelectedUsers() const;
    void setSelectedUsers(const QList<IRCUser>& users);

    // --- Mask lists ---------------------------------------------------------------------------
    QStringList banList() const;
    QStringList exceptionList() const;
    QStringList inviteList() const;
    int numberOfBans() const;
    int numberOfExceptions() const;
    int numberOfInvites() const;
    void setBanList(const QStringList& masks);
    void setExceptionList(const QStringList& masks);
    void setInviteList(const QStringList& masks);
    // Empty masks are ignored; removal takes the first entry equal ignoring case.
    void addBan(const QString& mask);
    void addException(const QString& mask);
    void addInvite(const QString& mask);
    void removeBan(const QString& mask);
    void removeException(const QString& mask);
    void removeInvite(const QString& mask);
    // Ask for a list (when the server has it), collecting the reply silently.
    void retrieveBanList();
    void retrieveBanExceptionList();
    void retrieveInviteList();
    // A request of the channel's own (line as it was queued: "WHO #c", "MODE #c", "MODE #c +b")
    // was taken off the send queue before it left: no reply will come, so its wait ends.
    void requestDropped(const QString& line);
    // Out of the channel (kicked, or parted by the server), the channel still waits for the reply
    // to its modes or one of its lists: a request that had left before. The server may answer it
    // "not on that channel" (442).
    bool awaitsReplyWhileOut() const;
    // Takes such a 442 as the reply to the earliest of those requests and ends its wait; false
    // when none waits (the 442 then answers something the user sent).
    bool takeNotOnChannelReply();

    // --- Server events, connection thread (IRCChannelEvents.cpp, IRCChannelModes.cpp) ----------
    void eventNAMREPLY(const QString& names, QChar type);
    void eventENDOFNAMES();
    void eventRPLTOPIC(const QString& topic);
    void eventRPLTOPICWHOTIME(const QString& setter, qint64 seconds);
    void eventRPLCREATIONTIME(qint64 seconds);
    void eventRPLCHANNELMODESIS(const IRCTokens& tokens);
    // A MODE line. Quiet, for a setter the user ignores: the modes and members still change
    // (with their change notifications), but no script event fires, no action runs, no sound
    // plays and no line is shown.
    void eventModes(const IRCTokens& tokens, bool quiet = false);
    void eventUserJoin(const QString& nick, const QString& userhost);
    void eventUserLeave(const QString& nick, const QString& userhost, const QString& comment);
    void eventUserKick(const QString& victim, const QString& kicker, const QString& comment);
    void eventNewNick(const QString& oldAddress, const QString& newNick);
    void eventChangeTopic(const QString& topic, const QString& setter);
    virtual void eventUserQuit(const QString& address);
    // nick and userhost may view the received line: what is kept of them is copied.
    virtual void eventPRIVMSG(const QString& text, QStringView nick, QStringView userhost);
    void eventCTCPACTION(const QString& text, const QString& from);
    virtual void checkSynchronization();

    // Sends a text file to the channel, a line (or SendFilePieceBytes of it, cut between
    // characters) per message, one message per interval, starting now. Sending stops when the
    // channel is left or freed. Any thread; a missing or unreadable file sends nothing.
    void sendFile(const QString& path);
    // Tests shorten the pause between the messages of sendFile.
    static void setSendFileInterval(std::chrono::milliseconds interval);

protected:
    enum class Kind { Channel, Query };
    IRCChannel(const QString& name, Kind kind);
    // Holds channel in a std::shared_ptr whose last release deletes it on the main thread.
    static IRCChannelPtr adopt(IRCChannel* channel);

    // The parser of the current line halted it (a script handler said so).
    bool halted() const;
    void setHalted();
    void post(const QString& name, const QVariantMap& userInfo = {});
    void show(const QString& text, const QString& from, QRMessage::Type type, bool wait = false);
    // A line said by nick (a channel message or action): the member's last words are noted, its
    // address learnt when unknown, and the line shown under the member's own nick text with the
    // status the member has now, as the display will show it.
    void showSaid(const QString& text, QStringView nick, QStringView userhost, QRMessage::Type type, bool spoke);
    void playSound(const QString& type);
    // Bumps the unread count, which runs from 1 to 999.
    void countUnread();
    // Adds a member by nick alone, reading no prefixes.
    void insertUser(const QString& nick);

private:
    // The same with the lock held.
    IRCUser* insertUserLocked(const QString& nick);
    struct ModeRules;
    struct ModeLine;
    IRCUser* userLocked(const QString& nick) const;
    // The member listed under nick and the nick text it is listed by (the member's own), or nulls.
    struct ListedMember {
        IRCUser* user = nullptr;
        const QString* nick = nullptr;
    };
    ListedMember listedMemberLocked(QStringView nick) const;
    IRCUser* addUserLocked(QStringView entry, const QString& prefixes);
    void removeUserLocked(const QString& nick);
    void setFlagLocked(bool& flag, QChar letter, bool on, bool inverted = false);
    template <class Member>
    void setUserBit(const QString& nick, Member setter, bool on);
    void sortLocked(IRCUser::SortOrder order, bool ascending);
    bool retrieveList(QStringList& list, std::atomic<bool>& wait, const QString& letters);
    ModeRules modeRules() const;
    void applyStatusMode(ModeLine& line, QChar letter, bool add, const QString& parameter);
    void applyListMode(ModeLine& line, QChar letter, bool add, const QString& mask);
    void applyKeyMode(ModeLine& line, bool add, const QString& key);
    void applyLimitMode(ModeLine& line, bool add, const QString& limit);
    void applyFlagMode(ModeLine& line, QChar letter, bool add);
    void runOperatorActions(bool add, const QString& target);
    bool concernsMe(const ModeLine& line, const QString& parameter, bool mask) const;
    void fireModeEvent(ModeLine& line, const QString& type, IRCEventParams params);
    void showModeLine(ModeLine& line, const QString& text);
    void sendNextFilePiece(const std::shared_ptr<QStringList>& pieces);

    const Kind m_kind;
    std::atomic<IRCConnection*> m_connection{nullptr};

    mutable QMutex m_mutex; // guards every field below
    QString m_topic;
    QString m_topicBy;
    double m_topicDate = 0;
    double m_creationTime = 0;
    bool m_private = false;
    bool m_secret = false;
    bool m_invite = false;
    bool m_topicOnlyOperator = false;
    bool m_moderated = false;
    bool m_outmessages = true;
    bool m_keyedchan = false;
    int m_maxUsers = 0;
    QString m_maxUsersBy;
    QString m_keychan;
    QStringList m_banList;
    QStringList m_exceptionList;
    QStringList m_inviteList;
    // Members in display order, and the same members by folded nick with their slot in the list.
    // A member that leaves leaves an empty slot (nothing moves: a part in a channel of twenty
    // thousand costs what it costs in one of five); the list closes up once half of it is empty.
    std::vector<std::unique_ptr<IRCUser>> m_users;
    IRCChannelNickIndex m_usersByNick;
    std::size_t m_emptySlots = 0;
    // Closes up the empty slots of m_users and renumbers the slots of the index.
    void compactUsersLocked();
    QString m_chanModes;
    QString m_lastJoiner;
    QString m_lastSender;

    std::atomic<bool> m_waitForNames{false};
    std::atomic<bool> m_waitForChannelModes{false};
    std::atomic<bool> m_waitForBanList{false};
    std::atomic<bool> m_waitForBanExceptions{false};
    std::atomic<bool> m_waitForInviteList{false};
    std::atomic<int> m_waitForUsersInfo{0};
    std::atomic<bool> m_channelIsSynchronized{false};
};

template <class Change>
bool IRCChannel::updateUser(const QString& nick, Change change)
{
    return updateMember(nick, [&change](IRCUser& user, const QString&) { change(user); });
}

template <class Change>
bool IRCChannel::updateMember(QStringView nick, Change change)
{
    QMutexLocker lock(&m_mutex);
    const ListedMember member = listedMemberLocked(nick);
    if (!member.user)
        return false;
    change(*member.user, *member.nick);
    return true;
}
