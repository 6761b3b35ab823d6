#pragma once
// The DCC side of the program: it answers the DCC offers the IRC engine decodes (SEND, passive
// SEND, RSEND, RECV, GET, CHAT, AUDIO STREAM through its voice chats; QRDCCControllerOffers.cpp), asks the user about them
// one at a time and carries out the answers, refuses within the connection's budget of CTCP
// answers, runs every transfer and every chat on a thread of its own
// (registered in the context registry under "QRDCCSend" or "QRDCCChat" while it runs), describes
// them to scripts, starts the transfers and chats the DCC commands ask for, and at shutdown
// closes every one and joins its thread.
//
// Notifications (main thread, object the transfer or chat): "DCCConnectionDidEstablished" when a
// transfer starts (a chat posts it itself once it listens or contacts its peer), and
// "DCCConnectionDidClose" once its thread has ended and it has left the registry; the controller
// holds the object until that post has been delivered.
//
// Threads. The offer handlers run on the connection's thread, the commands on a script's thread,
// the prompt answers on the main thread; the list of transfers is guarded by one lock. The
// controller itself lives on the main thread.
#include "IRCDCCServices.h"
#include "QRDCCAudioChats.h"
#include "QRScriptDCCServices.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <memory>

class QRDCCChat;
class QRDCCSend;

class QRDCCController : public QObject, public IRCDCCServices, public QRScriptDCCServices {
    Q_OBJECT
public:
    // Main thread.
    QRDCCController();
    ~QRDCCController() override;
    // Registers with the engine and the script layer (and clears that again on destruction).
    void registerShared();
    static QRDCCController* shared();

    // Hands a configured transfer a thread of its own (any thread).
    void runningDCCRequest(std::shared_ptr<QRDCCSend> transfer);
    // Hands a configured chat a thread of its own (any thread).
    void runningDCCChat(std::shared_ptr<QRDCCChat> chat);
    // The transfers and chats running now.
    QList<std::shared_ptr<QRDCCSend>> transfers() const;
    QList<std::shared_ptr<QRDCCChat>> chats() const;
    // The running transfer or chat that is this context (null: none).
    std::shared_ptr<QRDCCSend> transferFor(const QRContext* context) const;
    std::shared_ptr<QRDCCChat> chatFor(const QRContext* context) const;
    // Main thread: closes every transfer and joins its thread.
    void closeAllAndWait();

    // IRCDCCServices (connection thread).
    void eventDCCCHAT(IRCConnection* connection, const QStringList& args, const QString& source, bool useSSL) override;
    void eventDCCSEND(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                      bool useSSL) override;
    void eventDCCRSEND(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                       bool useSSL) override;
    void eventDCCRECV(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                      bool useSSL) override;
    void eventDCCGET(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                     bool useSSL) override;
    void eventDCCAUDIOSTREAM(IRCConnection* connection, const QStringList& args, const QString& source) override;
    QList<std::shared_ptr<IRCDCCTransfer>> openTransfers() const override;
    void offerAnswered(IRCConnection* connection, int returnCode, const QVariantMap& sheet) override;
    bool closeChat(QRContext* context) override;
    bool offerRejected(IRCConnection* connection, const QString& source, const QString& type,
                       const QString& argument) override;

    // QRScriptDCCServices (script threads).
    std::optional<QRDCCContextState> dccContextState(const QRContext* context) const override;
    bool runTransfer(const QRDCCTransferRequest& request, QString* error) override;
    bool runChat(const QRDCCTransferRequest& request, QString* error) override;
    bool runAudioChat(const QRDCCTransferRequest& request, const QRDCCAudioFormatRequest& format, bool window,
                      QString* error) override;
    bool isChat(const QRContext* context) const override;
    bool chatIsConnected(const QRContext* context) const override;
    bool sendChatMessage(QRContext* context, const QString& text) override;
    bool shareFile(const QString& name, const QString& path, quint64 size, const QString& userMask,
                   double timeout) override;

    // The own side of a connection: its nick and its address as dotted text.
    static QString ownAddress(IRCConnection* connection);

private:
    // An offer's question, which waits while another one is open.
    struct WaitingPrompt {
        QPointer<IRCConnection> connection;
        QVariantMap sheet;
    };
    // Asks the user about an offer (any thread). The questions about offers come one at a time,
    // across connections: the next is asked once the one before and what its answer asked in
    // turn (where to store the file, say) are done.
    void askUser(IRCConnection* connection, const QVariantMap& sheet);
    // Main thread: the open question is done; the next one waiting is asked.
    void promptDone();
    void watchPromptConnection(IRCConnection* connection);
    void promptConnectionGone(QObject* connection);
    // Keeps a prepared transfer for a prompt; its number goes into the prompt's dictionary.
    int holdForPrompt(std::shared_ptr<QRDCCSend> transfer);
    // A transfer that receives offered (size bytes) from the nick of source.
    std::shared_ptr<QRDCCSend> prepareReceive(IRCConnection* connection, const QString& source, int port, bool useSSL,
                                              const QString& offered, quint64 size, bool turbo, bool passive,
                                              bool negotiation);
    // Runs an offered receive at once when the preferences accept offers, else holds it and asks
    // the user with sheet (its code, title and message; the answers and the number are added).
    void takeOrAsk(IRCConnection* connection, std::shared_ptr<QRDCCSend> transfer, const QString& offerType,
                   const QString& source, const QString& offered, bool turbo, bool useSSL, const QVariantMap& sheet);

    mutable QMutex m_mutex;
    QList<std::shared_ptr<QRDCCSend>> m_transfers;
    QList<std::shared_ptr<QRDCCChat>> m_chats;
    QMap<int, std::shared_ptr<QRDCCSend>> m_pending;
    QMap<int, std::shared_ptr<QRDCCChat>> m_pendingChats;
    int m_nextPending = 1;
    // The question about an offer that is open, and the ones waiting behind it.
    bool m_promptOpen = false;
    const QObject* m_promptConnection = nullptr;
    QList<WaitingPrompt> m_waitingPrompts;
    bool m_registered = false;
    QRDCCAudioChats m_audioChats; // the voice chats (main thread)
};
