// The channel's life, its plain fields, its mask lists and its own requests to the server.
#include "IRCChannel.h"

#include "IRCConnection.h"
#include "IRCParser.h"
#include "NotificationCenter.h"
#include "QRAppServices.h"
#include "QuorConnectionController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "WallClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

const QString IRCChannel::UserDidAdded = QStringLiteral("UserDidAdded");
const QString IRCChannel::UsersDidChange = QStringLiteral("UsersDidChange");
const QString IRCChannel::TopicDidChange = QStringLiteral("TopicDidChange");
const QString IRCChannel::ChannelModeDidChange = QStringLiteral("ChannelModeDidChange");

namespace {

void markJoinTimeNow(QRContext& context)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    context.setJoinTime(now / 1000000, qint32(now % 1000000));
}

} // namespace

IRCChannel::IRCChannel(const QString& name, Kind kind) : m_kind(kind), m_chanModes(QStringLiteral("+"))
{
    QRContext::setContextName(name);
    m_users.reserve(100);
    if (m_kind == Kind::Channel) {
        m_waitForNames.store(true, std::memory_order_relaxed);
        m_waitForChannelModes.store(true, std::memory_order_relaxed);
        markJoinTimeNow(*this);
    }
}

IRCChannel::~IRCChannel() = default;

IRCChannelPtr IRCChannel::channelWithName(const QString& name)
{
    return adopt(new IRCChannel(name, Kind::Channel));
}

IRCChannelPtr IRCChannel::adopt(IRCChannel* channel)
{
    // Contexts live on the main thread; one made on a connection's thread goes there at once
    // (only the thread an object lives in may push it to another).
    QThread* main = QuorThread::mainThread();
    if (main && channel->thread() != main)
        channel->moveToThread(main);
    return IRCChannelPtr(channel, [](IRCChannel* released) {
        // Deleted on the main thread, behind whatever was posted there before: a notification
        // (or a registry entry a notification removes) never outlives the channel it names.
        // deleteLater, issued there, also waits out a nested event loop that may hold it.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            delete released;
            return;
        }
        QMetaObject::invokeMethod(app, [released] { released->deleteLater(); }, Qt::QueuedConnection);
    });
}

void IRCChannel::reinit()
{
    {
        QMutexLocker lock(&m_mutex);
        m_banList.clear();
        m_exceptionList.clear();
        m_inviteList.clear();
        m_users.clear();
        m_usersByNick.clear();
        m_emptySlots = 0;
        m_chanModes = QStringLiteral("+");
        m_keyedchan = m_moderated = m_topicOnlyOperator = m_invite = m_secret = m_private = false;
        m_outmessages = true;
    }
    m_channelIsSynchronized.store(false, std::memory_order_release);
    m_waitForBanList.store(false, std::memory_order_release);
    m_waitForBanExceptions.store(false, std::memory_order_release);
    m_waitForInviteList.store(false, std::memory_order_release);
    // The channel's own WHO is counted when it leaves, at the end of NAMES.
    m_waitForUsersInfo.store(0, std::memory_order_release);
    if (m_kind == Kind::Channel) {
        m_waitForNames.store(true, std::memory_order_release);
        m_waitForChannelModes.store(true, std::memory_order_release);
        markJoinTimeNow(*this);
    } else {
        // A query's one member is the person it talks to; reopening it keeps that so.
        QMutexLocker lock(&m_mutex);
        insertUserLocked(contextName());
    }
}

void IRCChannel::setConnection(IRCConnection* connection)
{
    m_connection.store(connection, std::memory_order_release);
    if (!connection)
        return;
    // As the connection's was set: one following the preferences' column keeps following it.
    setTextIndent(connection->textIndentSetting());
    setTextEncoding(connection->textEncoding());
}

void IRCChannel::setCryptEngine(std::shared_ptr<QRCryptEngine> engine)
{
    QRContext::setCryptEngine(engine);
    if (IRCConnection* owner = connection())
        owner->rememberCryptEngine(contextName(), std::move(engine));
}

// --- Plain fields ---------------------------------------------------------------------------------

void IRCChannel::setContextName(const QString& name)
{
    if (name.isNull())
        return;
    const QString oldName = contextName();
    QRContext::setContextName(name);
    if (IRCConnection* owner = connection())
        owner->contextDidRename(this, oldName);
}

#define QUOR_CHANNEL_GETTER(type, getter, member)                                                     \
    type IRCChannel::getter() const                                                                   \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        return member;                                                                                \
    }
QUOR_CHANNEL_GETTER(QString, topic, m_topic)
QUOR_CHANNEL_GETTER(QString, topicBy, m_topicBy)
QUOR_CHANNEL_GETTER(double, topicDate, m_topicDate)
QUOR_CHANNEL_GETTER(double, creationTime, m_creationTime)
QUOR_CHANNEL_GETTER(QString, channelKey, m_keychan)
QUOR_CHANNEL_GETTER(int, maxUsers, m_maxUsers)
QUOR_CHANNEL_GETTER(QString, maxUsersBy, m_maxUsersBy)
QUOR_CHANNEL_GETTER(QString, lastJoiner, m_lastJoiner)
QUOR_CHANNEL_GETTER(QString, lastSender, m_lastSender)
QUOR_CHANNEL_GETTER(QStringList, banList, m_banList)
QUOR_CHANNEL_GETTER(QStringList, exceptionList, m_exceptionList)
QUOR_CHANNEL_GETTER(QStringList, inviteList, m_inviteList)
QUOR_CHANNEL_GETTER(int, numberOfBans, int(m_banList.size()))
QUOR_CHANNEL_GETTER(int, numberOfExceptions, int(m_exceptionList.size()))
QUOR_CHANNEL_GETTER(int, numberOfInvites, int(m_inviteList.size()))
#undef QUOR_CHANNEL_GETTER

// The texts a server reply may leave out keep their value for a null argument.
#define QUOR_CHANNEL_SETTER(setter, type, member, keepOnNull)                                         \
    void IRCChannel::setter(type value)                                                               \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        if (!(keepOnNull && value.isNull()))                                                          \
            member = value;                                                                           \
    }
QUOR_CHANNEL_SETTER(setTopic, const QString&, m_topic, true)
QUOR_CHANNEL_SETTER(setTopicBy, const QString&, m_topicBy, true)
QUOR_CHANNEL_SETTER(setChannelKey, const QString&, m_keychan, true)
QUOR_CHANNEL_SETTER(setMaxUsersBy, const QString&, m_maxUsersBy, false)
QUOR_CHANNEL_SETTER(setLastJoiner, const QString&, m_lastJoiner, false)
QUOR_CHANNEL_SETTER(setLastSender, const QString&, m_lastSender, false)
#undef QUOR_CHANNEL_SETTER

#define QUOR_CHANNEL_LIST_SETTER(setter, member)                                                      \
    void IRCChannel::setter(const QStringList& masks)                                                 \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        member = masks;                                                                               \
    }
QUOR_CHANNEL_LIST_SETTER(setBanList, m_banList)
QUOR_CHANNEL_LIST_SETTER(setExceptionList, m_exceptionList)
QUOR_CHANNEL_LIST_SETTER(setInviteList, m_inviteList)
#undef QUOR_CHANNEL_LIST_SETTER

void IRCChannel::setTopicDate(double seconds)
{
    QMutexLocker lock(&m_mutex);
    m_topicDate = seconds;
}

void IRCChannel::setMaxUsers(int limit)
{
    QMutexLocker lock(&m_mutex);
    m_maxUsers = limit;
}

bool IRCChannel::isCurrentChannel() const
{
    const QuorConnectionController* registry = QuorConnectionController::sharedConnectionController();
    return registry && registry->currentChannel().get() == this;
}

// --- Mask lists -------------------------------------------------------------------------------------

namespace {

void addMask(QStringList& list, const QString& mask)
{
    if (!mask.isEmpty())
        list.append(mask);
}

void removeMask(QStringList& list, const QString& mask)
{
    if (mask.isEmpty())
        return;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).compare(mask, Qt::CaseInsensitive) == 0) {
            list.removeAt(i);
            return;
        }
    }
}

} // namespace

#define QUOR_CHANNEL_MASKS(add, remove, member)                                                       \
    void IRCChannel::add(const QString& mask)                                                         \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        addMask(member, mask);                                                                        \
    }                                                                                                 \
    void IRCChannel::remove(const QString& mask)                                                      \
    {                                                                                                 \
        QMutexLocker lock(&m_mutex);                                                                  \
        removeMask(member, mask);                                                                     \
    }
QUOR_CHANNEL_MASKS(addBan, removeBan, m_banList)
QUOR_CHANNEL_MASKS(addException, removeException, m_exceptionList)
QUOR_CHANNEL_MASKS(addInvite, removeInvite, m_inviteList)
#undef QUOR_CHANNEL_MASKS

// --- The channel's own requests -----------------------------------------------------------------------

void IRCChannel::beginWaitForUsersInfo()
{
    m_waitForUsersInfo.fetch_add(1, std::memory_order_acq_rel);
}

void IRCChannel::endWaitForUsersInfo()
{
    // Never below 0: a stray end of WHO must not hide the answer to the next request.
    int count = m_waitForUsersInfo.load(std::memory_order_acquire);
    while (count > 0 && !m_waitForUsersInfo.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        ;
}

void IRCChannel::captureChannelData()
{
    IRCConnection* owner = connection();
    if (!owner || !owner->isRegistered() || !QuorPreferences::sharedPreferences()->whoRequestOnJoin())
        return;
    beginWaitForUsersInfo();
    // A request that never left gets no answer: waiting for one would hide the user's own WHO.
    if (!owner->sendRequest(QStringLiteral("WHO ") + contextName()))
        endWaitForUsersInfo();
}

bool IRCChannel::retrieveList(QStringList& list, std::atomic<bool>& wait, const QString& letters)
{
    IRCConnection* owner = connection();
    if (!owner)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        list.clear();
    }
    wait.store(true, std::memory_order_release);
    return owner->sendRequest(QStringLiteral("MODE ") + contextName() + QStringLiteral(" +") + letters);
}

namespace {

// The letter under which the server lists a channel list it announces by key (EXCEPTS for ban
// exceptions, INVEX for invite exceptions), or by the usual letter among its CHANMODES; empty when
// it has none.
QString listLetter(const IRCConnection& owner, const QString& key, QChar usual)
{
    if (!owner.isupportContainsFlag(QChar(), key) && !owner.isupportContainsFlag(usual, QStringLiteral("CHANMODES")))
        return {};
    const QString letter = owner.isupport().value(key);
    return letter.isEmpty() ? QString(usual) : letter;
}

QString exceptionsLetter(const IRCConnection& owner)
{
    return listLetter(owner, QStringLiteral("EXCEPTS"), u'e');
}

QString invitesLetter(const IRCConnection& owner)
{
    return listLetter(owner, QStringLiteral("INVEX"), u'I');
}

} // namespace

void IRCChannel::retrieveBanList()
{
    IRCConnection* owner = connection();
    if (owner && owner->isupportContainsFlag(u'b', QStringLiteral("CHANMODES")))
        retrieveList(m_banList, m_waitForBanList, QStringLiteral("b"));
}

void IRCChannel::retrieveBanExceptionList()
{
    IRCConnection* owner = connection();
    if (!owner)
        return;
    if (const QString letter = exceptionsLetter(*owner); !letter.isEmpty())
        retrieveList(m_exceptionList, m_waitForBanExceptions, letter);
}

void IRCChannel::retrieveInviteList()
{
    IRCConnection* owner = connection();
    if (!owner)
        return;
    if (const QString letter = invitesLetter(*owner); !letter.isEmpty())
        retrieveList(m_inviteList, m_waitForInviteList, letter);
}

void IRCChannel::requestDropped(const QString& line)
{
    const QStringList words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2 || words.at(1).compare(contextName(), Qt::CaseInsensitive) != 0)
        return;
    if (words.at(0) == QLatin1String("WHO")) {
        endWaitForUsersInfo();
        return;
    }
    if (words.at(0) != QLatin1String("MODE"))
        return;
    if (words.size() == 2) {
        setWaitForChannelModes(false);
        return;
    }
    const QString letter = words.at(2).mid(1);
    IRCConnection* owner = connection();
    if (letter == QLatin1String("b"))
        setWaitForBanList(false);
    else if (owner && letter == exceptionsLetter(*owner))
        setWaitForBanExceptions(false);
    else if (owner && letter == invitesLetter(*owner))
        setWaitForInviteList(false);
}

bool IRCChannel::awaitsReplyWhileOut() const
{
    return !isJoined()
        && (waitForChannelModes() || waitForBanList() || waitForBanExceptions() || waitForInviteList());
}

bool IRCChannel::takeNotOnChannelReply()
{
    if (isJoined())
        return false;
    // The requests left in this order; the server answers them in the same order.
    for (std::atomic<bool>* wait : {&m_waitForChannelModes, &m_waitForBanList, &m_waitForBanExceptions,
                                    &m_waitForInviteList}) {
        if (wait->exchange(false, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// --- What the event operations share --------------------------------------------------------------------

bool IRCChannel::halted() const
{
    IRCConnection* owner = connection();
    const IRCParser* parser = owner ? owner->parser() : nullptr;
    return parser && parser->haltedMessage();
}

void IRCChannel::setHalted()
{
    IRCConnection* owner = connection();
    if (IRCParser* parser = owner ? owner->parser() : nullptr)
        parser->setHaltedMessage(true);
}

void IRCChannel::post(const QString& name, const QVariantMap& userInfo)
{
    NotificationCenter::defaultCenter()->postOnMainThread(name, this, userInfo, false);
}

void IRCChannel::show(const QString& text, const QString& from, QRMessage::Type type, bool wait)
{
    if (IRCConnection* owner = connection())
        owner->postMessage(text, from, type, this, wait);
}

void IRCChannel::showSaid(const QString& text, QStringView nick, QStringView userhost, QRMessage::Type type, bool spoke)
{
    QRMessage::SenderStatus sender{QRMessage::Sender::Stranger, 0};
    // The member's own nick text when the line names the member by it; null otherwise.
    QString memberNick;
    // One reading of the clock: when the member last spoke is when the line was made.
    const qint64 now = WallClock::currentSeconds();
    updateMember(nick, [&](IRCUser& user, const QString& listedNick) {
        if (spoke)
            user.setLastSpokeTime(double(now));
        // The address may be cut from the received line: the member keeps a copy of its own.
        if (user.userHost().isEmpty() || user.userHost() == QLatin1String("*@*"))
            user.setUserHost(userhost.toString());
        sender = {QRMessage::Sender::Member, user.userModes()};
        // The line names the member by the member's own text when it is the same (the index it
        // was found in shares that text): the kept lines of a speaker share one string.
        if (QuorExtension::sameText(listedNick, nick))
            memberNick = listedNick;
    });
    countUnread();
    if (type == QRMessage::Action && halted())
        return;
    // Moved on into the line: one reference to the member's text is all the line takes.
    if (IRCConnection* owner = connection())
        owner->postMessageAt(now, text, memberNick.isNull() ? nick.toString() : std::move(memberNick), type, this,
                             sender);
}

void IRCChannel::playSound(const QString& type)
{
    if (QRAppServices* services = quor())
        services->playSoundForType(type);
}

void IRCChannel::countUnread()
{
    if (statistic(Statistic::UnreadMessages) > 998)
        setStatistic(Statistic::UnreadMessages, 0);
    increaseStatistic(Statistic::UnreadMessages);
}
