#pragma once
// The voice chats of the program: it answers AUDIO offers, starts the chats DCC.AUDIOSTREAM asks
// for, hands each to its window (QRAudioChatWindows, registered by the app) and keeps it until its
// control connection has ended. Only one voice chat runs at a time (QRDCCAudioChat).
//
// Threads: offer() is called on a connection's thread and hands its work to the main thread;
// everything else runs on the main thread.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class IRCConnection;
class QRDCCAudioChat;
struct QRDCCTransferRequest;
struct QRDCCAudioFormatRequest;

// What the app shows of a voice chat: its window, on the main thread.
class QRAudioChatWindows {
public:
    enum class Mode {
        Offered, // asks the user: "Accept" connects, "Refuse" lets the chat go
        Listen,  // listens (and offers) at once
        Connect, // connects at once
    };
    virtual ~QRAudioChatWindows() = default;
    // Opens a window for chat in mode; for Listen and Connect answers what starting said.
    virtual bool openWindow(std::shared_ptr<QRDCCAudioChat> chat, Mode mode) = 0;

    static QRAudioChatWindows* shared();
    static void setShared(QRAudioChatWindows* windows);
};

class QRDCCAudioChats : public QObject {
public:
    QRDCCAudioChats();
    ~QRDCCAudioChats() override;

    // An AUDIO STREAM offer (arguments: "STREAM", address, port) from source.
    void offer(IRCConnection* connection, const QStringList& args, const QString& source);
    // The answer to the offer sheet with number (Accept connects; anything else lets it go).
    bool offerAnswered(int number, bool accepted);
    // DCC.AUDIOSTREAM: listens (and offers) or connects; with window through a window. false
    // with *error when the chat cannot start.
    bool run(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window, QString* error);
    // Ends every chat and waits for their threads (at quit).
    void shutdown();

    // The sheet code of an audio chat offer.
    static constexpr int OfferSheetCode = 1013;

private:
    void offerOnMainThread(IRCConnection* connection, const QString& nick, const QString& source, const QString& address, int port);
    void keep(const std::shared_ptr<QRDCCAudioChat>& chat);
    bool start(const std::shared_ptr<QRDCCAudioChat>& chat, bool listening, bool window);

    std::vector<std::shared_ptr<QRDCCAudioChat>> m_running;
    QMap<int, std::shared_ptr<QRDCCAudioChat>> m_pending;
    int m_nextPending = 1;
};
