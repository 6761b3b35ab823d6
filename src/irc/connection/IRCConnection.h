#pragma once
// One IRC server session. The object itself is a context: it is made, drawn and destroyed on the
// main thread like every context. Its session work (the transport, the parser, the timers, every
// received line) runs on a thread of its own, in an IRCConnectionWorker that lives there. Other
// threads never call into that work: they queue it onto the connection's thread in order
// (performOnConnectionThread), sleep and wake ahead of everything else.
//
// What any thread may read: the profile (a copy under a lock), the status, the nick and the other
// texts (under the state lock), the lag record (atomics), the channels and queries (copies of the
// list, under its lock; the list itself changes on the connection's thread only). The send operations may be called from
// any thread: the line is built and encoded on the caller's thread and written on the
// connection's thread, in the order the lines were given.

#include "QRCFSocket.h"
#include "QRCFSocketDelegate.h"
#include "IRCServerCapabilities.h"
#include "QRContext.h"
#include "QRMessage.h"
#include "QuorPreferencesObserver.h"
#include "QRFloodTable.h"
#include "QRIgnoreManager.h"
#include "IRCEventParams.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <QList>
#include <QMultiHash>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IRCChannel;
class IRCConnectionWorker;
class QRCryptEngine;
class IRCParser;
class IRCTokens;
class IRCQuery;
class IRCUser;
class QRCFSocket;
class QThread;
using IRCChannelPtr = std::shared_ptr<IRCChannel>;

// Results of the send operations: sent or queued, not sent, or refused for a missing argument
// (nothing sent; callers treat it as done).
enum class SendResult : int { Refused = -1, NotSent = 0, Sent = 1 };
// Who asked for a JOIN: a channel the user asked for is shown once joined; one the program joins
// (a rejoin after a reconnect, a script, an automatic join) does not take the window from the user.
enum class JoinAsker { Program, User };

class IRCConnection : public QRContext, public QRCFSocketDelegate, public QuorPreferencesObserver {
    Q_OBJECT
public:

    static const QString ConnectionWillEstablishing; // "ConnectionWillEstablishing"
    static const QString ConnectionDidEstablished;   // "ConnectionDidEstablished"
    static const QString ConnectionDidRegistered;    // "ConnectionDidRegistered"
    static const QString ConnectionSocketError;      // "ConnectionSocketError"
    static const QString ConnectionDidReceiveError;  // "ConnectionDidReceiveError"
    static const QString ServerLagDidSend;           // "ServerLagDidSend"
    static const QString ServerLagDidReceive;        // "ServerLagDidReceive"
    static const QString ChannelDidJoin;             // "ChannelDidJoin"

    // After registration, how long a reconnected session waits before it rejoins its channels.
    static constexpr int RejoinDelayMs = 3000;
    // Seconds between a lost connection and the automatic reconnect, and after a wake.
    static constexpr int ReconnectDelayMs = 5000;
    static constexpr int WakeReconnectDelayMs = 10000;
    // A session that fails this many times in a row without registering is retried after
    // ReconnectDelayMs each time; past that the delay doubles with every further failure, up to
    // MaxReconnectDelayMs. A registration starts the count again.
    static constexpr int RetriesBeforeBackOff = 3;
    static constexpr int MaxReconnectDelayMs = 300000;
    // The delay before the automatic reconnect that follows failures failed attempts in a row.
    static int reconnectDelayAfterFailures(int failures, int baseDelayMs = ReconnectDelayMs);
    // How long a server may take from the connect to its welcome. A server answers within seconds;
    // one that checks ident and DNS first may take about half a minute. A minute past the connect,
    // the session is closed and reconnected as the profile says.
    static constexpr int RegistrationTimeLimitMs = 60000;
    // Tests shorten the registration limit and the reconnect delay (0 restores the defaults).
    static void setRegistrationTimeLimitForTesting(int ms);
    static void setReconnectDelayForTesting(int ms);
    static constexpr int CaptureIntervalMs = 30000;
    // How long a requested close waits for the server to end the link after QUIT.
    static constexpr int QuitGraceMs = 5000;
    // The code of the prompt for a server certificate that did not verify.
    static constexpr int CertificateTrustPrompt = 1014;

    // Made on the main thread from a stored profile; the session starts when the connection's
    // thread runs (QuorConnectionController).
    explicit IRCConnection(const QVariantMap& attributes, QObject* parent = nullptr);
    // On the main thread, like every context: the channels and queries still held leave the
    // registry and go with it.
    ~IRCConnection() override;

    // --- The connection's thread --------------------------------------------------------------
    // Binds the session to its worker on the connection's thread; the controller does this when
    // the thread starts. The worker and the thread outlive every call below.
    void attachWorker(IRCConnectionWorker* worker);
    IRCConnectionWorker* worker() const { return m_worker.load(std::memory_order_acquire); }
    QThread* connectionThread() const;
    bool onConnectionThread() const;
    // Queues work onto the connection's thread: FIFO among normal work; urgent work (sleep and
    // wake) runs before any normal work still waiting. Any thread; dropped once the thread ended.
    void performOnConnectionThread(std::function<void()> work, bool urgent = false);

    // First connect: false when the profile has no server or the transport refuses.
    bool connect();
    // Any thread: queue a reconnect, or a close (with a QUIT reason; null: the default message).
    void reconnect();
    bool closeConnection(const QString& reason = QString());
    // Called by the welcome reply.
    void initializeRegisteredConnection();
    // whenQuitSent runs (on the connection's thread) once the QUIT has left, or the linger time
    // passed, or at once when there was nothing to close: a system sleep is held until then.
    void sleepConnection(std::function<void()> whenQuitSent = {});
    void wakeupConnection();

    // Transport delegate (connection thread).
    void socketWillNameLookup(QRCFSocket* socket) override;
    void socketDidResolve(QRCFSocket* socket, const QString& address, quint32 port) override;
    void socketLookupFailed(QRCFSocket* socket) override;
    void socketConnected(QRCFSocket* socket) override;
    void availableDataFromSocket(const char* bytes, quint32 length) override;
    bool answerAhead(const char* bytes, quint32 length) override;
    void prepareLine(const char* bytes, quint32 length) override;
    void socketDidEndWithError(QRCFSocket* socket, const QRCFSocketError* error) override;
    void socketDidDisconnect(QRCFSocket* socket) override;
    void socketProxyRefused(QRCFSocket* socket, int protocol) override;
    void postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* sender) override;
    quint32 textEncoding() const override { return QRContext::textEncoding(); }
    QString stringContextID() const override { return QRContext::stringContextID(); }
    // Puts the certificate to the user with a prompt (IRCConnectionPrompts.cpp).
    bool socketCertificateNeedsTrust(QRCFSocket* socket, const QRCertificateTrustInfo& info) override;

    // The current transport and parser; connection thread only (null before the thread runs).
    QRCFSocket* socket() const;
    IRCParser* parser() const;

    // --- Display posting (any thread) -----------------------------------------------------------
    // Posts the line as "MessageNeedDisplay" to the main thread; the object is target (null: no
    // context). A line whose sender is the own nick (ignoring case) is marked as the user's own.
    // sender is what the caller found of the sender in target's member list (see QRMessage).
    void postMessage(const QString& text, const QString& from, QRMessage::Type type, QObject* target,
                     bool waitUntilDone,
                     QRMessage::SenderStatus sender = {});
    // The same, without waiting, for a line whose time (seconds since 1970) the caller read already.
    void postMessageAt(qint64 date, const QString& text, QString from, QRMessage::Type type, QObject* target,
                       QRMessage::SenderStatus sender);
    void postSheet(const QVariantMap& sheet);
    // The user's answer to a prompt posted with postSheet (main thread): 1 the default button,
    // 0 the alternate, -1 the third; contextInfo is the prompt's dictionary.
    void sheetDidEnd(int returnCode, const QVariantMap& contextInfo);

    // --- Profile and state (any thread) -----------------------------------------------------------
    QVariantMap attributes() const;
    void setAttributes(const QVariantMap& attributes);
    QVariant attribute(const QString& key) const;
    qlonglong profileID() const;
    QString ircServerName() const;
    QString realIRCHostName() const;
    QString realname() const;
    QString nickname() const;
    // Whether text is the user's nickname, ignoring case; told without the lock or a copy of the
    // nickname when the lengths differ, as they do for nearly every sender and target.
    bool isNickname(QStringView text) const;
    void setNickname(const QString& nickname);
    QString address() const;
    // "user@host" as the server shows the user to others (the prefix it puts before every line it
    // relays from us), from our own JOIN, NICK, WHO reply or displayed-host reply; empty until
    // the server told it in this session.
    QString ownUserHost() const;
    void setOwnUserHost(const QString& userhost);
    // Only the host changed (the server's displayed-host reply): the user part is kept.
    void setOwnHost(const QString& host);
    // The external address fetched for this session. Only an IP address is taken ("0.0.0.0"
    // for anything else); with automatic DCC addresses on it also becomes the DCC address.
    void externalIPDidGet(const QString& address);
    // The transport is connected (registered or not).
    bool isConnected() const override { return m_connected.load(std::memory_order_acquire); }
    // A connect (or reconnect) is under way and the server has not welcomed the session yet: from
    // the start of the connection's thread through the lookup, the connect and the registration.
    // Commands that need a registered connection wait for the welcome meanwhile (IRCHeldCommands).
    bool isRegistering() const;
    // The server port a connect uses: the profile's "Port" when a TCP port (1-65535), else 6667
    // (9999 with TLS).
    int serverPort() const;
    bool dropsInput() const { return m_stopParsering.load(std::memory_order_acquire); }
    void stopParsering() { m_stopParsering.store(true, std::memory_order_release); }

    void setTextIndent(int indent) override;
    void preferencesChangedForGroup(const QString& group) override;

    // The capabilities the server announced (any thread; the table guards itself).
    IRCServerCapabilities& isupport() { return m_isupport; }
    const IRCServerCapabilities& isupport() const { return m_isupport; }
    bool isupportContainsFlag(QChar letter, const QString& key) const { return m_isupport.isupportContainsFlag(letter, key); }
    bool isSupportedModePrefix(QChar c) const { return m_isupport.isSupportedModePrefix(c); }

    QString awayMessage() const;
    // A non-empty text is kept; empty takes the preferences' default away message.
    void setAwayMessage(const QString& message);
    bool isAway() const { return m_away.load(std::memory_order_relaxed); }
    void setAway(bool away) { m_away.store(away, std::memory_order_relaxed); }
    // The away-time flag: the user asked for the time spent away (AWAY -TIME, the away sheet's
    // box); the moment away began is awayStart(), set when the server confirms away mode.
    bool awayTime() const { return m_awayTime.load(std::memory_order_relaxed); }
    void setAwayTime(bool on) { m_awayTime.store(on, std::memory_order_relaxed); }

    // CTCP reply texts; a null argument restores the text of a new connection (client info
    // without SOUND).
    QString ctcpClientInfo() const;
    QString ctcpFinger() const;
    QString ctcpSource() const;
    QString ctcpUserInfo() const;
    QString ctcpVersion() const;
    void setCTCPClientInfo(const QString& text);
    void setCTCPFinger(const QString& text);
    void setCTCPSource(const QString& text);
    void setCTCPUserInfo(const QString& text);
    void setCTCPVersion(const QString& text);
    static QString ctcpTime();

    QString lastSentNick() const;
    void setLastSentNick(const QString& nick);
    // A LIST or TIME request of the user is outstanding.
    bool waitForChannelsList() const { return m_waitForChannelsList.load(std::memory_order_relaxed); }
    void setWaitForChannelsList(bool wait) { m_waitForChannelsList.store(wait, std::memory_order_relaxed); }
    bool waitForServerTime() const { return m_waitForServerTime.load(std::memory_order_relaxed); }
    void setWaitForServerTime(bool wait) { m_waitForServerTime.store(wait, std::memory_order_relaxed); }
    bool forceMOTD() const { return m_forceMOTD.load(std::memory_order_relaxed); }
    void setForceMOTD(bool force) { m_forceMOTD.store(force, std::memory_order_relaxed); }

    // --- Send layer (any thread; IRCConnectionSend.cpp) --------------------------------------
    // Sends one line (a trailing CR LF is optional). CR, LF and NUL inside it are removed, so no
    // text can add a second command. False when not connected or when the line cannot be
    // represented in the connection's encoding (an error line is shown; nothing is sent).
    bool sendCommand(const QString& line, bool triggerEvent = true);
    // An automatic request (the WHO, MODE and list requests of a join, the periodic WHO): sent
    // like sendCommand without "OnSendRaw", but paced behind every line sent with sendCommand, so
    // what the user, a script or an answer to the server sends is never held up by them.
    bool sendRequest(const QString& line);
    // A line sent to a peer because of what it sent (a CTCP answer, a DCC refusal): sent like
    // sendCommand, "OnSendRaw" when triggerEvent says so, but paced behind every line sent with
    // sendCommand (no peer's requests hold up the user's own lines) and ahead of the automatic
    // requests (a peer is not kept waiting behind the requests of many joins).
    bool sendAnswer(const QString& line, bool triggerEvent);
    // Drops the queued automatic requests for the channels named (comma-separated), which then no
    // longer wait for their replies: a channel left or kicked from gets nothing more. Any thread.
    void dropRequestsForChannels(const QString& channels);
    // Removes CR, LF and NUL.
    static QString wireSafe(const QString& text);
    // The longest line the protocol allows, CR LF included. The send layer never sends a longer
    // one: a longer line is cut between two characters of the connection's encoding.
    static constexpr qsizetype MaxLineBytes = 512;
    // How many UTF-16 units of text, from its start, encode in at most maxBytes bytes of encoding
    // without cutting a character (a surrogate pair stays whole); a character the encoding cannot
    // carry counts as its one-byte substitute.
    static qsizetype fittingLength(QStringView text, quint32 encoding, qsizetype maxBytes);
    // The longest user name and host a server shows in the prefix of a relayed line, assumed
    // while the server has not told ours.
    static constexpr qsizetype AssumedUserBytes = 11; // "~" and ten characters
    static constexpr qsizetype AssumedHostBytes = 63;
    // How many bytes the server puts before a line it relays from us (":nick!user@host "): with
    // the user and host it told us, else with the longest ones it shows.
    qsizetype relayPrefixBytes() const;
    // The pieces of a message text that fit one line each between head ("PRIVMSG #c :") and tail
    // (the end of a CTCP frame), also once the server relays the line to others with its prefix
    // before it; cut after a blank where one is near the end of a piece, else between characters.
    // With an engine, each piece is measured as it will go out encrypted.
    QStringList messagePieces(const QString& head, const QString& text, const QRCryptEngine* engine,
                              const QString& tail = QString()) const;

    // --- Outgoing commands (IRCConnectionCommands.cpp) ------------------------------------------
    SendResult sendPASS();
    SendResult sendNICK(const QString& nick);
    SendResult sendUSER();
    SendResult sendJOIN(const QString& channel, const QString& key = QString(), JoinAsker asker = JoinAsker::Program);
    SendResult sendPART(const QString& channel, const QString& reason = QString());
    SendResult sendQUIT(const QString& reason = QString());
    SendResult sendKICK(const QString& channel, const QString& nick, const QString& comment = QString());
    SendResult sendKILL(const QString& nick, const QString& comment = QString());
    SendResult sendINVITE(const QString& channel, const QString& nick);
    SendResult sendMODE(const QString& target, const QString& modes = QString(), const QString& argument = QString());
    SendResult sendTOPIC(const QString& channel, const QString& topic = QString());
    SendResult sendNAMES(const QString& channel);
    SendResult sendMOTD();
    SendResult sendISON(const QString& nicks);
    SendResult sendUSERHOST(const QString& nicks);
    SendResult sendWHO(const QString& mask, bool ircOp);
    SendResult sendWHOIS(const QString& nick, const QString& server = QString());
    SendResult sendWHOWAS(const QString& nick, int count = 0);
    SendResult sendPING(const QString& text);
    SendResult sendPONG(const QString& text);
    SendResult sendMarkAway(bool away);
    SendResult sendCTCPCLIENTINFO(const QString& nick);
    SendResult sendCTCPFINGER(const QString& nick);
    SendResult sendCTCPSOURCE(const QString& nick);
    SendResult sendCTCPTIME(const QString& nick);
    SendResult sendCTCPUSERINFO(const QString& nick);
    SendResult sendCTCPVERSION(const QString& nick);
    SendResult sendCTCPPING(const QString& nick);
    SendResult sendCTCPERRMSG(const QString& text, const QString& nick);
    SendResult sendCTCPAVATAR(const QString& text, const QString& nick);
    // The message operations. Called on another thread with a text longer than LongMessageUnits,
    // or while such a text is still on its way, the whole operation (cutting, encryption, events,
    // lines and echoes) runs on the connection's thread and the call returns Sent at once: the
    // caller (the window) never waits for megabytes to be cut, and what is sent after it goes
    // out, and is echoed, after it.
    static constexpr qsizetype LongMessageUnits = 16384;
    SendResult sendPRIVMSG(const QString& targets, const QString& message);
    SendResult sendNOTICE(const QString& targets, const QString& message);
    SendResult sendCTCPACTION(const QString& text, const QString& target);
    // Seconds since the epoch of the last line handed to sendPRIVMSG or sendNOTICE (any
    // connection); the CTCP FINGER reply reports the idle time from it.
    static double lastOutgoingMessageTime();
    static void setLastOutgoingMessageTime(double seconds);

    // --- Channels and queries (IRCConnectionChannels.cpp) ----------------------------------------
    // Channels and queries are held by shared pointers: a holder keeps the object alive, and the
    // last release deletes it on the main thread (IRCChannel.h). Names match ignoring case.
    //
    // Connection thread: the list changes.
    // A new channel, registered ("ChannelWillJoin", waiting for the window only when a favourite
    // carries settings for it), marked joined, appended, logged when
    // the preferences say so, announced ("ChannelDidJoin" with {"Channel": channel, "AskedByUser":
    // whether the user asked for it, "Rejoined": false}). Null for an empty name.
    IRCChannelPtr addChannel(const QString& name, JoinAsker asker = JoinAsker::Program);
    // The same for a query, whose member is nick.
    std::shared_ptr<IRCQuery> addQuery(const QString& nick);
    // Takes the context off the list ("ChannelDidRemove" with {"Channel": context}); a joined
    // channel is marked not joined and kept among the removed channels until the server confirms
    // the part (freeRemovedChannel).
    void removeChannel(IRCChannel* context);
    // The session ended: every context is marked not joined and leaves the list, and nothing is
    // rejoined. Nothing is posted; the contexts stay registered as long as the connection lives.
    void removeAllChannels();
    IRCChannelPtr removedChannelWithName(const QString& name) const;
    void freeRemovedChannel(IRCChannel* context);
    // Opens (or reopens: "ChannelDidJoin" with "Rejoined" true) the channel, or the query of a nick
    // (nick!user@host is taken too), and plays the join sound. The context, or null for an empty name.
    IRCChannelPtr eventChannelJoin(const QString& name);
    // Closes the channel or query of that name: it is removed, and a joined channel is parted with
    // reason (the default leave message when empty).
    void eventChannelLeave(const QString& name, const QString& reason = QString());
    // Any thread: closes the context on the connection's thread.
    void closeChannel(IRCChannel* context);
    // Joins asked and not answered yet, by name ignoring case (any thread). A channel closed while
    // its join is on its way is parted behind the join, so the server carries both out in the
    // order asked, and the join's answer opens no window for it.
    void noteJoinsAsked(const QString& channels, JoinAsker asker = JoinAsker::Program);
    // Connection thread, the server's answers: to our own JOIN of name (true when the channel was
    // left since it was asked: nothing of it is opened), and to a PART of name (its echo or the
    // refusal of a part).
    bool ownJoinAnswered(const QString& name);
    // Connection thread, our own JOIN of name taken: whether the user asked for it (counted off).
    JoinAsker joinAsker(const QString& name);
    void partAnswered(const QString& name);

    // Any thread: look-ups and copies of the list, in opening order.
    IRCChannelPtr channelOrQueryWithName(const QString& name) const;
    IRCChannelPtr channelWithName(const QString& name) const;
    std::shared_ptr<IRCQuery> queryWithName(const QString& name) const;
    // Contexts of exactly that class ("IRCChannel", "IRCQuery").
    QList<IRCChannelPtr> channelsWithClass(const char* className) const;
    QList<IRCChannelPtr> channels() const;
    QList<IRCChannelPtr> queries() const;
    // A copy sharing the connection's own list; const, so that a loop over it reads the shared
    // list instead of detaching a copy of it and of every pointer.
    const QList<IRCChannelPtr> channelsAndQueries() const;
    // The context at index of that list (null past its end), without copying the list.
    IRCChannelPtr channelOrQueryAt(qsizetype index) const;
    // A context of the list was renamed from oldName (a query follows its member's nick): the
    // look-ups find it by its new name.
    void contextDidRename(const IRCChannel* context, const QString& oldName);
    int numberOfChannels() const;
    int numberOfQueries() const;
    int numberOfChannelsAndQueries() const;

    // Any thread: the encryption engine last set on a channel or query of that name (names match
    // as the look-ups match them), kept for as long as the connection lives, reconnects included,
    // so that the channel joined again, or the query opened again, has it from its first line.
    // Every engine set on one of the connection's channels or queries is kept here
    // (IRCChannel::setCryptEngine); a null engine forgets the name's.
    void rememberCryptEngine(const QString& name, std::shared_ptr<QRCryptEngine> engine);
    std::shared_ptr<QRCryptEngine> rememberedCryptEngine(const QString& name) const;
    // The channels and queries that list the nick as a member.
    QList<IRCChannelPtr> channelsWhereNickIsOn(const QString& nick) const;
    // A copy of the first member record of that nick in any channel or query.
    std::optional<IRCUser> userWithNick(const QString& nick) const;

    // --- Server events (IRCConnectionEvents*.cpp; connection thread) ----------------------------
    // What the parser hands over for the replies and commands that concern the user's own
    // session. Each changes the connection's state, fires its script events and shows its line;
    // tokens are the parser's token array (0 prefix, 1 command, 2 own nick, 3... parameters).
    void eventPING(const QString& argument, const QString& prefix);
    void eventPONG(const QString& argument, const QString& prefix);
    void eventMOTD(const QString& text);
    void eventMAP(const QString& text);
    void eventRPLCREATED(const QString& text);
    void eventRPLENDOFMOTD();
    void eventRPLENDOFWHOIS(const IRCTokens& tokens);
    void eventRPLENDOFWHOWAS(const IRCTokens& tokens);
    void eventChannelKick(const QString& channel, const QString& kicker, const QString& comment);
    void eventCTCPACTION(const QString& text, const QString& prefix);
    void eventINVITE(const QString& channel, const QString& prefix);
    void eventRPLINVITING(const QString& channel, const QString& nick);
    void eventRPLISON(const QStringList& nicks);
    void eventRPLAWAY(const IRCTokens& tokens);
    void eventRPLNOWAWAY(const IRCTokens& tokens);
    void eventRPLUNAWAY(const IRCTokens& tokens);
    void eventRPLUNIQUEID(const IRCTokens& tokens);
    void eventRPLWELCOME(const IRCTokens& tokens);
    void eventRPLYOURHOST(const QString& server, const QString& line);
    void eventRPLWHOISUSER(const IRCTokens& tokens);
    void eventRPLWHOISSERVER(const IRCTokens& tokens);
    void eventRPLWHOISOPERATOR(const IRCTokens& tokens);
    void eventRPLWHOISCHANOP(const IRCTokens& tokens);
    void eventRPLWHOISIDLE(const IRCTokens& tokens);
    void eventRPLWHOISCHANNELS(const IRCTokens& tokens);
    void eventRPLWHOWASUSER(const IRCTokens& tokens);
    void eventNewNick(const QString& oldPrefix, const QString& newNick);
    void eventUSERHOST(const QString& nick, const QString& userhost, bool isAway, bool isIRCOp);
    void eventWALLOPS(const QString& text, const QString& prefix);
    void eventUserQuit(const QString& prefix, const QString& comment);
    // The own user modes (MODE on the own nick, 221). Quiet, for a setter the user ignores: the
    // modes change and "YourModeDidChange" is posted, but no event fires and nothing is shown.
    void eventModes(const IRCTokens& tokens, bool quiet = false);

    // --- Lag probe (IRCConnectionLag.cpp; connection thread) --------------------------------
    void registerCaptureTimer();
    void unregisterCaptureTimer();
    void captureData();
    void checkLag();
    void calcLag();
    bool lagPingSent() const { return m_lagPingSent.load(std::memory_order_relaxed) != 0; }
    bool lagPingRecv() const { return m_lagPingRecv.load(std::memory_order_relaxed) != 0; }
    float computedLag() const { return m_computedLag.load(std::memory_order_relaxed); }
    // Connection thread only.
    quint32 captureCount() const { return m_captureCount; }

private:
    friend class IRCConnectionWorker;
    // The newest context of the list named name (ignoring case) for which predicate holds.
    template <class Predicate>
    IRCChannelPtr contextWithName(const QString& name, Predicate predicate) const;
    // m_channelsMutex held, on the connection thread: the last look-up becomes its own.
    void rememberOwnLookup() const;
    // m_channelsMutex held: a context enters or leaves m_channels (its index and counts).
    void listedContext(const IRCChannelPtr& context);
    void unlistedContext(const IRCChannelPtr& context);
    // m_channelsMutex held: the index changes.
    void forgetLastLookup()
    {
        m_lastLookup.reset();
        m_lastLookupName.clear();
        m_indexChanges.store(m_indexChanges.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    void reconnectNow();
    // The attempt (or the session) ended: what waits for the welcome is refused with reason, and
    // the joins and parts still unanswered are forgotten. Connection thread.
    void registrationEnded(const QString& reason);
    // Why the link ended, as what waited for the welcome is told: the close the user asked for, the
    // server's own ERROR text, the transport's error, or that the server closed the link.
    QString endReason(const QRCFSocketError* error) const;
    // The server did not welcome the session within the registration time limit.
    void registrationTimedOut();
    int reconnectDelayMs() const;
    // Counts a failed attempt and gives the delay before the next (saying so in the context once
    // the delay grows).
    int nextReconnectDelay();
    void closeConnectionNow(const QString& reason);
    void scheduleReconnect(int delayMs);
    void resetSessionState();
    // Says in every channel and query of the session, once until it is joined again, that the
    // connection was lost and why: what was said there meanwhile was not seen.
    void sayConnectionLost(const QString& reason);
    // Says in a channel or query that said so that it is joined again (nothing for any other).
    void sayRejoined(const IRCChannelPtr& context);
    // Starts a new transport from the profile; false without a worker or when it cannot start.
    // A client certificate that cannot be used is reported in the connection's context and
    // counts as handled (true): nothing is connected, and the connection stays for a retry.
    bool startTransport();
    void endThread();
    void postProgress(quint32 status, const QString& line);
    void postTLSLines();
    void ensureTextEncoding();
    void resetLagRecord();
    bool sendLine(const QString& line, bool triggerEvent, QRCFSocket::SendOrder order);
    bool writeEncoded(const QByteArray& bytes, QRCFSocket::SendOrder order);
    SendResult sendCTCPRequest(const QString& nick, const QString& body);
    // How a message, notice, action or topic text goes out to a context (null: none): in clear
    // without an engine that encrypts; in clear without its first character when it begins with
    // ">" where it would be encrypted; else encrypted, every piece of it.
    struct OutgoingPlan {
        QString text;                           // what is sent, ">" removed
        std::shared_ptr<QRCryptEngine> engine;  // null: in clear
        bool clearAsked = false;                // the text began with ">" in a context that encrypts
    };
    static OutgoingPlan outgoingPlan(const QString& text, QRContext* context);
    // A piece of plan's text as it goes on the wire. Nothing when encryption failed (the error
    // line is shown in context) or the result is empty.
    std::optional<QString> wireText(const QString& piece, const OutgoingPlan& plan, QRContext* context);
    // The text that goes out whole (a topic): outgoingPlan and wireText in one; nothing when
    // nothing is to be sent.
    std::optional<QString> outgoingText(const QString& text, QRContext* context);
    // When a message operation is to run on the connection's thread (see LongMessageUnits), queues
    // send there and answers true; else false, and the caller goes on itself.
    bool sendsOnConnectionThread(qsizetype textLength, std::function<void()> send);
    // One text line of sendPRIVMSG to target (as given; nick is its nick part): the outgoing
    // ignore test, encryption, the line and its echo. False only when the line could not be sent.
    bool sendMessageLine(const QString& target, const QString& nick, bool toChannel, const QString& line);
    void echoChannelLine(const QString& target, const QString& channelName, const QString& line);
    void echoPrivateLine(const QString& target, const QString& nick, const QString& line);
    // Joins the channels again and reopens the queries of a session that reconnected.
    void rejoinChannels();
    void releaseChannels();
    void markChannelsNotJoined();

    // Set before the connection's thread starts, cleared after it ended.
    std::atomic<IRCConnectionWorker*> m_worker{nullptr};
    QMutex m_workerMutex; // held while work is handed to the worker and while it is detached

    mutable QMutex m_stateMutex; // guards the profile and the texts below
    QVariantMap m_connectionAttributes;
    QString m_nickname;
    // m_nickname's length, read without the lock: a line from a sender of another length is not
    // the user's own.
    std::atomic<qsizetype> m_nicknameLength{0};
    QString m_address;
    QString m_ownUserHost;
    QString m_awayMessage;
    QString m_lastSentNick;
    QString m_ctcpClientInfo;
    QString m_ctcpFinger;
    QString m_ctcpSource;
    QString m_ctcpUserInfo;
    QString m_ctcpVersion;

    IRCServerCapabilities m_isupport;

    mutable QMutex m_channelsMutex; // guards the three lists and the index
    QList<IRCChannelPtr> m_channels;
    // m_channels by case-folded name, so that a look-up (every line names its channel) and a
    // join of a new channel cost the same with thousands of channels.
    QMultiHash<QString, IRCChannelPtr> m_channelsByName;
    // What the last look-up found, by the name exactly as asked, when its key filed that context
    // alone: the lines of one channel find it again without folding and hashing its name. Any
    // change of the index forgets it (forgetLastLookup).
    mutable QString m_lastLookupName;
    mutable IRCChannelPtr m_lastLookup;
    // The context's nameChanges() when it was found: a context renamed since (its name set, the
    // index not yet told) is looked up again.
    mutable quint64 m_lastLookupNameChanges = 0;
    // Changes of the index (each forgets the last look-up): counted under m_channelsMutex, read
    // without it.
    std::atomic<quint64> m_indexChanges{0};
    // The connection thread's own last look-up, read there without the lock (which costs two
    // locked instructions, for every line): valid while the index has not changed since and the
    // context was not renamed. Held weakly: a context that left the list is not kept alive by it.
    mutable QString m_ownLookupName;
    mutable std::weak_ptr<IRCChannel> m_ownLookup;
    mutable quint64 m_ownLookupIndexChanges = 0;
    mutable quint64 m_ownLookupNameChanges = 0;
    // The lines prepareLine saw last (connection thread), newest first: each is brought a stage
    // further into the cache by the next calls (IRCChannelNickIndex::prefetch). The channel is
    // only compared with the one found then, never followed.
    struct PreparedLine {
        const IRCChannel* channel = nullptr;
        quint32 nickHash = 0;
    };
    PreparedLine m_preparedLines[2];
    // The contexts of m_channels of exactly the class "IRCChannel", and of "IRCQuery".
    int m_channelCount = 0;
    int m_queryCount = 0;
    QList<IRCChannelPtr> m_removedChannels;
    // noteJoinsAsked: per folded name, the JOINs sent and not answered, and the PARTs sent behind
    // one of them whose answers have not come (while one is due, the join's answer opens nothing).
    // Forgotten when the session ends.
    mutable QMutex m_joiningMutex;
    QHash<QString, int> m_joinsAsked;
    QHash<QString, int> m_leftWhileJoining;
    // Of m_joinsAsked, those the user asked for.
    QHash<QString, int> m_joinsAskedByUser;
    // Taken off the list when the session ended, still registered for the GUI.
    QList<IRCChannelPtr> m_detachedChannels;
    // The engines of channels and queries by case-folded name (rememberCryptEngine).
    mutable QMutex m_cryptEnginesMutex;
    QHash<QString, std::shared_ptr<QRCryptEngine>> m_cryptEngines;

    std::atomic<bool> m_connected{false};
    // Message operations handed to the connection's thread whose echoes the main thread has not
    // yet been handed all of.
    std::atomic<int> m_messagesOnTheirWay{0};
    std::atomic<bool> m_stopParsering{false};
    std::atomic<bool> m_away{false};
    std::atomic<bool> m_awayTime{false};
    std::atomic<bool> m_forceMOTD{false};
    std::atomic<bool> m_waitForChannelsList{false};
    std::atomic<bool> m_waitForServerTime{false};
    // Set by a system sleep: the close it makes is not followed by an automatic reconnect.
    std::atomic<bool> m_sleeping{false};
    // The connection was registered when the system went to sleep: wake reconnects it once.
    std::atomic<bool> m_reconnectOnWake{false};
    // The user refused the server's certificate: the close is not followed by a reconnect that
    // would only ask again.
    std::atomic<bool> m_trustCancelled{false};
    // A QUIT has gone to the server: nothing more is sent on this link (connection thread).
    bool m_quitSent = false;
    // Attempts that ended without registering since the last registration, and whether the
    // current attempt registered (connection thread).
    int m_failuresWithoutRegistration = 0;
    bool m_registeredThisAttempt = false;
    // The channels and queries told that the connection was lost, until they are joined again
    // (connection thread).
    std::vector<std::weak_ptr<IRCChannel>> m_lostContexts;
    // The text of an ERROR the server sent before its welcome in this attempt (connection thread).
    QString m_registrationError;

    // Lag record (connection thread writes, the lag meter reads).
    quint32 m_captureCount = 0;
    int m_lastCheckedChannel = -1;
    QElapsedTimer m_lagTime;
    std::atomic<int> m_lagPingSent{0};
    std::atomic<int> m_lagPingRecv{0};
    std::atomic<float> m_computedLag{0.0f};

    // --- State the server events change (IRCConnectionEvents*.cpp) -------------------------------
public:
    // Posted on the main thread without waiting; the object is the connection.
    static const QString YourModeDidChange;        // "YourModeDidChange": user modes, away, operator
    static const QString YourNickDidChange;        // "YourNickDidChange"
    // A query took the new nick of its peer; userInfo {"Channel": the query, "OldName": its old name}.
    static const QString QueryDidRename;           // "QueryDidRename"
    // One entry of a channel list the user asked for: posted waiting, so entries arrive in order;
    // userInfo {"Tokens": the reply's tokens as a QStringList}.
    static const QString ChannelEntryDidReceiving; // "ChannelEntryDidReceiving"
    static const QString ChannelListDidEnd;        // "ChannelListDidEnd"

    // Any thread. The own user modes i, o, s, w.
    bool invisible() const { return m_invisible.load(std::memory_order_relaxed); }
    void setInvisible(bool on) { m_invisible.store(on, std::memory_order_relaxed); }
    bool ircOperator() const { return m_ircOperator.load(std::memory_order_relaxed); }
    void setIRCOperator(bool on) { m_ircOperator.store(on, std::memory_order_relaxed); }
    bool notices() const { return m_notices.load(std::memory_order_relaxed); }
    void setNotices(bool on) { m_notices.store(on, std::memory_order_relaxed); }
    bool wallops() const { return m_wallops.load(std::memory_order_relaxed); }
    void setWallops(bool on) { m_wallops.store(on, std::memory_order_relaxed); }
    // Seconds since 1970 when the server confirmed the away state.
    quint32 awayStart() const { return m_awayStart.load(std::memory_order_relaxed); }
    void setAwayStart(quint32 seconds) { m_awayStart.store(seconds, std::memory_order_relaxed); }
    // The server's clock as its TIME reply gave it; invalid until one was read.
    QDateTime serverTime() const;
    void setServerTime(const QDateTime& time);
    QString uniqueID() const;
    void setUniqueID(const QString& id);
    QString lastIsOnUser() const;
    void setLastIsOnUser(const QString& nick);
    QString lastInvitedChannel() const;
    void setLastInvitedChannel(const QString& channel);
    // The prefix (nick!user@host) of the last private sender or inviter.
    QString lastRecvNick() const;
    void setLastRecvNick(const QString& prefix);
    // Where script output is redirected; empty: nowhere.
    QString redirect() const;
    void setRedirect(const QString& target);

    // A line that must not wait behind the paced send queue (the answer to the server's PING, the
    // TIME asked at registration). Built and made safe like sendCommand, but it fires no
    // "OnSendRaw" and goes to the transport ahead of every line the send queue holds. Any thread:
    // from another thread it is handed to the connection's thread behind the work queued before.
    bool sendCommandAhead(const QString& line);

private:
    // What a reconnect forgets of the state above (the server time, unique ID and last ISON
    // nick stay until the server says otherwise).
    void resetServerEventState();
    // The halted flag of the line being handled (the parser's).
    bool haltedMessage() const;
    void setHaltedMessage(bool halted);
    // Fires a script event; a halt sets the line's halted flag. True when halted. The parameters
    // are made only when a handler listens.
    bool fireHaltingEvent(const QString& type, QRContext* context, IRCEventParams params);
    // A Server line from the server's own name, on the connection.
    void postServerLine(const QString& text);
    // The display line made at date (seconds since 1970), posted as postMessage says.
    void postLine(qint64 date, const QString& text, QString from, QRMessage::Type type, QObject* target,
                  bool waitUntilDone, QRMessage::SenderStatus sender);
    bool isIgnoredCrap(const QString& prefix) const;
    void setAwayOnEveryContext(bool away);

    std::atomic<bool> m_invisible{false};
    std::atomic<bool> m_ircOperator{false};
    std::atomic<bool> m_notices{false};
    std::atomic<bool> m_wallops{false};
    std::atomic<quint32> m_awayStart{0};
    // Under m_stateMutex.
    QDateTime m_serverTime;
    QString m_uniqueID;
    QString m_lastIsOnUser;
    QString m_lastInvitedChannel;
    QString m_lastRecvNick;
    QString m_redirect;

    // --- Ignore list and flood protection (IRCConnectionIgnore.cpp, IRCConnectionFlood.cpp) -------
public:
    // The connection's ignore list (any thread; see QRIgnoreManager). Lives as long as the
    // connection.
    QRIgnoreManager* ignoreManager() const { return m_ignoreManager.get(); }
    // Changes one key of the connection's copy of its profile (an invalid value removes it);
    // other keys changed meanwhile on other threads are kept. Any thread.
    void setAttribute(const QString& key, const QVariant& value);

    // Flood counting, on the connection's thread only. Types 0 "MSG", 1 "PUBLIC", 2 "NOTICE",
    // 3 "WALL", 4 "WALLOP", 5 "CTCP" (QRFloodTable::Type); other types are not counted. A
    // record handed out stays valid until the next call that adds or removes records.
    QRFlood* floodWithNick(const QString& nick, int type) const;
    QRFlood* addFloodWithNick(const QString& nick, int type);
    void removeFloodWithNick(const QString& nick, int type);
    // Every record of nick, of every type.
    void removeAllFloodForNick(const QString& nick);
    void removeAllFloods();
    // Counts one message of nick and answers whether to accept it (false: the sender floods;
    // the first drop of a flood shows a warning line in the console and in the channel or query
    // the message was meant for, every drop fires "OnFlood"). A sender within the preferences'
    // rate (floodRate a second after a burst of floodAfter) is never dropped. The message is
    // counted at the time it arrived: for a line being read, when the transport read it
    // (QRCFSocket::lineReceivedMs), however late a busy thread handles it; otherwise now.
    bool checkFloodForNick(const QString& nick, int type, const QString& target, const QString& line);
    // The same for a message that arrived at arrivedMs (milliseconds of the flood clock).
    bool checkFloodForNick(const QString& nick, int type, const QString& target, const QString& line,
                           qint64 arrivedMs);
    // The clock flood windows are measured with (milliseconds of the steady clock the transport
    // stamps received lines with); tests set their own, an empty function restores it.
    void setFloodClock(std::function<qint64()> clock) { m_floods.setClock(std::move(clock)); }

private:
    void tellFloodDetected(const QString& text, const QString& sender, const QString& target);

    QRFloodTable m_floods; // connection thread only
    // Made last: it reads the profile when it is made.
    std::unique_ptr<QRIgnoreManager> m_ignoreManager = std::make_unique<QRIgnoreManager>(this);
};
