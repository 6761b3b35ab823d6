#pragma once
// The one object through which script plug-ins reach the program: the interpreter (their
// arguments, running script text, list values, printing), the main menu, and read-only views of
// channels and connections with a few actions (a raw line, logs, the away message). Channels,
// queries and connections are named by their context id. A wrong id, or an id of another kind of
// context, answers null, 0, false, 0.0 or -1 as each operation says; nothing raises or prints.
//
// Any thread (the thread running the script or the event). Channel and connection state is read
// through the engine's locked getters and snapshots, never from lists a connection thread is
// changing. Menu calls from any thread are carried to the main thread.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class IRCChannel;
class IRCConnection;
class QRCommand;
class QRContext;
class QRDataContainer;
class QRPluginManager;

// The main menu's "User" submenu, which the app keeps. Main thread only.
class QRPluginMenuServices {
public:
    virtual ~QRPluginMenuServices() = default;
    // Adds the item (a QAction) at the end of the "User" submenu, making the submenu first when
    // missing; a null item only makes sure it exists.
    virtual void addMenuItem(QObject* item) = 0;
    // Removes the item; an emptied "User" submenu leaves the main menu.
    virtual void removeMenuItem(QObject* item) = 0;

    static QRPluginMenuServices* shared();
    static void setShared(QRPluginMenuServices* services);
};

class QRScriptPluginInterface {
public:
    // Channel mode bits of channelModes().
    enum ChannelMode {
        PrivateMode = 2, SecretMode = 4, ModeratedMode = 8, TopicMode = 16, InviteMode = 32,
        NoOutsideMode = 64, KeyMode = 128, LimitMode = 256
    };

    explicit QRScriptPluginInterface(QRPluginManager* manager) : m_manager(manager) {}

    // --- Contexts ---------------------------------------------------------------------------------
    uint context() const;
    uint currentServer() const;
    uint currentChannel() const;
    uint serverWithName(const QString& serverName, const QString& nickname) const;
    QString localAddress() const;
    void addMenuItem(QObject* item);
    void removeMenuItem(QObject* item);
    static QString nickPart(const QString& address);
    static QString userPart(const QString& address);
    static QString hostPart(const QString& address);
    static QString userhostPart(const QString& address);
    bool isQuery(uint id) const;
    bool isChannel(uint id) const;
    bool isIRCConnection(uint id) const;

    // --- Parser -----------------------------------------------------------------------------------
    std::unique_ptr<QRCommand> newCommandWithCode(const QString& code, QRCommand* parent, QRContext* context) const;
    bool parseCallbackCommand(QRCommand& frame, QStringList& params, QString& callback) const;
    bool parseCommand(QRCommand& frame) const;
    bool extractFunctionParameters(QRCommand& frame, QStringList& params) const;
    bool parseCommandFinalPart(QRCommand& frame, QString& buffer) const;
    bool parseSingleToken(QRCommand& frame, QString& buffer) const;
    void addEvent(const QString& name, QObject* target, const QByteArray& method) const;
    void removeEvent(const QString& name, QObject* target, const QByteArray& method) const;
    QVariantMap switches(const QRCommand& frame) const;
    void setArrayReturnValue(QRCommand& frame) const;
    void setDictionaryReturnValue(QRCommand& frame) const;
    void addToArrayOrDictionaryReturnValue(QRCommand& frame, int index, const QString& value, QString& buffer) const;
    // The scan cursor: a read past either end answers 0 and never moves past it.
    ushort scannedChar(const QRCommand& frame) const;
    ushort scanNext(QRCommand& frame) const;
    ushort scanPrevious(QRCommand& frame) const;
    uint scanLocation(const QRCommand& frame) const;
    // Moves by offset unless that is 0 or would leave the text (its end included).
    void setScanLocation(QRCommand& frame, int offset) const;
    void printWarning(QRCommand& frame, const QString& message) const;
    void printError(QRCommand& frame) const;
    void echo(QRContext* context, const QString& message) const;
    std::shared_ptr<QRDataContainer> globalDataContainer() const;
    QRContext* findContextWithID(const QString& id) const;
    bool parseDirectCommand(const QString& code, uint id, const QStringList& params) const;
    bool parseUserCommand(const QString& text, uint id) const;

    // --- Channel ----------------------------------------------------------------------------------
    bool channelCloseLog(uint id) const;
    bool channelOpenLog(uint id) const;
    QString channelLogName(uint id) const;
    QString lastMessageOnChannel(uint id) const;
    // Keys "QRNickName", "QRUserHost", "QRRealName", "QRIRCServer", "QRIRCOperator",
    // "QRChannelOwner", "QRChannelAdmin", "QRChannelOperator", "QRHalfOperator", "QRVoice",
    // "QRUserOp", "QRAway", "QRHopCount", and "QRUserImage" (a QImage) when the user has a picture.
    QVariantMap infoForUser(const QString& nick, uint id) const;
    uint numberOfBans(uint id) const;
    QStringList bansOnChannel(uint id) const;
    uint numberOfUsers(uint id) const;
    QVariantList usersOnChannel(uint id) const;
    uint channelLimit(uint id) const;
    QString channelKey(uint id) const;
    int channelModes(uint id) const;
    double topicDate(uint id) const;
    QString topicBy(uint id) const;
    QString topic(uint id) const;
    QString channelName(uint id) const;
    uint serverForChannel(uint id) const;

    // --- Server -----------------------------------------------------------------------------------
    bool sendRawCommand(const QString& line, uint id) const;
    // typeIndex 0-8 tests one ignore type (1 << index), 9 all of them; any other index answers 0.
    int isIgnoredUser(const QString& nick, int typeIndex, uint id) const;
    int numberOfChannels(uint id) const;
    QStringList channelsOnServer(uint id) const;
    uint queryWithName(const QString& nick, uint id) const;
    uint channelWithName(const QString& name, uint id) const;
    uint channelOrQueryWithName(const QString& name, uint id) const;
    QString userHost(uint id) const;
    QString realname(uint id) const;
    QString nickname(uint id) const;
    int ircPort(uint id) const;
    QString hostName(uint id) const;
    QString displayName(uint id) const;
    QString lastMessage(uint id) const;
    QString lastSentNick(uint id) const;
    QString lastRecvNick(uint id) const;
    QString lastInvitedChannel(uint id) const;
    QString lastIsOnUser(uint id) const;
    bool serverCloseLog(uint id) const;
    bool serverOpenLog(uint id) const;
    QString serverLogName(uint id) const;
    bool setAwayMessage(const QString& message, uint id) const;
    QString awayMessage(uint id) const;
    bool isAway(uint id) const;
    bool isRegistered(uint id) const;
    bool isConnected(uint id) const;

private:
    std::shared_ptr<IRCChannel> channel(uint id) const;
    IRCConnection* connection(uint id) const;
    QRPluginManager* m_manager;
};
