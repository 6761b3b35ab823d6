// The channel's members: the list in display order beside an index by folded nick, so a look-up
// costs the same in a channel of five members and one of twenty thousand.
#include "IRCChannel.h"

#include "IRCConnection.h"
#include "IRCServerCapabilities.h"

#include <QSet>
#include <algorithm>

namespace {

// The status a NAMES prefix shows; false for a prefix that shows none of ours.
bool applyPrefix(IRCUser& user, QChar prefix)
{
    switch (prefix.unicode()) {
    case u'~':
    case u'*':
        user.setChanOwner(true);
        return true;
    case u'&':
    case u'!':
    case u'.':
        user.setChanAdmin(true);
        return true;
    case u'@':
        user.setChanOp(true);
        return true;
    case u'%':
        user.setHalfOp(true);
        return true;
    case u'+':
        user.setVoice(true);
        return true;
    case u'-':
        user.setUserOp(true);
        return true;
    default:
        // An unrecognised symbol leaves the user untouched; addUserLocked ignores this result and
        // has still cut the symbol from the nick.
        return false;
    }
}

} // namespace

// Takes no lock itself: the caller holds m_mutex, as for the other methods ending in Locked, so a
// look-up and the use of its result can share one lock. The result is null when nobody is listed
// under nick.
IRCUser* IRCChannel::userLocked(const QString& nick) const
{
    return listedMemberLocked(nick).user;
}

IRCChannel::ListedMember IRCChannel::listedMemberLocked(QStringView nick) const
{
    if (nick.isEmpty())
        return {};
    const IRCChannelNickIndex::Entry* found = m_usersByNick.find(nick);
    if (!found)
        return {};
    // The second value is the address of the member's own nick, not a copy, so it holds only while
    // the member stays listed and the lock is held. It carries the listed spelling, which can
    // differ from the argument in letter case.
    return {found->user, &found->user->nick()};
}

void IRCChannel::prefetchMembers(std::span<const IRCChannelNickIndex::Prefetch> asked) const
{
    // Prefetching is only a hint, so when another thread holds the lock the request is dropped
    // instead of waited for; later look-ups give the same result without it.
    if (!m_mutex.tryLock())
        return;
    for (const IRCChannelNickIndex::Prefetch& prefetch : asked)
        m_usersByNick.prefetch(prefetch.hash, prefetch.stage);
    m_mutex.unlock();
}

IRCUser* IRCChannel::insertUserLocked(const QString& nick)
{
    if (nick.isEmpty())
        return nullptr;
    if (const IRCChannelNickIndex::Entry* found = m_usersByNick.find(nick)) {
        // The server's spelling of the nick is the current one (the same folded text: the entry
        // stays where it is).
        if (found->user->nick() != nick)
            found->user->setNick(nick);
        return found->user;
    }
    auto user = std::make_unique<IRCUser>();
    user->setNick(nick);
    // The plain pointer is kept because the move into m_users leaves user null. The list owns the
    // record and the index only points at it.
    IRCUser* added = user.get();
    m_users.push_back(std::move(user));
    // The new member sits in the last slot, so its position is the size after the push less one.
    // Emptied slots earlier in the list are not reused, which keeps the order of arrival.
    m_usersByNick.insert(added, m_users.size() - 1);
    return added;
}

void IRCChannel::insertUser(const QString& nick)
{
    QMutexLocker lock(&m_mutex);
    insertUserLocked(nick);
}

// Splits an entry into leading status symbols and nick, then lists the nick and applies the
// symbols. With prefixes "@+", the entry "@+Ann" stops at start 2, lists "Ann" and sets channel
// operator and voice.
IRCUser* IRCChannel::addUserLocked(QStringView entry, const QString& prefixes)
{
    qsizetype start = 0;
    while (start < entry.size() && prefixes.contains(entry.at(start)))
        ++start;
    // An entry of prefixes alone names nobody.
    if (start == entry.size())
        return nullptr;
    const QString nick = entry.mid(start).toString();
    // A member already listed (a repeated NAMES, a join the server reported twice) is updated,
    // never listed twice: a later part or quit would leave the second one behind.
    IRCUser* user = insertUserLocked(nick);
    // Symbols only switch status on: for a member already listed, a status the entry doesn't show
    // stays as it was.
    for (qsizetype i = 0; i < start; ++i)
        applyPrefix(*user, entry.at(i));
    return user;
}

IRCUser* IRCChannel::addUser(const QString& entry)
{
    if (entry.isEmpty())
        return nullptr;
    // The prefixes are fetched before m_mutex is taken, so the connection is not called while the
    // member list is locked. Without a connection the default prefixes serve.
    IRCConnection* owner = connection();
    const QString prefixes = owner ? owner->isupport().value(QStringLiteral("ModePrefixes"))
                                   : IRCServerCapabilities::defaults().value(QStringLiteral("ModePrefixes"));
    QMutexLocker lock(&m_mutex);
    return addUserLocked(entry, prefixes);
}

void IRCChannel::addUsers(const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    IRCConnection* owner = connection();
    const QString prefixes = owner ? owner->isupport().value(QStringLiteral("ModePrefixes"))
                                   : IRCServerCapabilities::defaults().value(QStringLiteral("ModePrefixes"));
    QMutexLocker lock(&m_mutex);
    // Makes room once for the whole batch, so the index does not grow again and again during the
    // loop. Repeated or already listed nicks make this an upper bound: 100 members and 400 entries
    // ask for 500, which gives an array of 1024.
    m_usersByNick.reserve(m_usersByNick.size() + std::size_t(entries.size()));
    for (const QString& entry : entries) {
        if (!entry.isEmpty())
            addUserLocked(entry, prefixes);
    }
}

void IRCChannel::removeUserLocked(const QString& nick)
{
    // The member must leave the index before its record is freed, because the index reads the nick
    // through the record to compare it. The entry returned is a copy, so its position is still
    // usable afterwards.
    const IRCChannelNickIndex::Entry member = m_usersByNick.take(nick);
    if (!member.user)
        return;
    // Frees the record but keeps its slot as a null, so the positions the index holds for the
    // members behind it stay right. Loops over m_users therefore have to skip nulls.
    m_users[member.position].reset();
    ++m_emptySlots;
    // Closing the gaps costs a pass over the whole list, so it waits until more than 32 slots are
    // empty and they outnumber the members. With 60 slots the 33rd empty one triggers it; with 100
    // slots it takes 51.
    if (m_emptySlots > 32 && 2 * m_emptySlots > m_users.size())
        compactUsersLocked();
}

// Removes the empty slots without changing the order of members, then writes each member's new
// slot into its index entry. The second part runs even when nothing was empty, since sortLocked
// relies on it after moving members around.
void IRCChannel::compactUsersLocked()
{
    if (m_emptySlots > 0) {
        std::erase(m_users, nullptr);
        m_emptySlots = 0;
    }
    for (std::size_t slot = 0; slot < m_users.size(); ++slot) {
        if (IRCChannelNickIndex::Entry* found = m_usersByNick.find(m_users[slot]->nick()))
            found->position = quint32(slot);
    }
}

void IRCChannel::removeUser(const QString& nick)
{
    if (nick.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    removeUserLocked(nick);
}

// Hands out the listed record itself, still owned by m_users and freed when the member is removed;
// userSnapshotWithName gives a copy instead.
IRCUser* IRCChannel::userWithName(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    return userLocked(nick);
}

int IRCChannel::indexAtUser(const IRCUser* user) const
{
    QMutexLocker lock(&m_mutex);
    // Without this check a null would match the first emptied slot below and yield an index.
    if (!user)
        return -1;
    // The index counts members, not slots: in the slots A, empty, B, member B has index 1. It
    // matches what userAtIndex takes, but not the position stored in m_usersByNick.
    int index = 0;
    for (const std::unique_ptr<IRCUser>& listed : m_users) {
        if (listed.get() == user)
            return index;
        if (listed)
            ++index;
    }
    return -1;
}

int IRCChannel::indexAtUserWithNick(const QString& nick) const
{
    return indexAtUser(userWithName(nick));
}

// --- Snapshots -----------------------------------------------------------------------------------------

bool IRCChannel::hasUser(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    return userLocked(nick) != nullptr;
}

int IRCChannel::numberOfUsers() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_users.size() - m_emptySlots);
}

QList<IRCUser> IRCChannel::users() const
{
    QMutexLocker lock(&m_mutex);
    QList<IRCUser> copies;
    copies.reserve(qsizetype(m_users.size() - m_emptySlots));
    for (const std::unique_ptr<IRCUser>& user : m_users) {
        if (user)
            copies.append(*user);
    }
    return copies;
}

std::optional<IRCUser> IRCChannel::userAtIndex(int index) const
{
    QMutexLocker lock(&m_mutex);
    // The negative test comes first because the cast would turn a negative index into a huge one.
    // The bound is the number of members, not of slots.
    if (index < 0 || std::size_t(index) >= m_users.size() - m_emptySlots)
        return std::nullopt;
    // With no empty slots the index is the slot, so no walk is needed.
    if (m_emptySlots == 0)
        return *m_users[std::size_t(index)];
    for (const std::unique_ptr<IRCUser>& user : m_users) {
        // The countdown runs only on occupied slots, because the null test short-circuits it. For
        // index 1 in the slots A, empty, B: A lowers it to 0, the empty slot leaves it, and B is
        // returned.
        if (user && index-- == 0)
            return *user;
    }
    return std::nullopt;
}

std::optional<IRCUser> IRCChannel::userSnapshotWithName(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    if (const IRCUser* user = userLocked(nick))
        return *user;
    return std::nullopt;
}

std::optional<IRCChannel::MemberStatus> IRCChannel::memberStatusWithName(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    // Modes and nick are copied under one lock, so they belong to the same moment, without copying
    // the whole record.
    if (const IRCUser* user = userLocked(nick))
        return MemberStatus{user->userModes(), user->nick()};
    return std::nullopt;
}

QList<IRCUser> IRCChannel::sortedUsers(IRCUser::SortOrder order, bool ascending) const
{
    // Sorted outside the lock: the copy is the caller's.
    QList<IRCUser> copies = users();
    std::stable_sort(copies.begin(), copies.end(), [order, ascending](const IRCUser& a, const IRCUser& b) {
        return IRCUser::precedes(order, ascending, a, b);
    });
    return copies;
}

void IRCChannel::sortLocked(IRCUser::SortOrder order, bool ascending)
{
    // The nulls have to go before the sort, as the comparison dereferences both sides.
    if (m_emptySlots > 0) {
        std::erase(m_users, nullptr);
        m_emptySlots = 0;
    }
    // Being stable, the sort keeps members that compare equal in their previous order.
    std::stable_sort(m_users.begin(), m_users.end(),
                     [order, ascending](const std::unique_ptr<IRCUser>& a, const std::unique_ptr<IRCUser>& b) {
                         return IRCUser::precedes(order, ascending, *a, *b);
                     });
    // No slot is empty by now, so this only renumbers the index entries; with stale positions a
    // later removal would free the wrong member.
    compactUsersLocked();
}

void IRCChannel::sortingUserNameWithAscendingOrder(bool ascending)
{
    QMutexLocker lock(&m_mutex);
    sortLocked(IRCUser::SortOrder::Nick, ascending);
}

void IRCChannel::sortingUserUserHostWithAscendingOrder(bool ascending)
{
    QMutexLocker lock(&m_mutex);
    sortLocked(IRCUser::SortOrder::UserHost, ascending);
}

void IRCChannel::sortingUserStatusWithAscendingOrder(bool ascending)
{
    QMutexLocker lock(&m_mutex);
    sortLocked(IRCUser::SortOrder::Status, ascending);
}

// --- One member by nick --------------------------------------------------------------------------------

QString IRCChannel::userHostForUser(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    const IRCUser* user = userLocked(nick);
    return user ? user->userHost() : QString();
}

void IRCChannel::setUserHost(const QString& userhost, const QString& nick)
{
    updateUser(nick, [&userhost](IRCUser& user) { user.setUserHost(userhost); });
}

bool IRCChannel::userHasUserHost(const QString& nick) const
{
    const QString userhost = userHostForUser(nick);
    // An unlisted nick gives an empty host and so counts as having none, as does the all-wildcard
    // mask.
    return !userhost.isEmpty() && userhost != QLatin1String("*@*");
}

bool IRCChannel::userIsOperator(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    const IRCUser* user = userLocked(nick);
    // The IRC operator flag is enough by itself, even without channel operator status.
    return user && (user->chanOp() || user->ircOp());
}

bool IRCChannel::userHasVoice(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    const IRCUser* user = userLocked(nick);
    return user && user->voice();
}

bool IRCChannel::userIsAway(const QString& nick) const
{
    QMutexLocker lock(&m_mutex);
    const IRCUser* user = userLocked(nick);
    return user && user->away();
}

// The setter is a pointer to a member function of IRCUser, so the status and away setters below
// share one path through updateUser.
template <class Member>
void IRCChannel::setUserBit(const QString& nick, Member setter, bool on)
{
    updateUser(nick, [setter, on](IRCUser& user) { (user.*setter)(on); });
}

void IRCChannel::setChanOwnerTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setChanOwner, on); }
void IRCChannel::setChanAdminTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setChanAdmin, on); }
void IRCChannel::setOperatorTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setChanOp, on); }
void IRCChannel::setHalfOpTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setHalfOp, on); }
void IRCChannel::setVoiceTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setVoice, on); }
void IRCChannel::setUserOpTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setUserOp, on); }
void IRCChannel::setAwayTo(bool on, const QString& nick) { setUserBit(nick, &IRCUser::setAway, on); }

// --- Selection ---------------------------------------------------------------------------------------------

QList<IRCUser> IRCChannel::selectedUsers() const
{
    QMutexLocker lock(&m_mutex);
    QList<IRCUser> selected;
    for (const std::unique_ptr<IRCUser>& user : m_users) {
        if (user && user->selected())
            selected.append(*user);
    }
    return selected;
}

QStringList IRCChannel::nickOfSelectedUsers() const
{
    QMutexLocker lock(&m_mutex);
    QStringList nicks;
    for (const std::unique_ptr<IRCUser>& user : m_users) {
        if (user && user->selected())
            nicks.append(user->nick());
    }
    return nicks;
}

void IRCChannel::setSelectedUsers(const QList<IRCUser>& users)
{
    // The given users are copies, so they are matched to the listed members by unique id, not by
    // address. The set is built before locking to keep the locked part short.
    QSet<int> ids;
    for (const IRCUser& user : users)
        ids.insert(user.uniqueID());
    QMutexLocker lock(&m_mutex);
    for (const std::unique_ptr<IRCUser>& user : m_users) {
        // Members missing from the given list are deselected, so an empty list clears the whole
        // selection.
        if (user)
            user->setSelected(ids.contains(user->uniqueID()));
    }
}
