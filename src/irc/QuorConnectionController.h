#pragma once
// The one registry of every open context (IRC connections, their channels and queries, DCC
// contexts and plain named contexts), the owner of the connection threads, and the place where
// the rest of the program finds a context by name or ID, opens and closes connections, and hands
// system sleep and wake to every connection.
//
// Threads. The registry is read and changed from any thread under its own lock; look-ups hand
// out the pointers as they are at that moment. Connection threads are started and collected on
// the main thread: the main thread never waits on one of them (at shutdown it asks them to close
// and keeps handling events until they are gone).
//
// Channels and queries. The registry holds each registered one (and the selected one) by its
// IRCChannelPtr, so it lives at least until it leaves the registry (or the selection); the
// channel look-ups hand out such holders, which keep the object alive for the caller on any
// thread. The plain context lists name channels by raw pointer, valid only while registered.
//
// Exact-class tests compare the class name of the context, so a query (a kind of channel) is
// never taken for a channel.

#include "QRObject.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>

class IRCChannel;
class IRCConnection;
class IRCQuery;
class IRCConnectionWorker;
class QRContext;
class QThread;
struct Notification;
using IRCChannelPtr = std::shared_ptr<IRCChannel>;

class QuorConnectionController : public QRObject {
    Q_OBJECT
public:
    static const QString ConnectionDidClose; // "ConnectionDidClose"
    static const QString ChannelWillJoin;    // "ChannelWillJoin"
    static const QString ChannelDidRemove;   // "ChannelDidRemove"

    // The shared instance, made on first use; the first instance made becomes the shared one.
    static QuorConnectionController* sharedConnectionController();
    explicit QuorConnectionController(QObject* parent = nullptr);
    ~QuorConnectionController() override;

    // --- Connection threads -------------------------------------------------------------------
    // Starts a connection on a thread of its own (any thread; the start happens on the main
    // thread). Nothing is reported to the caller.
    void connectWithProfile(const QVariantMap& profile);
    // Connects every stored profile whose "AutoConnect" is set.
    void checkAutoConnections();
    // Connection threads still running.
    int numberOfRunningConnections() const;
    // Main thread: asks every connection to close, then handles events until every connection
    // thread has ended or timeoutMs passed. True when all ended.
    bool closeAllConnectionsAndWait(const QString& reason, int timeoutMs);
    // From now on no connection starts (the program is quitting): connectWithProfile does
    // nothing. Main thread.
    void stopTakingConnections() { m_takesConnections = false; }
    bool takesConnections() const { return m_takesConnections; }

    // --- Registration ---------------------------------------------------------------------------
    void addContext(QRContext* context);
    // Any thread: adds the context to the shared registry when there is one (never makes it).
    static void addContextToSharedRegistry(QRContext* context);
    void removeContext(QRContext* context);
    // Any thread: takes the context out of the shared registry when there is one (never makes it).
    static void removeContextFromSharedRegistry(QRContext* context);
    // A plain named context owned by the registry; null for an empty name.
    QRContext* addRawContextWithName(const QString& name);
    QList<QRContext*> contexts() const;
    QList<QRContext*> visibleConnections() const;
    bool contextExists(const QRContext* context) const;
    QList<QRContext*> contextsWithClass(const char* className) const;
    QList<IRCConnection*> ircConnections() const;
    QList<QRContext*> dccChatConnections() const;
    QList<QRContext*> dccSendConnections() const;
    QList<QRContext*> dccConnections() const;

    QRContext* currentConnection() const;
    void setCurrentConnection(QRContext* connection);
    // The channel or query selected in the GUI, held until another is selected (null: none).
    IRCChannelPtr currentChannel() const;
    void setCurrentChannel(IRCChannelPtr channel);

    // --- Look-ups by ID (decimal text; "0" means none) ------------------------------------------
    QRContext* contextWithID(const QString& contextID) const;
    IRCConnection* connectionWithID(const QString& contextID) const;
    IRCChannelPtr channelWithID(const QString& contextID) const;
    std::shared_ptr<IRCQuery> queryWithID(const QString& contextID) const;
    static QString idForConnection(const QRContext* connection);
    static QString idForChannel(const QRContext* channel);
    static QString idForQuery(const QRContext* query);
    QString idForContext(const QRContext* context) const;
    // Both empty: the current connection. Otherwise the first connected connection whose nick
    // and server name (each when given) match, ignoring case.
    QString idForConnection(const QString& serverName, const QString& nickname) const;
    // The channel of that name on the connection of connectionID (empty: the current connection);
    // an empty name gives the current channel (or query). "0" when something is missing.
    QString idForChannel(const QString& name, const QString& connectionID) const;
    // The same for the query of nick; an empty nick gives the current channel only when it is a
    // query.
    QString idForQuery(const QString& nick, const QString& connectionID) const;

    // --- Look-ups by name -------------------------------------------------------------------------
    QRContext* contextWithName(const QString& name) const;
    IRCConnection* connectionWithName(const QString& name) const;
    bool connectionWithNameIsConnected(const QString& name) const;
    bool connectionWithNameIsRegistered(const QString& name) const;
    // Stored profiles (the preferences' "Connections").
    static QVariantMap profileWithID(qlonglong profileID);
    // Case-sensitive, unlike the context look-ups.
    static QVariantMap profileForConnectionWithName(const QString& name);
    IRCConnection* activeConnectionWithProfileID(qlonglong profileID) const;
    // The IRC connections that have a channel of that name open (queries do not count), and
    // whether one of them has it joined.
    QList<IRCConnection*> connectionsForChannel(const QString& name) const;
    bool channelWithNameIsJoined(const QString& name) const;

    // --- Totals over every IRC connection (QuorConnectionControllerChannels.cpp) -----------------
    // The joined channels and queries, connection by connection in opening order.
    QList<IRCChannelPtr> joinedChannels() const;
    int numberOfJoinedChannels() const;
    // Every open channel (no queries), joined or not.
    QList<IRCChannelPtr> channelsInAllConnections() const;
    int numberOfChannelsInAllConnections() const;
    // The connections that are registered with their server.
    int numberOfOnConnections() const;

    // --- Actions --------------------------------------------------------------------------------
    // On the current connection, when it is an IRC connection registered with its server: joins
    // a channel name (no key), or opens the query of any other name locally. False when there is
    // no such connection (or no name); else the result of the join (true for a query).
    bool joinChannelOnCurrentConnection(const QString& name);
    // Closes a channel or query through its connection (a joined channel is parted); other
    // contexts are left alone. Always true.
    bool leaveContext(QRContext* context);
    // An IRC connection is asked to close (with a QUIT reason); other contexts answer true and
    // are left alone.
    bool closeConnection(QRContext* context, const QString& reason);
    void closeAllConnections(const QString& reason);
    // Queue sleep or wake on every IRC connection, ahead of its other work; no waiting.
    void systemWillSleep();
    void systemDidWake();

private:
    struct Running {
        IRCConnection* connection;
        IRCConnectionWorker* worker;
        QThread* thread;
    };
    void startConnection(const QVariantMap& profile);
    void connectionThreadFinished(QThread* thread);
    void channelWillJoin(const Notification& notification);
    void channelDidRemove(const Notification& notification);
    // The kinds of context the preferences keep logs of, one bit each (LogKinds order).
    static unsigned loggedKinds();
    // Main thread ("LogsDidChange"): a kind whose logging the preferences turned on or off has
    // the log of every open context of that kind opened or closed, from its next line on.
    void logsDidChange();
    static bool isClass(const QRContext* context, const char* className);
    template <class Predicate>
    QRContext* firstContext(Predicate predicate) const;
    IRCChannelPtr firstChannel(int id, const char* className) const;
    // The connection of connectionID, or the current one for an empty ID; null when that is no
    // IRC connection.
    IRCConnection* connectionForID(const QString& connectionID) const;

    mutable QMutex m_mutex; // guards the lists, their indexes and the selection
    // In registration order: what contexts() and the outline hand out.
    QList<QRContext*> m_contexts;
    QList<QRContext*> m_visibleConnections;
    // Beside the ordered list, so that registering, the membership test and the look-ups by ID
    // cost the same with thousands of channels: each registered context by address (its ID
    // kept here, so that a context is never read to be taken out), and by ID.
    QHash<const QRContext*, int> m_registered;
    QHash<int, QRContext*> m_contextsByID;
    // The registered channels and queries by ID, held (see the header comment).
    QHash<int, IRCChannelPtr> m_channels;
    QPointer<QRContext> m_currentConnection;
    IRCChannelPtr m_currentChannel;
    QList<Running> m_running; // main thread only
    bool m_takesConnections = true; // main thread only
    unsigned m_loggedKinds = 0;     // main thread only: loggedKinds() when last applied
};
