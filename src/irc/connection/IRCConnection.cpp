// The connection's profile, its plain state, the CTCP texts and the posting of its lines.
#include "IRCConnection.h"

#include "IRCConnectionWorker.h"
#include "NotificationCenter.h"
#include "QRCFSocket.h"
#include "QRMessage.h"
#include "QuorPreferences.h"
#include "QuorThread.h"
#include "WallClock.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>
#include <ctime>

const QString IRCConnection::ConnectionWillEstablishing = QStringLiteral("ConnectionWillEstablishing");
const QString IRCConnection::ConnectionDidEstablished = QStringLiteral("ConnectionDidEstablished");
const QString IRCConnection::ConnectionDidRegistered = QStringLiteral("ConnectionDidRegistered");
const QString IRCConnection::ConnectionSocketError = QStringLiteral("ConnectionSocketError");
const QString IRCConnection::ConnectionDidReceiveError = QStringLiteral("ConnectionDidReceiveError");
const QString IRCConnection::ServerLagDidSend = QStringLiteral("ServerLagDidSend");
const QString IRCConnection::ServerLagDidReceive = QStringLiteral("ServerLagDidReceive");

namespace {

const QString ConnectionsGroup = QStringLiteral("Connections");
const QString ClientInfoText =
    QStringLiteral("ACTION CLIENTINFO DCC ERRMSG FINGER PING SOUND SOURCE TIME USERINFO VERSION");
const QString RestoredClientInfoText =
    QStringLiteral("ACTION CLIENTINFO DCC ERRMSG FINGER PING SOURCE TIME USERINFO VERSION");
const QString VersionText = QStringLiteral("Quor v0.9.9 - Linux");
// The maker publishes no web address for this build: the source reply names the program alone.
const QString SourceText = QStringLiteral("\"Quor v0.9.9\" -");

} // namespace

IRCConnection::IRCConnection(const QVariantMap& attributes, QObject* parent)
    : QRContext(parent), m_connectionAttributes(attributes)
{
    const QString name = attributes.value(QStringLiteral("ConnectionName")).toString();
    setContextName(name.isEmpty() ? attributes.value(QStringLiteral("IRCServerName")).toString() : name);
    ensureTextEncoding();
    QRContext::setTextIndent(attributes.value(QStringLiteral("TextIndent")).toInt());
    m_ctcpClientInfo = ClientInfoText;
    m_ctcpFinger = attributes.value(QStringLiteral("CTCPFinger")).toString();
    m_ctcpUserInfo = attributes.value(QStringLiteral("CTCPUserinfo")).toString();
    m_ctcpVersion = VersionText;
    m_ctcpSource = SourceText;
    setAwayMessage(QString());
    QuorPreferences::sharedPreferences()->registerPreferenceObserver(this, ConnectionsGroup);
}

IRCConnection::~IRCConnection()
{
    // Destroyed after its thread ended: what the thread did to it is seen from here.
    QuorThread::acquireHandOver();
    QuorPreferences::sharedPreferences()->unregisterPreferenceObserver(this);
    releaseChannels();
}

void IRCConnection::ensureTextEncoding()
{
    const QVariant stored = m_connectionAttributes.value(QStringLiteral("TextEncoding"));
    if (stored.isValid()) {
        setTextEncoding(stored.toUInt());
        return;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    const quint32 encoding = preferences->textEncoding();
    setTextEncoding(encoding);
    m_connectionAttributes.insert(QStringLiteral("TextEncoding"), encoding);
    // Only this key is written: the stored profile may hold what other sessions of it saved since.
    preferences->saveConnectionAttribute(profileID(), QStringLiteral("TextEncoding"), encoding);
}

void IRCConnection::attachWorker(IRCConnectionWorker* worker)
{
    QMutexLocker lock(&m_workerMutex);
    m_worker.store(worker, std::memory_order_release);
}

QThread* IRCConnection::connectionThread() const
{
    IRCConnectionWorker* current = worker();
    return current ? current->thread() : nullptr;
}

bool IRCConnection::onConnectionThread() const
{
    QThread* thread = connectionThread();
    return thread && thread == QThread::currentThread();
}

void IRCConnection::performOnConnectionThread(std::function<void()> work, bool urgent)
{
    // Under the lock the worker cannot be detached (and then deleted) while work is handed over.
    QMutexLocker lock(&m_workerMutex);
    if (IRCConnectionWorker* current = worker())
        current->queue(std::move(work), urgent);
}

QRCFSocket* IRCConnection::socket() const
{
    IRCConnectionWorker* current = worker();
    return current ? current->socket() : nullptr;
}

IRCParser* IRCConnection::parser() const
{
    IRCConnectionWorker* current = worker();
    return current ? current->parser() : nullptr;
}

// --- Display posting ------------------------------------------------------------------------

void IRCConnection::postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* sender)
{
    postMessage(text, from, type, sender, false);
}

void IRCConnection::postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* target,
                                bool waitUntilDone, QRMessage::SenderStatus sender)
{
    postLine(WallClock::currentSeconds(), text, from, type, target, waitUntilDone, sender);
}

void IRCConnection::postMessageAt(qint64 date, const QString& text, QString from, QRMessage::Type type, QObject* target,
                                  QRMessage::SenderStatus sender)
{
    postLine(date, text, std::move(from), type, target, false, sender);
}

void IRCConnection::postLine(qint64 date, const QString& text, QString from, QRMessage::Type type, QObject* target,
                             bool waitUntilDone, QRMessage::SenderStatus sender)
{
    QVariantMap userInfo;
    if (!from.isNull() && isNickname(from))
        userInfo.insert(QROwnMessage, QStringLiteral("1"));
    // Posted with the target as a plain pointer: a batch already begun guards it once for a run of
    // lines to the same target, instead of each line taking a reference to its guard record. The
    // sender's text is moved into the record: no count of its block changes on the way.
    NotificationCenter::defaultCenter()->postOnMainThread(
        QRMessageNeedDisplay, target, {}, waitUntilDone,
        QRMessage::makeAt(date, text, std::move(from), type, userInfo, sender));
}

bool IRCConnection::isNickname(QStringView text) const
{
    // Texts of different lengths never compare equal ignoring case.
    if (text.size() != m_nicknameLength.load(std::memory_order_relaxed))
        return false;
    QMutexLocker lock(&m_stateMutex);
    return text.compare(m_nickname, Qt::CaseInsensitive) == 0;
}

void IRCConnection::postSheet(const QVariantMap& sheet)
{
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionDidReceiveError, this, sheet, false);
}

// --- Profile and state ------------------------------------------------------------------------

QVariantMap IRCConnection::attributes() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_connectionAttributes;
}

void IRCConnection::setAttributes(const QVariantMap& attributes)
{
    QMutexLocker lock(&m_stateMutex);
    m_connectionAttributes = attributes;
}

QVariant IRCConnection::attribute(const QString& key) const
{
    QMutexLocker lock(&m_stateMutex);
    return m_connectionAttributes.value(key);
}

qlonglong IRCConnection::profileID() const
{
    return attribute(QStringLiteral("ConnectionID")).toLongLong();
}

QString IRCConnection::ircServerName() const
{
    return attribute(QStringLiteral("IRCServerName")).toString();
}

QString IRCConnection::realIRCHostName() const
{
    QRCFSocket* transport = onConnectionThread() ? socket() : nullptr;
    return transport ? transport->hostName() : ircServerName();
}

QString IRCConnection::realname() const
{
    return attribute(QStringLiteral("RealName")).toString();
}

QString IRCConnection::nickname() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_nickname;
}

void IRCConnection::setNickname(const QString& nickname)
{
    QMutexLocker lock(&m_stateMutex);
    m_nickname = nickname;
    m_nicknameLength.store(nickname.size(), std::memory_order_relaxed);
}

QString IRCConnection::ownUserHost() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_ownUserHost;
}

void IRCConnection::setOwnUserHost(const QString& userhost)
{
    QMutexLocker lock(&m_stateMutex);
    m_ownUserHost = userhost;
}

void IRCConnection::setOwnHost(const QString& host)
{
    if (host.isEmpty())
        return;
    QMutexLocker lock(&m_stateMutex);
    const qsizetype at = m_ownUserHost.indexOf(u'@');
    // Without a user name yet, the longest one a server shows stands in for it.
    const QString user = at >= 0 ? m_ownUserHost.left(at) : QString(AssumedUserBytes, u'~');
    m_ownUserHost = user + u'@' + host;
}

QString IRCConnection::address() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_address;
}

void IRCConnection::externalIPDidGet(const QString& address)
{
    // The answer comes from a web service: a page of text in place of an address must not end
    // up in DCC offers.
    const QHostAddress parsed(address.trimmed());
    const QString text = parsed.isNull() ? QStringLiteral("0.0.0.0") : parsed.toString();
    {
        QMutexLocker lock(&m_stateMutex);
        m_address = text;
    }
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    if (preferences->dccAutoConfLocalAddress() && !parsed.isNull())
        preferences->setDCCLocalAddress(text);
}

int IRCConnection::serverPort() const
{
    const int port = attribute(QStringLiteral("Port")).toInt();
    if (port >= 1 && port <= 65535)
        return port;
    return attribute(QStringLiteral("UseSSL")).toInt() != 0 ? 9999 : 6667;
}

void IRCConnection::setTextIndent(int indent)
{
    const bool changed = indent != textIndentSetting();
    QRContext::setTextIndent(indent);
    if (!changed)
        return;
    {
        QMutexLocker lock(&m_stateMutex);
        // Changed on a copy and put in place: a profile handed out shares the map's data, which
        // must not change under its reader.
        QVariantMap profile = m_connectionAttributes;
        profile.insert(QStringLiteral("TextIndent"), indent);
        m_connectionAttributes = profile;
    }
    // Only this key is written: the stored profile may hold what other sessions of it saved since.
    QuorPreferences::sharedPreferences()->saveConnectionAttribute(profileID(), QStringLiteral("TextIndent"), indent);
}

void IRCConnection::preferencesChangedForGroup(const QString& group)
{
    if (group != ConnectionsGroup)
        return;
    // The preferences keep the stored profile and this connection works on a copy of it: an edit
    // saved there is taken here. The encoding applies at once, the rest (nick, password, proxy,
    // server) at the next connect.
    const QVariant id = attribute(QStringLiteral("ConnectionID"));
    if (id.isValid()) {
        for (QVariantMap stored : QuorPreferences::sharedPreferences()->connections()) {
            if (stored.value(QStringLiteral("ConnectionID")).toLongLong() != id.toLongLong())
                continue;
            QMutexLocker lock(&m_stateMutex);
            // The encoding this connection wrote back stays when the stored profile has none.
            const QVariant encoding = m_connectionAttributes.value(QStringLiteral("TextEncoding"));
            if (!stored.contains(QStringLiteral("TextEncoding")) && encoding.isValid())
                stored.insert(QStringLiteral("TextEncoding"), encoding);
            m_connectionAttributes = stored;
            break;
        }
    }
    const QVariant encoding = attribute(QStringLiteral("TextEncoding"));
    if (encoding.isValid() && encoding.toUInt() != QRContext::textEncoding())
        setTextEncoding(encoding.toUInt());
}

QString IRCConnection::awayMessage() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_awayMessage;
}

void IRCConnection::setAwayMessage(const QString& message)
{
    const QString text = message.isEmpty() ? QuorPreferences::sharedPreferences()->defaultAwayMessage() : message;
    QMutexLocker lock(&m_stateMutex);
    m_awayMessage = text;
}

QString IRCConnection::lastSentNick() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_lastSentNick;
}

void IRCConnection::setLastSentNick(const QString& nick)
{
    QMutexLocker lock(&m_stateMutex);
    m_lastSentNick = nick;
}

// --- CTCP texts ---------------------------------------------------------------------------------

#define QUOR_CTCP_TEXT(getter, member)                                                               \
    QString IRCConnection::getter() const                                                            \
    {                                                                                                \
        QMutexLocker lock(&m_stateMutex);                                                            \
        return member;                                                                               \
    }
QUOR_CTCP_TEXT(ctcpClientInfo, m_ctcpClientInfo)
QUOR_CTCP_TEXT(ctcpFinger, m_ctcpFinger)
QUOR_CTCP_TEXT(ctcpSource, m_ctcpSource)
QUOR_CTCP_TEXT(ctcpUserInfo, m_ctcpUserInfo)
QUOR_CTCP_TEXT(ctcpVersion, m_ctcpVersion)
#undef QUOR_CTCP_TEXT

void IRCConnection::setCTCPClientInfo(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_ctcpClientInfo = text.isNull() ? RestoredClientInfoText : text;
}

void IRCConnection::setCTCPFinger(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_ctcpFinger = text.isNull() ? m_connectionAttributes.value(QStringLiteral("CTCPFinger")).toString() : text;
}

void IRCConnection::setCTCPSource(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_ctcpSource = text.isNull() ? SourceText : text;
}

void IRCConnection::setCTCPUserInfo(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_ctcpUserInfo = text.isNull() ? m_connectionAttributes.value(QStringLiteral("CTCPUserinfo")).toString() : text;
}

void IRCConnection::setCTCPVersion(const QString& text)
{
    QMutexLocker lock(&m_stateMutex);
    m_ctcpVersion = text.isNull() ? VersionText : text;
}

QString IRCConnection::ctcpTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%a, %d %B %Y %H:%M:%S %Z", &local);
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}
