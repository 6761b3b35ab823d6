// CTCP DCC requests: the sub-type with its turbo ("T") and TLS ("S") variants, the arguments with
// a quoted file name joined, and the hand-over to the DCC offers and transfers.
#include "IRCParser.h"

#include "IRCConnection.h"
#include "IRCDCCServices.h"
#include "QRAppServices.h"
#include "QRMessage.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"

#include <QStringTokenizer>

namespace {

enum class Offer { Chat, Send, RSend, Recv, Get, AudioStream, Accept, Resume };

struct SubType {
    const char* name;
    Offer offer;
    bool turbo;
    bool ssl;
};

constexpr SubType SubTypes[] = {
    {"CHAT", Offer::Chat, false, false},     {"SCHAT", Offer::Chat, false, true},
    {"SEND", Offer::Send, false, false},     {"SSEND", Offer::Send, false, true},
    {"TSEND", Offer::Send, true, false},     {"TSSEND", Offer::Send, true, true},
    {"STSEND", Offer::Send, true, true},     {"RSEND", Offer::RSend, false, false},
    {"SRSEND", Offer::RSend, false, true},   {"TRSEND", Offer::RSend, true, false},
    {"TSRSEND", Offer::RSend, true, true},   {"STRSEND", Offer::RSend, true, true},
    {"RECV", Offer::Recv, false, false},     {"SRECV", Offer::Recv, false, true},
    {"TRECV", Offer::Recv, true, false},     {"TSRECV", Offer::Recv, true, true},
    {"STRECV", Offer::Recv, true, true},     {"AUDIO", Offer::AudioStream, false, false},
    {"GET", Offer::Get, false, false},       {"SGET", Offer::Get, false, true},
    {"TGET", Offer::Get, true, false},       {"TSGET", Offer::Get, true, true},
    {"STGET", Offer::Get, true, true},       {"ACCEPT", Offer::Accept, false, false},
    {"RESUME", Offer::Resume, false, false},
};

const SubType* subTypeNamed(QStringView name)
{
    for (const SubType& row : SubTypes) {
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

// The arguments after the sub-type. Only the first may be a quoted file name: one word in quotes
// loses every quote at its ends; a word that only opens a quote takes the words after it, up to
// the one that closes it, joined by the spaces that separated them. The other words are taken as
// they are; the empty words that doubled or trailing spaces make are skipped.
QStringList dccArguments(const QList<QStringView>& words)
{
    QStringList arguments;
    qsizetype i = 0;
    while (i < words.size() && words[i].isEmpty())
        ++i;
    if (i < words.size() && words[i].startsWith(u'"')) {
        const QStringView first = words[i++];
        if (first.endsWith(u'"')) {
            qsizetype from = 0;
            qsizetype to = first.size();
            while (from < to && first[from] == u'"')
                ++from;
            while (to > from && first[to - 1] == u'"')
                --to;
            arguments.append(first.mid(from, to - from).toString());
        } else {
            QString name = first.mid(1).toString();
            for (; i < words.size(); ++i) {
                name += u' ';
                if (words[i].endsWith(u'"')) {
                    name += words[i++].chopped(1);
                    break;
                }
                name += words[i];
            }
            arguments.append(name);
        }
    }
    for (; i < words.size(); ++i) {
        if (!words[i].isEmpty())
            arguments.append(words[i].toString());
    }
    return arguments;
}

// A port or position from a resume request, or nothing when it is not a number of that size.
std::optional<quint16> portNumber(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok && value <= 65535 ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

std::optional<quint64> positionNumber(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// A passive offer's token: digits, as irssi and HexChat send it.
bool isToken(const QString& text)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// ACCEPT and RESUME name a file, a port and a position, and the token of a passive offer after
// them: anything else is no such request.
void offerResume(Offer offer, const QStringList& arguments)
{
    IRCDCCServices* services = IRCEngineServices::dccServices();
    if (!services || arguments.size() < 3 || arguments.size() > 4)
        return;
    const std::optional<quint16> port = portNumber(arguments.at(1));
    const std::optional<quint64> position = positionNumber(arguments.at(2));
    const QString token = arguments.size() == 4 ? arguments.at(3) : QString();
    if (!port || !position || (arguments.size() == 4 && !isToken(token)))
        return;
    for (const std::shared_ptr<IRCDCCTransfer>& transfer : services->openTransfers()) {
        const bool taken = offer == Offer::Accept ? transfer->resumeAcceptedForFile(arguments.at(0), *port, token)
                                                  : transfer->doResumeForFile(arguments.at(0), *position, *port, token);
        if (taken)
            return;
    }
}

} // namespace

void IRCParser::processDCCRequest(const QString& text, const QString& source)
{
    const QString nick = QuorExtension::nickPart(source);
    QList<QStringView> words;
    for (QStringView word : qTokenize(text, u' '))
        words.append(word);
    // The sub-type is the first word; a second space in a row is no sub-type of its own.
    qsizetype first = 0;
    while (first < words.size() && words[first].isEmpty())
        ++first;
    const QString subType = first < words.size() ? words[first].toString() : QString();
    if (QuorPreferences::sharedPreferences()->ignoreDCCRequests()) {
        showCTCPLine(tr("DCC %1 request from %2 ignored!").arg(subType, nick));
        return;
    }
    const SubType* row = subTypeNamed(subType);
    if (!row) {
        showCTCPLine(tr("Unknown DCC type '%1'").arg(subType));
        return;
    }
    const QStringList arguments = dccArguments(words.mid(first + 1));
    if (row->offer == Offer::Accept || row->offer == Offer::Resume) {
        offerResume(row->offer, arguments);
        return;
    }
    IRCDCCServices* services = IRCEngineServices::dccServices();
    if (!services)
        return;
    // A chat offer and a voice chat offer sound alike.
    if (row->offer == Offer::Chat || row->offer == Offer::AudioStream)
        if (QRAppServices* app = quor())
            app->playSoundForType(QStringLiteral("DCCChat"));
    switch (row->offer) {
    case Offer::Chat: services->eventDCCCHAT(m_connection, arguments, source, row->ssl); break;
    case Offer::Send: services->eventDCCSEND(m_connection, arguments, source, row->turbo, row->ssl); break;
    case Offer::RSend: services->eventDCCRSEND(m_connection, arguments, source, row->turbo, row->ssl); break;
    case Offer::Recv: services->eventDCCRECV(m_connection, arguments, source, row->turbo, row->ssl); break;
    case Offer::Get: services->eventDCCGET(m_connection, arguments, source, row->turbo, row->ssl); break;
    case Offer::AudioStream: services->eventDCCAUDIOSTREAM(m_connection, arguments, source); break;
    case Offer::Accept:
    case Offer::Resume: break;
    }
}
