// Connecting, registration, loss, reconnect, close, and system sleep and wake.
#include "IRCConnection.h"

#include "IRCChannel.h"
#include "IRCClientCertificate.h"
#include "IRCConnectionWorker.h"
#include "IRCEngineServices.h"
#include "IRCNotifyService.h"
#include "IRCParser.h"
#include "IRCReplyFields.h"
#include "IRCTokens.h"
#include "NotificationCenter.h"
#include "QRAppServices.h"
#include "QRCFSocket.h"
#include "QRSSLCertificateParser.h"
#include "QuorPreferences.h"
#include "TextCodec.h"

#include <QAbstractSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr quint8 CloseRequested = 1;
// Set by tests only; 0 keeps the constants of IRCConnection.
std::atomic<int> g_registrationTimeLimitMs{0};
std::atomic<int> g_reconnectDelayMs{0};
const QString ProxyKeys[] = {QStringLiteral("ProxyProtocol"), QStringLiteral("ProxyHostname"),
                             QStringLiteral("ProxyPort"), QStringLiteral("ProxyUserid"),
                             QStringLiteral("ProxyPassword")};

} // namespace

bool IRCConnection::connect()
{
    if (attributes().isEmpty() || ircServerName().isEmpty())
        return false;
    return startTransport();
}

bool IRCConnection::startTransport()
{
    if (!worker())
        return false;
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionWillEstablishing, this, {}, true);
    const QVariantMap profile = attributes();
    std::optional<IRCClientCertificate> clientCertificate;
    if (IRCClientCertificate::wantedBy(profile)) {
        QString error;
        clientCertificate = IRCClientCertificate::fromProfile(profile, &error);
        if (!clientCertificate) {
            // Never a connection without the certificate the user asked for. The connection
            // stays, not connected, until the profile is mended and it is connected again.
            postProgress(stsO, error + QStringLiteral(" Not connecting."));
            if (QRAppServices* services = quor())
                services->removeSpinningCellForItem(stringContextID());
            registrationEnded(error);
            return true;
        }
    }
    QRCFSocket* transport = worker()->newSocket(profile.value(QStringLiteral("UseSSL")).toInt() != 0);
    if (clientCertificate)
        transport->setClientCertificate(clientCertificate->certificate(), clientCertificate->privateKey());
    if (profile.value(QStringLiteral("UseProxy")).toInt() != 0) {
        QVariantMap proxy;
        for (const QString& key : ProxyKeys) {
            if (profile.contains(key))
                proxy.insert(key, profile.value(key));
        }
        transport->setProxySettings(proxy);
    }
    const QString trusted = profile.value(QStringLiteral("TrustedCertificateSHA256")).toString();
    if (!trusted.isEmpty())
        transport->setTrustedCertificateSHA256(trusted);
    return transport->connectToHost(ircServerName(), serverPort());
}

void IRCConnection::postProgress(quint32 status, const QString& line)
{
    setStatus(status);
    postMessage(line, QString(), QRMessage::Client, this, false);
}

void IRCConnection::socketWillNameLookup(QRCFSocket* transport)
{
    postProgress(stsN, QStringLiteral("Looking up server %1").arg(transport->hostName()));
}

void IRCConnection::socketDidResolve(QRCFSocket*, const QString& address, quint32 port)
{
    postProgress(stsG, QStringLiteral("Connecting to server %1:%2...").arg(address).arg(port));
}

void IRCConnection::socketLookupFailed(QRCFSocket*)
{
    postProgress(stsO, QStringLiteral("Lookup failed!"));
    if (QRAppServices* services = quor())
        services->removeSpinningCellForItem(stringContextID());
    registrationEnded(QStringLiteral("the server's name was not found"));
}

bool IRCConnection::isRegistering() const
{
    if (!worker())
        return false;
    const quint32 now = status();
    return now == StatusIdle || now == stsN || now == stsG || now == stsC;
}

void IRCConnection::registrationEnded(const QString& reason)
{
    {
        // No answer to what the session asked will come.
        QMutexLocker lock(&m_joiningMutex);
        m_joinsAsked.clear();
        m_joinsAskedByUser.clear();
        m_leftWhileJoining.clear();
    }
    if (IRCHeldCommands* held = IRCEngineServices::heldCommands())
        held->refuseHeldCommands(this, reason);
}

QString IRCConnection::endReason(const QRCFSocketError* error) const
{
    if (uflags() & CloseRequested)
        return QStringLiteral("the connection was closed");
    if (!m_registrationError.isEmpty())
        return m_registrationError;
    if (error && !error->description.isEmpty())
        return error->description;
    return QStringLiteral("the server closed the connection");
}

void IRCConnection::socketConnected(QRCFSocket* transport)
{
    m_quitSent = false;
    m_connected.store(true, std::memory_order_release);
    m_registrationError.clear();
    postProgress(stsC, QStringLiteral("Connected"));
    if (transport->usingSSL())
        postTLSLines();
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionDidEstablished, this, {}, true);
    IRCEngineServices::fireEvent(QStringLiteral("OnConnectionEstablished"), this, [transport] {
        const QAbstractSocket* raw = transport->socketReference();
        return QStringList{transport->hostName(), QString::number(raw ? raw->localPort() : 0)};
    });
    setNickname(attribute(QStringLiteral("NickName")).toString());
    // The server tells this session's user and host anew.
    setOwnUserHost(QString());
    sendPASS();
    sendNICK(nickname());
    sendUSER();
    m_registeredThisAttempt = false;
    if (IRCConnectionWorker* current = worker()) {
        const int limit = g_registrationTimeLimitMs.load(std::memory_order_relaxed);
        current->registrationTimer().start(limit > 0 ? limit : RegistrationTimeLimitMs);
    }
}

void IRCConnection::registrationTimedOut()
{
    QRCFSocket* transport = socket();
    if (!transport || !isConnected() || isRegistered())
        return;
    const int limit = worker() ? worker()->registrationTimer().interval() : RegistrationTimeLimitMs;
    const QString text = QStringLiteral("The server did not complete the registration within %1 seconds.")
                             .arg(QString::number(limit / 1000.0));
    postMessage(text + QStringLiteral(" Closing the connection."), QString(), QRMessage::Client, this, false);
    // Ends as a lost link does: reconnected when the preferences say so.
    const QRCFSocketError error{QStringLiteral("NSPOSIXErrorDomain"), ETIMEDOUT, text};
    transport->disconnectFromHostWithError(&error);
}

void IRCConnection::setRegistrationTimeLimitForTesting(int ms)
{
    g_registrationTimeLimitMs.store(ms, std::memory_order_relaxed);
}

void IRCConnection::setReconnectDelayForTesting(int ms)
{
    g_reconnectDelayMs.store(ms, std::memory_order_relaxed);
}

int IRCConnection::reconnectDelayMs() const
{
    const int base = g_reconnectDelayMs.load(std::memory_order_relaxed);
    return base > 0 ? base : ReconnectDelayMs;
}

int IRCConnection::reconnectDelayAfterFailures(int failures, int baseDelayMs)
{
    if (failures <= RetriesBeforeBackOff)
        return baseDelayMs;
    const int doublings = std::min(failures - RetriesBeforeBackOff, 20);
    return int(std::min<qint64>(qint64(baseDelayMs) << doublings, MaxReconnectDelayMs));
}

void IRCConnection::postTLSLines()
{
    QRCFSocket* transport = socket();
    const QString sender = QStringLiteral("SSL");
    postMessage(QStringLiteral("Negotiated protocol: ") + transport->negotiatedSSLProtocolName(), sender,
                QRMessage::Client, this, false);
    const std::optional<QRSSLCipherSuiteInfo> cipher = transport->getSSLCipherInfo();
    postMessage(cipher ? cipher->description() : QStringLiteral("The peer didn't provide a cipher"), sender,
                QRMessage::Client, this, false);
    const std::unique_ptr<QRSSLCertificateParser> certificate = transport->getSSLPeerCertificate();
    postMessage(certificate ? certificate->description() : QStringLiteral("The peer didn't provide a certificate"),
                sender, QRMessage::Client, this, false);
}

namespace {

// Whether the command word of a received line (after its tags and prefix) is PING: a look at the
// bytes, cheap enough for every line, before anything is decoded.
bool commandLooksLikePing(QByteArrayView line)
{
    const char* const bytes = line.data();
    const qsizetype size = line.size();
    qsizetype at = 0;
    const auto skipWord = [&] {
        const void* space = std::memchr(bytes + at, ' ', std::size_t(size - at));
        at = space ? static_cast<const char*>(space) - bytes : size;
        while (at < size && bytes[at] == ' ')
            ++at;
    };
    if (at < size && bytes[at] == '@')
        skipWord();
    if (at < size && bytes[at] == ':')
        skipWord();
    return size - at >= 4 && std::memcmp(bytes + at, "PING", 4) == 0 && (size == at + 4 || bytes[at + 4] == ' ');
}

} // namespace

bool IRCConnection::answerAhead(const char* bytes, quint32 length)
{
    // The server's PING is answered as it arrives, even while the lines ahead of it wait for the
    // windows; the line itself (the "OnPing" event, the shown line) still comes in its turn.
    const QByteArrayView line(bytes, length);
    if (dropsInput() || !commandLooksLikePing(line))
        return false;
    const std::optional<IRCTokens> tokens = IRCTokens::tokenize(TextCodec::decodeWithFallback(line, textEncoding()));
    if (!tokens || tokens->size() < 2 || IRCParser::commandOf(tokens->command()) != IRCParser::Command::PING)
        return false;
    sendPONG(IRCReplyFields::joinedFrom(*tokens, 2));
    return true;
}

void IRCConnection::availableDataFromSocket(const char* bytes, quint32 length)
{
    if (dropsInput())
        return;
    IRCParser* lineParser = parser();
    if (!lineParser)
        return;
    // Why a server ends the link before its welcome: what waited for the welcome is told so.
    if (length > 6 && std::memcmp(bytes, "ERROR ", 6) == 0 && !isRegistered()) {
        m_registrationError = TextCodec::decodeWithFallback(QByteArrayView(bytes + 6, length - 6), textEncoding());
        if (m_registrationError.startsWith(u':'))
            m_registrationError.remove(0, 1);
    }
    // A line that does not decode in the session's encoding is still read (as UTF-8 or
    // Windows-1252): dropping it would lose quits, parts and nick changes silently.
    lineParser->processMessage(TextCodec::decodeWithFallback(QByteArrayView(bytes, length), textEncoding()));
}

void IRCConnection::initializeRegisteredConnection()
{
    setStatus(stsR);
    m_failuresWithoutRegistration = 0;
    m_registeredThisAttempt = true;
    if (IRCConnectionWorker* current = worker())
        current->registrationTimer().stop();
    registerCaptureTimer();
    if (IRCNotifyService* notify = IRCEngineServices::notifyService())
        notify->start(this);
    ignoreManager()->loadIgnores();
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionDidRegistered, this, {}, true);
    const QString script = attribute(QStringLiteral("StartScript")).toString();
    if (IRCScriptEvents* events = IRCEngineServices::scriptEvents(); events && !script.isEmpty())
        events->parseCommandBuffer(script, this, {});
    // Then what was given while the session registered, in its order.
    if (IRCHeldCommands* held = IRCEngineServices::heldCommands())
        held->runHeldCommands(this);
    // A reconnected session still holds its channels and queries: they are joined again once the
    // server has settled the registration.
    if (numberOfChannelsAndQueries() > 0) {
        if (IRCConnectionWorker* current = worker())
            current->rejoinTimer().start(RejoinDelayMs);
    }
}

void IRCConnection::socketDidEndWithError(QRCFSocket*, const QRCFSocketError* error)
{
    m_connected.store(false, std::memory_order_release);
    setStatus(stsD);
    stopParsering();
    unregisterCaptureTimer();
    if (IRCConnectionWorker* current = worker())
        current->registrationTimer().stop();
    if (IRCNotifyService* notify = IRCEngineServices::notifyService())
        notify->stop(this);
    registrationEnded(endReason(error));
    if (uflags() & CloseRequested)
        return;
    sayConnectionLost(error && !error->description.isEmpty() ? error->description
                                                              : tr("the server closed the connection"));
    QVariantMap userInfo;
    if (error) {
        userInfo.insert(QStringLiteral("NSError"),
                        QVariantMap{{QStringLiteral("domain"), error->domain},
                                    {QStringLiteral("code"), error->code},
                                    {QStringLiteral("description"), error->description}});
    }
    NotificationCenter::defaultCenter()->postOnMainThread(ConnectionSocketError, this, userInfo, false);
}

void IRCConnection::socketProxyRefused(QRCFSocket* transport, int)
{
    stopParsering();
    transport->disconnectFromHost();
    // The refusal is shown in this connection's window: it becomes the current one.
    if (QRAppServices* services = quor())
        services->toggleContext(this);
}

void IRCConnection::socketDidDisconnect(QRCFSocket* transport)
{
    m_connected.store(false, std::memory_order_release);
    setStatus(stsO);
    registrationEnded(endReason(nullptr));
    // Nobody is known to be on line through a session that is gone.
    IRCEngineServices::notifyService()->stop(this);
    if (IRCEngineServices::fireEvent(QStringLiteral("OnConnectionClosed"), this,
                                     [&] { return QStringList{transport->hostName()}; })) {
        if (IRCParser* lineParser = parser())
            lineParser->setHaltedMessage(true);
    }
    const bool closeRequested = uflags() & CloseRequested;
    IRCWaitControllers* waits = IRCEngineServices::waitControllers();
    // After the user refused the server's certificate nothing reconnects: it would only ask again.
    if (!closeRequested && !m_trustCancelled.load(std::memory_order_acquire)
        && QuorPreferences::sharedPreferences()->reconnectOnDisconnect()) {
        // A script blocked until the server caught up must not wait for a link that is gone; its
        // pending waits stay for the next session.
        if (waits)
            waits->resume(this);
        // A close made by a system sleep is not followed by a reconnect now: the wake does that
        // once. Either way the channels stay, to be rejoined.
        if (!m_sleeping.load(std::memory_order_acquire))
            scheduleReconnect(nextReconnectDelay());
        return;
    }
    if (waits)
        waits->removeAndResetAllPendings(this);
    removeAllFloods();
    removeAllChannels();
    m_lostContexts.clear();
    if (closeRequested)
        endThread();
}

int IRCConnection::nextReconnectDelay()
{
    // A session lost after it registered is not a failure to register: the count stays 0.
    const int failures = m_registeredThisAttempt ? 0 : ++m_failuresWithoutRegistration;
    m_registeredThisAttempt = false;
    const int delay = reconnectDelayAfterFailures(failures, reconnectDelayMs());
    if (failures > RetriesBeforeBackOff) {
        postMessage(QStringLiteral("%1 connection attempts in a row ended before the server registered the "
                                   "session. Trying again in %2 seconds.")
                        .arg(failures)
                        .arg(QString::number(delay / 1000.0)),
                    QString(), QRMessage::Client, this, false);
    }
    return delay;
}

void IRCConnection::scheduleReconnect(int delayMs)
{
    // One pending reconnect per connection: a later request replaces the earlier one.
    if (IRCConnectionWorker* current = worker())
        current->reconnectTimer().start(delayMs);
}

void IRCConnection::reconnect()
{
    performOnConnectionThread([this] { reconnectNow(); });
}

void IRCConnection::resetSessionState()
{
    // A reconnect may replace a live transport, which then reports nothing more.
    m_connected.store(false, std::memory_order_release);
    unregisterCaptureTimer();
    if (IRCConnectionWorker* current = worker())
        current->registrationTimer().stop();
    setUflags(0);
    m_stopParsering.store(false, std::memory_order_release);
    m_trustCancelled.store(false, std::memory_order_release);
    clearLastMessage();
    m_away.store(false);
    m_forceMOTD.store(false);
    m_waitForChannelsList.store(false);
    // A stale TIME wait would hide the next server time reply from the user.
    m_waitForServerTime.store(false);
    setLastSentNick(QString());
    setAwayMessage(QString());
    resetServerEventState();
    resetLagRecord();
}

void IRCConnection::reconnectNow()
{
    if (!worker())
        return;
    worker()->reconnectTimer().stop();
    m_sleeping.store(false, std::memory_order_release);
    resetSessionState();
    if (!startTransport()) {
        postProgress(stsO, QStringLiteral("Lookup failed!"));
        registrationEnded(QStringLiteral("the connection could not be started"));
    }
}

bool IRCConnection::closeConnection(const QString& reason)
{
    setUflag(CloseRequested, true);
    performOnConnectionThread([this, reason] { closeConnectionNow(reason); });
    return true;
}

void IRCConnection::closeConnectionNow(const QString& reason)
{
    QRCFSocket* transport = socket();
    if (!transport || !isConnected()) {
        if (transport)
            transport->resetAnyPending();
        endThread();
        return;
    }
    const QString script = attribute(QStringLiteral("EndScript")).toString();
    if (IRCScriptEvents* events = IRCEngineServices::scriptEvents(); events && !script.isEmpty())
        events->parseCommandBuffer(script, this, {});
    if (!isRegistered()) {
        transport->disconnectFromHost();
        return;
    }
    sendQUIT(reason);
    // Lines the send queue still paces go out now, and the QUIT right behind them: the server
    // ends the link after the QUIT, and whatever waited behind it would be lost.
    transport->flushWholeSendQueue();
    // A server that does not end the link after our QUIT must not keep the session (and the
    // program's shutdown) waiting.
    QTimer::singleShot(QuitGraceMs, worker(), [this] {
        if (QRCFSocket* current = socket(); current && isConnected())
            current->disconnectFromHost();
    });
}

void IRCConnection::endThread()
{
    if (IRCConnectionWorker* current = worker())
        current->finish();
}

void IRCConnection::sleepConnection(std::function<void()> whenQuitSent)
{
    m_reconnectOnWake.store(isRegistered(), std::memory_order_release);
    m_sleeping.store(true, std::memory_order_release);
    registrationEnded(QStringLiteral("the system went to sleep"));
    if (IRCConnectionWorker* current = worker())
        current->reconnectTimer().stop();
    markChannelsNotJoined();
    if (IRCNotifyService* notify = IRCEngineServices::notifyService())
        notify->stop(this);
    if (!isConnected())
        return;
    stopParsering();
    setStatus(stsD);
    sendQUIT();
    postMessage(QStringLiteral("Your system is about to go to sleep. Closing the connection!"), QString(),
                QRMessage::Client, this, false);
    sayConnectionLost(tr("the system went to sleep"));
    // The teardown writes every queued line and the QUIT before it closes; the sleep waits for
    // them to leave.
    socket()->disconnectFromHost(std::move(whenQuitSent));
}

void IRCConnection::wakeupConnection()
{
    m_sleeping.store(false, std::memory_order_release);
    if (!m_reconnectOnWake.exchange(false, std::memory_order_acq_rel))
        return;
    postMessage(QStringLiteral("Your system just woke up. I will try to connect!"), QString(), QRMessage::Client, this,
                false);
    scheduleReconnect(WakeReconnectDelayMs);
}

void IRCConnection::sayConnectionLost(const QString& reason)
{
    std::erase_if(m_lostContexts, [](const std::weak_ptr<IRCChannel>& lost) { return lost.expired(); });
    const QString text = tr("Disconnected from %1 (%2)").arg(ircServerName(), reason);
    for (const IRCChannelPtr& context : channelsAndQueries()) {
        const bool told = std::any_of(m_lostContexts.begin(), m_lostContexts.end(),
                                      [&](const std::weak_ptr<IRCChannel>& lost) { return lost.lock() == context; });
        if (told)
            continue;
        m_lostContexts.push_back(context);
        postMessage(text, QString(), QRMessage::Client, context.get(), false);
    }
}

void IRCConnection::sayRejoined(const IRCChannelPtr& context)
{
    const auto found = std::find_if(m_lostContexts.begin(), m_lostContexts.end(),
                                    [&](const std::weak_ptr<IRCChannel>& lost) { return lost.lock() == context; });
    if (found == m_lostContexts.end())
        return;
    m_lostContexts.erase(found);
    const QString text = context->isQuery()
        ? tr("Reconnected to %1").arg(ircServerName())
        : tr("Rejoined %1 after reconnecting to %2").arg(context->contextName(), ircServerName());
    postMessage(text, QString(), QRMessage::Client, context.get(), false);
}
