#pragma once
// Test fake of the DCC side the message parser hands DCC requests to (IRCDCCServices, itself a
// stand-in until the DCC offers and transfers land): it records every offer with its arguments
// and flags, and holds open transfers that record the resume requests offered to them and take
// the ones a test tells them to. Registered for the life of the object.

#include "IRCDCCServices.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>

class FakeDCCTransfer : public IRCDCCTransfer {
public:
    // "accept <file> <port>" and "resume <file> <position> <port>", each with " <token>" when the
    // request carried one, in order.
    QStringList requests() const;
    // Whether this transfer takes the requests offered to it.
    bool takes = false;

    bool resumeAcceptedForFile(const QString& file, quint16 port, const QString& token) override;
    bool doResumeForFile(const QString& file, quint64 position, quint16 port, const QString& token) override;

private:
    mutable QMutex m_mutex;
    QStringList m_requests;
};

class FakeDCCServices : public IRCDCCServices {
public:
    struct Offer {
        QString kind; // "CHAT", "SEND", "RSEND", "RECV", "GET", "AUDIO"
        QStringList args;
        QString source;
        bool turbo = false;
        bool useSSL = false;
    };

    FakeDCCServices();
    ~FakeDCCServices() override;

    void eventDCCCHAT(IRCConnection* connection, const QStringList& args, const QString& source,
                      bool useSSL) override;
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
    // Recorded as an offer of kind "ANSWER" with the answer and the prompt code as arguments.
    void offerAnswered(IRCConnection* connection, int returnCode, const QVariantMap& sheet) override;

    QList<Offer> offers() const;
    void clear();
    // The transfers openTransfers() answers, in order.
    QList<std::shared_ptr<FakeDCCTransfer>> transfers;

private:
    void record(const QString& kind, const QStringList& args, const QString& source, bool turbo, bool useSSL);
    mutable QMutex m_mutex;
    QList<Offer> m_offers;
};
