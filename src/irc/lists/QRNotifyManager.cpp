/*
 * Polls the server in rounds about the watched nicks of one connection and reports each change
 * between on line and off line. Timers lead to captureConnectionData(), which opens a round;
 * retrieveIsOnUsers() sends one batch and leaves its entries in m_isOnUsers for handleUserHost()
 * to match with the reply. That reply either triggers the next batch or ends the round, so one
 * request at most is awaited at a time. start() must come first, because reloading the entries
 * does nothing before it or after stop().
 */
#include "QRNotifyManager.h"

#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "IRCParser.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "QRNotifyList.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// Atomic because one set of times serves the pollers of all connections, each on its own thread. A
// timer takes its value when it is started, so a change does not alter one already running.
std::atomic<int> s_startDelayMs{QRNotifyManager::StartDelayMs};
std::atomic<int> s_intervalMs{QRNotifyManager::PollIntervalMs};
std::atomic<int> s_retryDelayMs{QRNotifyManager::RetryDelayMs};

// A nick the server can be asked about: a new entry's "<no nick>", or text with blanks or
// wildcards, would only make the server refuse the whole line.
bool isPollableNick(const QString& nick)
{
    // In an IRC line a leading ":" makes the rest of the line a single parameter, which would
    // swallow the nicks that follow it in the batch.
    if (nick.isEmpty() || nick.startsWith(u'#') || nick.startsWith(u':'))
        return false;
    for (QChar c : nick) {
        if (c.isSpace() || QStringView(u",*?!@<>").contains(c))
            return false;
    }
    return true;
}

struct ReplyEntry {
    QString nick;
    QString userhost;
};

// "nick*=+user@host" words: "*" marks an operator, "+" or "-" the away state.
QList<ReplyEntry> parseUserHostReply(const QString& reply)
{
    // For example, "Anna*=+ann@host" gives the nick "Anna" and the userhost "ann@host". Words
    // without "=" are skipped, as are the empty ones that doubled blanks produce.
    QList<ReplyEntry> entries;
    for (QStringView word : qTokenize(reply, u' ')) {
        const qsizetype equals = word.indexOf(u'=');
        if (word.isEmpty() || equals < 0)
            continue;
        QStringView nick = word.left(equals);
        if (nick.endsWith(u'*'))
            nick.chop(1);
        QStringView userhost = word.mid(equals + 1);
        if (userhost.startsWith(u'+') || userhost.startsWith(u'-'))
            userhost = userhost.mid(1);
        entries.append({nick.toString(), userhost.toString()});
    }
    return entries;
}

} // namespace

void QRNotifyManager::setPollTimes(int startDelayMs, int intervalMs, int retryDelayMs)
{
    s_startDelayMs.store(startDelayMs);
    s_intervalMs.store(intervalMs);
    s_retryDelayMs.store(retryDelayMs);
}

QRNotifyManager::QRNotifyManager(IRCConnection* connection, QRNotifyList* list, QObject* parent)
    : QObject(parent), m_connection(connection), m_list(list)
{
    m_startTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &QRNotifyManager::installTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &QRNotifyManager::captureConnectionData);
    connect(&m_retryTimer, &QTimer::timeout, this, &QRNotifyManager::captureConnectionData);
}

QRNotifyManager::~QRNotifyManager() = default;

void QRNotifyManager::start()
{
    m_started = true;
    loadFromNotifyList();
}

void QRNotifyManager::stop()
{
    // Cleared so that a reload arriving after the stop cannot start the timers again.
    m_started = false;
    m_startTimer.stop();
    m_pollTimer.stop();
    m_retryTimer.stop();
    for (const std::shared_ptr<QRNotify>& entry : std::as_const(m_notifies))
        entry->removeOnStatusForConnection(m_connection);
    m_notifies.clear();
    // With the round ended, a late reply is no longer claimed by handleUserHost().
    endRound();
}

void QRNotifyManager::loadFromNotifyList()
{
    if (!m_started)
        return;
    m_startTimer.stop();
    m_pollTimer.stop();
    m_retryTimer.stop();
    const QList<std::shared_ptr<QRNotify>> previous = m_notifies;
    m_notifies = m_list->notifiesForProfileID(m_connection->profileID());
    // Entries no longer watched here keep no record of this connection.
    for (const std::shared_ptr<QRNotify>& entry : previous) {
        if (!m_notifies.contains(entry))
            entry->removeOnStatusForConnection(m_connection);
    }
    // A round that is waiting still takes its reply; it asks for no further batch.
    m_position = m_notifies.size();
    // Each reload starts the delay afresh, so several list changes in quick succession lead to one
    // new poll. With no entries, no timer runs at all.
    if (!m_notifies.isEmpty())
        m_startTimer.start(s_startDelayMs.load());
}

void QRNotifyManager::installTimer()
{
    // A repeating QTimer first fires after a full interval, hence the direct call for the first
    // round.
    m_pollTimer.start(s_intervalMs.load());
    captureConnectionData();
}

void QRNotifyManager::captureConnectionData()
{
    if (!m_connection->isRegistered())
        return;
    if (!m_waitForInfo) {
        beginRound();
        return;
    }
    // A reply that never came (the line was refused or lost) must not stop the polling for good.
    if (m_roundClock.isValid() && m_roundClock.elapsed() > 2LL * s_intervalMs.load()) {
        endRound();
        beginRound();
        return;
    }
    if (!m_retryTimer.isActive())
        m_retryTimer.start(s_retryDelayMs.load());
}

void QRNotifyManager::beginRound()
{
    // Set before sending, since retrieveIsOnUsers() may end the round at once and its endRound()
    // must have the last word.
    m_waitForInfo = true;
    m_roundClock.start();
    m_position = 0;
    retrieveIsOnUsers();
}

void QRNotifyManager::endRound()
{
    m_waitForInfo = false;
    m_isOnUsers.clear();
    m_roundClock.invalidate();
}

void QRNotifyManager::retrieveIsOnUsers()
{
    m_isOnUsers.clear();
    QStringList nicks;
    // Skipped entries advance m_position without using a place in the batch. Twelve pollable
    // entries go out as 5, 5 and 2.
    while (m_position < m_notifies.size() && nicks.size() < BatchSize) {
        const std::shared_ptr<QRNotify>& entry = m_notifies.at(m_position++);
        const QString nick = entry->nick();
        if (!isPollableNick(nick))
            continue;
        m_isOnUsers.append(entry);
        nicks.append(nick);
    }
    // A round that cannot send is dropped, not resumed: the next tick starts again from the first
    // entry.
    if (nicks.isEmpty() || m_connection->sendUSERHOST(nicks.join(u' ')) != SendResult::Sent)
        endRound();
}

std::shared_ptr<QRNotify> QRNotifyManager::notifyWithNick(const QString& nick) const
{
    const IRCNickKey key{nick};
    for (const std::shared_ptr<QRNotify>& entry : m_notifies) {
        if (IRCNickKey{entry->nick()} == key)
            return entry;
    }
    return nullptr;
}

std::shared_ptr<QRNotify> QRNotifyManager::notifyAtIndex(int index) const
{
    return m_notifies.value(qMax(index, 0));
}

bool QRNotifyManager::handleUserHost(const QString& reply)
{
    if (!m_waitForInfo || m_isOnUsers.isEmpty())
        return false;
    const QList<ReplyEntry> answered = parseUserHostReply(reply);
    QHash<IRCNickKey, QString> userhosts;
    for (const ReplyEntry& word : answered)
        userhosts.insert(IRCNickKey{word.nick}, word.userhost);
    // The user's own USERHOST may arrive while a round runs: it is the user's when it names
    // anyone the round did not ask about.
    for (auto it = userhosts.cbegin(); it != userhosts.cend(); ++it) {
        const bool asked = std::any_of(m_isOnUsers.cbegin(), m_isOnUsers.cend(), [&](const auto& entry) {
            return IRCNickKey{entry->nick()} == it.key();
        });
        if (!asked)
            return false;
    }
    // A copy, because the next steps run scripts and actions, and the loop must stay valid if
    // m_isOnUsers is cleared meanwhile.
    const QList<std::shared_ptr<QRNotify>> asked = m_isOnUsers;
    for (const std::shared_ptr<QRNotify>& entry : asked) {
        const auto found = userhosts.constFind(IRCNickKey{entry->nick()});
        // A nick missing from the reply is off line, and so is one whose userhost fails the
        // entry's masks. An empty reply therefore marks the whole batch off line.
        const bool online = found != userhosts.cend() && entry->maskMatches(*found);
        if (online)
            entry->setUserHost(*found);
        entry->setOnStatusTo(online, m_connection);
        processNotify(entry);
    }
    if (m_position < m_notifies.size())
        retrieveIsOnUsers();
    else
        endRound();
    return true;
}

void QRNotifyManager::processNotify(const std::shared_ptr<QRNotify>& entry)
{
    // Only a change is reported: a nick found off line that was not on line before stays silent,
    // and one still on line just gets a newer last-connection time.
    const bool isOn = entry->isOnlineOnConnection(m_connection);
    const bool wasOn = entry->wasOnlineOnConnection(m_connection);
    if (isOn)
        entry->setLastConnection(QDateTime::currentDateTimeUtc(), m_connection);
    if (isOn && !wasOn) {
        m_connection->setLastIsOnUser(entry->nick());
        report(entry, true);
    } else if (!isOn && wasOn) {
        report(entry, false);
    }
}

void QRNotifyManager::report(const std::shared_ptr<QRNotify>& entry, bool online)
{
    const QString nick = entry->nick();
    // When the nick has left, this is the userhost stored earlier, as handleUserHost() sets it
    // only for nicks on line.
    const QString userhost = entry->userHost();
    const QString text = online ? QCoreApplication::translate("QRNotifyManager", "%1 is on").arg(nick)
                                : QCoreApplication::translate("QRNotifyManager", "%1 is off").arg(nick);
    IRCActions* actions = IRCEngineServices::actions();
    const int event = online ? IRCActions::NotifyOnLine : IRCActions::NotifyOffLine;
    // The actions are chosen before the script event runs but performed last, after the line is
    // posted.
    const IRCActions::ActionList matching =
        actions ? actions->evaluateActionsForEvent(event, m_connection, nick, QString(), userhost, QString())
                : IRCActions::ActionList{};
    NotificationCenter::defaultCenter()->postOnMainThread(QRNotifyList::NotifiesDidChange, m_connection, {}, false);
    IRCParser* parser = m_connection->parser();
    if (parser)
        parser->setHaltedMessage(false);
    const bool halted = IRCEngineServices::fireEvent(
        online ? QStringLiteral("OnNotifyOnLine") : QStringLiteral("OnNotifyOffLine"), m_connection,
        [&] { return QStringList{QStringLiteral("%1!%2").arg(nick, userhost)}; });
    if (halted && parser)
        parser->setHaltedMessage(true);
    // A script that halts the event suppresses only this line; the notification has already been
    // posted and the matching actions still run.
    if (!halted)
        m_connection->postMessage(text, nick, QRMessage::Notify, m_connection, false);
    // A non-empty match also proves that actions is not null.
    if (!matching.isEmpty()) {
        actions->performResponsesForActions(matching, m_connection, nullptr, nick,
                                            QStringLiteral("%1!%2").arg(nick, userhost), m_connection, QString(),
                                            IRCActions::NoDisplay);
    }
}
