/*
 * Records what the parser hands to the DCC side. The event methods all end in record(), which
 * appends one Offer under the lock, and a fake transfer logs resume requests as strings under a
 * lock of its own. The connection argument is dropped throughout. The public fields takes and
 * transfers are outside the locks, so a test sets them before calls arrive from another thread.
 */
#include "FakeDCCServices.h"

#include "UnsharedCopy.h"

QStringList FakeDCCTransfer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_requests);
}

// File "a.txt", port 5000 and token "7" give "accept a.txt 5000 7"; an empty token adds no
// trailing space. The request is logged before takes is returned, so refused ones are listed too.
bool FakeDCCTransfer::resumeAcceptedForFile(const QString& file, quint16 port, const QString& token)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(QStringLiteral("accept %1 %2").arg(file).arg(port) + (token.isEmpty() ? QString() : u' ' + token));
    return takes;
}

bool FakeDCCTransfer::doResumeForFile(const QString& file, quint64 position, quint16 port, const QString& token)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(QStringLiteral("resume %1 %2 %3").arg(file).arg(position).arg(port)
                      + (token.isEmpty() ? QString() : u' ' + token));
    return takes;
}

FakeDCCServices::FakeDCCServices()
{
    IRCEngineServices::setDCCServices(this);
}

// Clears the registration whichever object holds it, so two of these should not overlap.
FakeDCCServices::~FakeDCCServices()
{
    IRCEngineServices::setDCCServices(nullptr);
}

void FakeDCCServices::record(const QString& kind, const QStringList& args, const QString& source, bool turbo,
                             bool useSSL)
{
    QMutexLocker lock(&m_mutex);
    m_offers.append({kind, args, source, turbo, useSSL});
}

// A chat request has no turbo flag, so false is recorded for it.
void FakeDCCServices::eventDCCCHAT(IRCConnection*, const QStringList& args, const QString& source, bool useSSL)
{
    record(QStringLiteral("CHAT"), args, source, false, useSSL);
}

void FakeDCCServices::eventDCCSEND(IRCConnection*, const QStringList& args, const QString& source, bool turbo,
                                   bool useSSL)
{
    record(QStringLiteral("SEND"), args, source, turbo, useSSL);
}

void FakeDCCServices::eventDCCRSEND(IRCConnection*, const QStringList& args, const QString& source, bool turbo,
                                    bool useSSL)
{
    record(QStringLiteral("RSEND"), args, source, turbo, useSSL);
}

void FakeDCCServices::eventDCCRECV(IRCConnection*, const QStringList& args, const QString& source, bool turbo,
                                   bool useSSL)
{
    record(QStringLiteral("RECV"), args, source, turbo, useSSL);
}

void FakeDCCServices::eventDCCGET(IRCConnection*, const QStringList& args, const QString& source, bool turbo,
                                  bool useSSL)
{
    record(QStringLiteral("GET"), args, source, turbo, useSSL);
}

void FakeDCCServices::eventDCCAUDIOSTREAM(IRCConnection*, const QStringList& args, const QString& source)
{
    record(QStringLiteral("AUDIO"), args, source, false, false);
}

// A list of pointers to the derived class does not convert to a list of pointers to the base, so
// it is built one by one. The copies share ownership with the test's list.
QList<std::shared_ptr<IRCDCCTransfer>> FakeDCCServices::openTransfers() const
{
    QList<std::shared_ptr<IRCDCCTransfer>> open;
    for (const std::shared_ptr<FakeDCCTransfer>& transfer : transfers)
        open.append(transfer);
    return open;
}

QList<FakeDCCServices::Offer> FakeDCCServices::offers() const
{
    QMutexLocker lock(&m_mutex);
    return unsharedCopy(m_offers);
}

void FakeDCCServices::clear()
{
    QMutexLocker lock(&m_mutex);
    m_offers.clear();
}

// Return code 1 with a "Code" of "X" is recorded with the arguments "1" and "X". A sheet without
// that key gives an empty second argument.
void FakeDCCServices::offerAnswered(IRCConnection*, int returnCode, const QVariantMap& sheet)
{
    record(QStringLiteral("ANSWER"), {QString::number(returnCode), sheet.value(QStringLiteral("Code")).toString()},
           QString(), false, false);
}
