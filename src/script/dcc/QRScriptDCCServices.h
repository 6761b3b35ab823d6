#pragma once
// What the script functions read of the open DCC contexts ($dcc.list, $target of a chat). The DCC
// layer owns the chats and transfers (registered with the connection registry under the classes
// "QRDCCChat" and "QRDCCSend"), implements this and registers it once at start-up (setShared);
// tests register a fake. With nothing registered an open DCC context cannot be described and the
// functions say so.
//
// Called on the thread of the script that reads it; an implementation answers from a snapshot
// taken under the DCC object's own guard.
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <optional>

class IRCConnection;
class QRContext;

// A transfer a DCC command asks for, with the values of its switches.
struct QRDCCTransferRequest {
    IRCConnection* connection = nullptr; // null: no offer line (-C or -N)
    QString nickname;
    QString ipAddress;
    QString remoteNickname;
    QString remoteIPAddress;
    QString fakeAddress;
    int fakePort = -1;
    QString bindingAddress;
    int port = 0;
    QString file; // the file to send, or the path to receive into
    quint64 fileSize = 0;
    int bufferSize = 0; // 0: the preference
    bool useSSL = false;
    bool turbo = false;
    bool negotiation = true;
    bool passive = true;
    bool usesForSend = true;
};

// The audio format of DCC.AUDIOSTREAM -G: rate, size, channels and codec number.
struct QRDCCAudioFormatRequest {
    bool given = false;
    int sampleRate = 0;
    int sampleSize = 0;
    int channelCount = 0;
    int codecID = 0;
};

// One DCC context as scripts see it. Sizes and counts are 64-bit: files past 4 GiB are common.
struct QRDCCContextState {
    bool isChat = false;
    QString remoteNickname;
    QString remoteIPAddress;
    // Transfers only.
    QString fileName;
    quint64 fileSize = 0;
    bool usesForSend = false;
    bool turboDCC = false;
    bool resume = false;
    double averageSpeed = 0.0; // bytes per second
    quint64 bytesRead = 0;
    quint64 bytesWrite = 0;
    // Both.
    // The IRC connection it came by (its commands offer and ask through it); null once it is gone.
    QPointer<IRCConnection> ircConnection;
    bool isConnected = false;
    bool usingSSL = false;
};

class QRScriptDCCServices {
public:
    virtual ~QRScriptDCCServices() = default;
    // The state of a registered DCC context; nullopt for anything else.
    virtual std::optional<QRDCCContextState> dccContextState(const QRContext* context) const = 0;
    // Starts the transfer (a receive first decides its target file); false with *error when it
    // cannot run (a refused target says nothing).
    virtual bool runTransfer(const QRDCCTransferRequest& request, QString* error) = 0;
    // Starts a chat with the request's peer (no file, size, block or turbo); false with *error
    // when it cannot run.
    virtual bool runChat(const QRDCCTransferRequest& request, QString* error)
    {
        if (error)
            *error = QStringLiteral("DCC chats are not available");
        (void)request;
        return false;
    }
    // Starts a voice chat with the request's peer in format, with its window when window is set;
    // false with *error when it cannot run.
    virtual bool runAudioChat(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window,
                              QString* error)
    {
        if (error)
            *error = QStringLiteral("DCC audio chats are not available");
        (void)request;
        (void)format;
        (void)window;
        return false;
    }
    // Whether context is a running DCC chat, whether its link is up, and sending a line of text
    // in it (handed to the chat's thread; false when not connected).
    virtual bool isChat(const QRContext* context) const
    {
        (void)context;
        return false;
    }
    virtual bool chatIsConnected(const QRContext* context) const
    {
        (void)context;
        return false;
    }
    virtual bool sendChatMessage(QRContext* context, const QString& text)
    {
        (void)context;
        (void)text;
        return false;
    }
    // Shares the file under name for userMask for timeout seconds (0: for good); false when the
    // file cannot be shared (not a regular file, empty).
    virtual bool shareFile(const QString& name, const QString& path, quint64 size, const QString& userMask,
                           double timeout) = 0;

    static QRScriptDCCServices* shared() { return s_shared.load(std::memory_order_acquire); }
    // Null clears the registration. The registered object must outlive every script.
    static void setShared(QRScriptDCCServices* services) { s_shared.store(services, std::memory_order_release); }

private:
    static inline std::atomic<QRScriptDCCServices*> s_shared{nullptr};
};
