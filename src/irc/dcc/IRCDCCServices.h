#pragma once
// The DCC side as the message parser calls it: the parser decodes a CTCP DCC request (its sub-type, the turbo and TLS
// variants, the quoted file name) and hands the argument list to one offer handler here; a DCC
// ACCEPT or RESUME is offered to each open transfer in turn until one takes it. The layer that
// owns the offers and transfers implements IRCDCCServices and registers it at start-up, like the
// other engine services (IRCEngineServices.h); tests register a recording fake. With nothing
// registered DCC requests are decoded and then dropped.
//
// Everything here is called on the connection's thread of the connection the request came on;
// implementations hand work to their own threads themselves.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class IRCConnection;
class QRContext;

// One open DCC file transfer, as the resume handshake needs it.
class IRCDCCTransfer {
public:
    virtual ~IRCDCCTransfer() = default;
    // A DCC ACCEPT of the peer for file on port: true when this transfer is the one that asked
    // to resume it (it then goes on), false to let the next transfer be asked. token: the token
    // of a passive offer the request names after the position (empty: none).
    virtual bool resumeAcceptedForFile(const QString& file, quint16 port, const QString& token) = 0;
    // A DCC RESUME of the peer: true when this transfer sends file on port (it seeks to position
    // and answers with DCC ACCEPT), false otherwise.
    virtual bool doResumeForFile(const QString& file, quint64 position, quint16 port, const QString& token) = 0;
};

class IRCDCCServices {
public:
    virtual ~IRCDCCServices() = default;

    // The offers. args are the arguments after the sub-type word, the quoted file name already
    // joined into one argument without its quotes; source is the sender's nick!user@host.
    virtual void eventDCCCHAT(IRCConnection* connection, const QStringList& args, const QString& source,
                              bool useSSL) = 0;
    virtual void eventDCCSEND(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                              bool useSSL) = 0;
    virtual void eventDCCRSEND(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                               bool useSSL) = 0;
    virtual void eventDCCRECV(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                              bool useSSL) = 0;
    virtual void eventDCCGET(IRCConnection* connection, const QStringList& args, const QString& source, bool turbo,
                             bool useSSL) = 0;
    virtual void eventDCCAUDIOSTREAM(IRCConnection* connection, const QStringList& args, const QString& source) = 0;

    // The open DCC file transfers of every connection, in the registry's order. Held only for
    // the one request being handled.
    virtual QList<std::shared_ptr<IRCDCCTransfer>> openTransfers() const = 0;

    // The user's answer to a DCC offer prompt (codes 1008-1013; main thread): 1 accepts, any
    // other answer refuses and lets the prepared object go.
    virtual void offerAnswered(IRCConnection* connection, int returnCode, const QVariantMap& sheet) = 0;

    // The peer of source refused an offer of this side ("DCC REJECT <type> <argument>", a CTCP
    // reply; connection thread): ends that transfer or chat with a line saying so. False when no
    // offer of this side matches.
    virtual bool offerRejected(IRCConnection* connection, const QString& source, const QString& type,
                               const QString& argument)
    {
        (void)connection, (void)source, (void)type, (void)argument;
        return false;
    }

    // Closes a DCC chat of the registry (any thread; its thread ends and it leaves the registry
    // afterwards); false when context is no chat this side runs.
    virtual bool closeChat(QRContext* context)
    {
        (void)context;
        return false;
    }
};

namespace IRCEngineServices {
// Null clears the registration. The registered object must outlive every connection.
void setDCCServices(IRCDCCServices* services);
IRCDCCServices* dccServices();
} // namespace IRCEngineServices
