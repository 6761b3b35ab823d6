// The numeric reply table, the server's PING and PONG, and the replies about the session and the
// server: registration, server information, LUSERS counts, the message of the day, the operator
// reply and the server's clock. Connection thread.
#include "IRCParser.h"

#include "IRCConnection.h"
#include "IRCReplyFields.h"
#include "NotificationCenter.h"
#include "ServerTime.h"

using IRCReplyFields::joinedFrom;

namespace {

// Each numeric of a range handled by the same handler.
void fillRange(std::array<IRCParser::Handler, IRCParser::NumericSlots>& slots, int first, int last,
               IRCParser::Handler handler)
{
    // Both ends are included, so 211 to 219 fills nine slots. Nothing checks the bounds here: the
    // caller must keep last below NumericSlots.
    for (int numeric = first; numeric <= last; ++numeric)
        slots[std::size_t(numeric)] = handler;
}

// The counts of a LUSERS line. Servers put them in the text ("There are 3 users and 0 services
// on 1 servers"); some give them as parameters of their own before the text ("1 4 :Current local
// users: 1, Max: 4"), which is read when the reply starts with a number.
QList<int> lusersCounts(const IRCTokens& tokens, int count)
{
    // Token 3 is the first field after the server, the numeric and the own nick. It holds either
    // the whole sentence or the first count.
    const QString& first = tokens.at(3);
    if (!first.isEmpty() && first.at(0).isDigit()) {
        QList<int> numbers;
        // In this form each count sits in a token of its own, so one number is read from each.
        // constFirst() has an element to return even when a token holds no digits, because
        // numbersIn fills up with zeros. "1" and "4" give 1 and 4, and the sentence after them is
        // not read.
        for (int i = 0; i < count; ++i)
            numbers.append(IRCReplyFields::numbersIn(tokens.at(3 + i), 1).constFirst());
        return numbers;
    }
    return IRCReplyFields::numbersIn(first, count);
}

// Turns a count into a string for the arg() overload that takes several strings and fills all its
// places in one pass.
QString number(int value)
{
    return QString::number(value);
}

} // namespace

// The index into the table is the numeric itself, so a reply's handler is found without a search.
// Slots not named here keep what the caller put in them. The highest index written is 396, which
// NumericSlots must exceed.
void IRCParser::fillNumericReplies(std::array<Handler, NumericSlots>& slots)
{
    slots[1] = &IRCParser::processRPLWELCOME;
    slots[2] = &IRCParser::processRPLYOURHOST;
    slots[3] = &IRCParser::processRPLCREATED;
    slots[4] = &IRCParser::processRPLMYINFO;
    slots[15] = slots[17] = slots[18] = &IRCParser::processMAP;
    slots[42] = &IRCParser::processRPLUNIQUEID;
    fillRange(slots, 211, 219, &IRCParser::processRPLSTATS);
    // The range stops at 250 because 251 starts the LUSERS replies, which have handlers of their
    // own. A wider range would be overwritten further down or would take over their slots,
    // depending on the order of the lines.
    fillRange(slots, 240, 250, &IRCParser::processRPLSTATS);
    slots[221] = &IRCParser::processRPLUMODEIS;
    slots[234] = slots[235] = &IRCParser::processRPLSERVLIST;
    slots[251] = &IRCParser::processRPLLUSERCLIENT;
    slots[252] = &IRCParser::processRPLLUSEROP;
    slots[253] = &IRCParser::processRPLLUSERUNKNOWN;
    slots[254] = &IRCParser::processRPLLUSERCHANNELS;
    slots[255] = &IRCParser::processRPLLUSERME;
    fillRange(slots, 256, 259, &IRCParser::processRPLADMIN);
    slots[265] = &IRCParser::processRPLLOCALINFO;
    slots[266] = &IRCParser::processRPLGLOBALINFO;
    slots[267] = &IRCParser::processRPLSHAREDUSERS;
    slots[275] = &IRCParser::processRPLWHOISSSL;
    slots[301] = &IRCParser::processRPLAWAY;
    slots[302] = &IRCParser::processRPLUSERHOST;
    slots[303] = &IRCParser::processRPLISON;
    slots[305] = &IRCParser::processRPLUNAWAY;
    slots[306] = &IRCParser::processRPLNOWAWAY;
    slots[307] = &IRCParser::processRPLWHOISREGNICK;
    slots[311] = &IRCParser::processRPLWHOISUSER;
    slots[312] = &IRCParser::processRPLWHOISSERVER;
    slots[313] = &IRCParser::processRPLWHOISOPERATOR;
    slots[314] = &IRCParser::processRPLWHOWASUSER;
    slots[315] = &IRCParser::processRPLENDOFWHO;
    slots[316] = &IRCParser::processRPLWHOISCHANOP;
    slots[317] = &IRCParser::processRPLWHOISIDLE;
    slots[318] = &IRCParser::processRPLENDOFWHOIS;
    slots[319] = &IRCParser::processRPLWHOISCHANNELS;
    slots[321] = &IRCParser::processRPLLISTSTART;
    slots[322] = &IRCParser::processRPLLIST;
    slots[323] = &IRCParser::processRPLLISTEND;
    slots[324] = &IRCParser::processRPLCHANNELMODESIS;
    slots[329] = &IRCParser::processRPLCREATIONTIME;
    slots[332] = &IRCParser::processRPLTOPIC;
    slots[333] = &IRCParser::processRPLTOPICWHOTIME;
    slots[341] = &IRCParser::processRPLINVITING;
    slots[346] = &IRCParser::processRPLINVITELIST;
    slots[347] = &IRCParser::processRPLENDOFINVITELIST;
    slots[348] = &IRCParser::processRPLEXCEPTLIST;
    slots[349] = &IRCParser::processRPLENDOFEXCEPTLIST;
    slots[351] = &IRCParser::processRPLVERSION;
    slots[352] = &IRCParser::processRPLWHOREPLY;
    slots[353] = &IRCParser::processNAMREPLY;
    slots[366] = &IRCParser::processENDOFNAMES;
    slots[367] = &IRCParser::processRPLBANLIST;
    slots[368] = &IRCParser::processRPLENDOFBANLIST;
    slots[369] = &IRCParser::processRPLENDOFWHOWAS;
    slots[371] = slots[374] = &IRCParser::processRPLINFO;
    // 376 falls between these numerics but ends the message, so it has its own handler and the
    // four are set one by one, not as a range.
    slots[372] = slots[375] = slots[377] = slots[378] = &IRCParser::processMOTD;
    slots[376] = &IRCParser::processRPLENDOFMOTD;
    slots[381] = &IRCParser::processRPLYOUREOPER;
    slots[391] = &IRCParser::processRPLTIME;
    slots[396] = &IRCParser::processRPLHOSTHIDDEN;
}

// Posts with an empty second argument where the other server lines here pass realIRCHostName(). It
// does not look at m_haltedMessage, so a caller whose reply can be halted has to test that first.
void IRCParser::postReplyLine(const QString& text)
{
    m_connection->postMessage(text, QString(), QRMessage::Server, m_connection, false);
}

// --- PING and PONG ------------------------------------------------------------------------------------

bool IRCParser::processPING(const IRCTokens& tokens)
{
    // A PING carries no own nick, so its payload starts at token 2, one earlier than the text of a
    // numeric. Joining keeps a payload of several parameters whole: "a" and "b" become "a b".
    m_connection->eventPING(joinedFrom(tokens, 2), tokens.prefix());
    return true;
}

bool IRCParser::processPONG(const IRCTokens& tokens)
{
    m_connection->eventPONG(joinedFrom(tokens, 2), tokens.prefix());
    return true;
}

// --- Registration and server information -----------------------------------------------------------

bool IRCParser::processRPLWELCOME(const IRCTokens& tokens)
{
    m_connection->eventRPLWELCOME(tokens);
    return true;
}

bool IRCParser::processRPLYOURHOST(const IRCTokens& tokens)
{
    // The text is token 3, so four tokens are needed. A shorter reply is dropped, yet still
    // returns true.
    if (tokens.size() >= 4)
        m_connection->eventRPLYOURHOST(tokens.at(0), tokens.at(3));
    return true;
}

bool IRCParser::processRPLCREATED(const IRCTokens& tokens)
{
    if (tokens.size() >= 4)
        m_connection->eventRPLCREATED(tokens.at(3));
    return true;
}

bool IRCParser::processRPLMYINFO(const IRCTokens& tokens)
{
    // The halt flag holds back the line only; this reply changes no state, so nothing else is left
    // to do when it is set.
    if (!m_haltedMessage)
        m_connection->postMessage(joinedFrom(tokens, 3), m_connection->realIRCHostName(), QRMessage::Server,
                                  m_connection, false);
    return true;
}

bool IRCParser::processMAP(const IRCTokens& tokens)
{
    // With index 2 the last token counts only when there are at least four. A reply that ends at
    // the own nick gives "" and not the nick.
    m_connection->eventMAP(IRCReplyFields::lastAfter(tokens, 2));
    return true;
}

bool IRCParser::processRPLUNIQUEID(const IRCTokens& tokens)
{
    m_connection->eventRPLUNIQUEID(tokens);
    return true;
}

bool IRCParser::processRPLUMODEIS(const IRCTokens& tokens)
{
    m_connection->eventModes(tokens);
    return true;
}

// Replies whose parameters are shown as they came, as server lines.
#define QUOR_SERVER_TEXT_REPLY(handler)                                                              \
    bool IRCParser::handler(const IRCTokens& tokens)                                                 \
    {                                                                                                \
        m_connection->postMessage(joinedFrom(tokens, 3), m_connection->realIRCHostName(),            \
                                  QRMessage::Server, m_connection, false);                           \
        return true;                                                                                 \
    }
// Joining from token 3 leaves out the server, the numeric and the own nick: ":srv 219 me u :End of
// STATS" is shown as "u End of STATS". These handlers do not test m_haltedMessage.
QUOR_SERVER_TEXT_REPLY(processRPLSTATS)
QUOR_SERVER_TEXT_REPLY(processRPLSERVLIST)
QUOR_SERVER_TEXT_REPLY(processRPLADMIN)
QUOR_SERVER_TEXT_REPLY(processRPLSHAREDUSERS)
#undef QUOR_SERVER_TEXT_REPLY

bool IRCParser::processRPLVERSION(const IRCTokens& tokens)
{
    // Both values go into one arg() call, so a "%2" inside the server's version text is shown as
    // it is and not taken for a place to fill.
    postReplyLine(QStringLiteral("%1 %2").arg(tokens.at(3), tokens.at(4)));
    return true;
}

bool IRCParser::processRPLINFO(const IRCTokens& tokens)
{
    postReplyLine(joinedFrom(tokens, 3));
    return true;
}

bool IRCParser::processMOTD(const IRCTokens& tokens)
{
    // Each line of the message arrives as a reply of its own and is passed on at once;
    // processRPLENDOFMOTD then signals the end. A line without text is passed on as "".
    m_connection->eventMOTD(IRCReplyFields::lastAfter(tokens, 2));
    return true;
}

bool IRCParser::processRPLENDOFMOTD(const IRCTokens&)
{
    m_connection->eventRPLENDOFMOTD();
    return true;
}

// --- LUSERS -------------------------------------------------------------------------------------------

// A LUSERS line from the server's name, shown only for a reply that has its text.
#define QUOR_LUSERS_REPLY(handler, line)                                                              \
    bool IRCParser::handler(const IRCTokens& tokens)                                                 \
    {                                                                                                \
        if (tokens.size() >= 4)                                                                      \
            m_connection->postMessage(line, m_connection->realIRCHostName(), QRMessage::Server, m_connection, false); \
        return true;                                                                                 \
    }
// The macro pastes the line expression inside its size test, so token 3 is read only when the
// reply has it. The count is shown as the server sent it, without conversion: "2" gives "2
// operator(s) online".
QUOR_LUSERS_REPLY(processRPLLUSEROP, IRCConnection::tr("%1 operator(s) online").arg(tokens.at(3)))
QUOR_LUSERS_REPLY(processRPLLUSERUNKNOWN, IRCConnection::tr("%1 unknown connection(s)").arg(tokens.at(3)))
QUOR_LUSERS_REPLY(processRPLLUSERCHANNELS, IRCConnection::tr("%1 channels formed").arg(tokens.at(3)))
#undef QUOR_LUSERS_REPLY

bool IRCParser::processRPLLUSERCLIENT(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    // The list has three entries whatever the text holds, so n[0] to n[2] can be read without a
    // test. "There are 3 users and 0 services on 1 servers" gives 3, 0 and 1; counts not found
    // read 0.
    const QList<int> n = lusersCounts(tokens, 3);
    m_connection->postMessage(IRCConnection::tr("There are %1 users and %2 services on %3 servers")
                                  .arg(number(n[0]), number(n[1]), number(n[2])),
                              m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    return true;
}

bool IRCParser::processRPLLUSERME(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    // The numbers are taken by position, not by the words around them: the first is shown as
    // users, the second as services, the third as servers.
    const QList<int> n = lusersCounts(tokens, 3);
    m_connection->postMessage(IRCConnection::tr("I have %1 users, %2 services and %3 servers")
                                  .arg(number(n[0]), number(n[1]), number(n[2])),
                              m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    return true;
}

bool IRCParser::processRPLLOCALINFO(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    // Both forms of the reply end in the same line: "Current local users: 1, Max: 4" and the
    // separate parameters "1" and "4" each give 1 and 4.
    const QList<int> n = lusersCounts(tokens, 2);
    m_connection->postMessage(IRCConnection::tr("Current local users: %1  Max: %2").arg(number(n[0]), number(n[1])),
                              m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    return true;
}

bool IRCParser::processRPLGLOBALINFO(const IRCTokens& tokens)
{
    if (tokens.size() < 4)
        return true;
    // Read as in processRPLLOCALINFO, with the count now first and the maximum second.
    const QList<int> n = lusersCounts(tokens, 2);
    m_connection->postMessage(IRCConnection::tr("Current global users: %1  Max: %2").arg(number(n[0]), number(n[1])),
                              m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    return true;
}

// --- Operator and server time --------------------------------------------------------------------------

bool IRCParser::processRPLYOUREOPER(const IRCTokens&)
{
    // The flag is set before the notification is posted, so that observers on the main thread find
    // the new state when they ask for it.
    m_connection->setIRCOperator(true);
    NotificationCenter::defaultCenter()->postOnMainThread(IRCConnection::YourModeDidChange, m_connection);
    // A halted message loses only the sheet. The operator state and its notification above must go
    // through regardless, or the connection would disagree with the server.
    if (!m_haltedMessage) {
        m_connection->postSheet({{QStringLiteral("Code"), 1003},
                                 {QStringLiteral("Title"), IRCConnection::tr("You are now an IRC Operator")},
                                 {QStringLiteral("Message"), QString()}});
    }
    return true;
}

bool IRCParser::processRPLTIME(const IRCTokens& tokens)
{
    const QString& server = tokens.at(3);
    // Index 3 asks for a token after the server name, so a reply that stops at the name gives ""
    // and the name is not shown twice. The reference stays valid because it points at a token or
    // at a static empty string.
    const QString& text = IRCReplyFields::lastAfter(tokens, 3);
    // Splitting at single spaces keeps empty words, so a doubled space shifts the positions used
    // below.
    const QStringList words = text.split(u' ');
    // "Saturday December 12 2026 -- 13:14 +00:00": the separator word goes, the zone loses its
    // colon, and the rest reads as day name, month, day, year, time and zone.
    if (words.size() > 6) {
        // Word 6 is the zone, the last index that the size test covers. The example becomes
        // "Saturday December 12 2026 13:14 +0000", with word 4, the "--", left out.
        QString zone = words.at(6);
        zone.remove(u':');
        const QString date = QStringList{words.at(0), words.at(1), words.at(2), words.at(3), words.at(5), zone}.join(u' ');
        // A date that does not parse leaves the stored server time as it was, and the reply is
        // still handled below.
        if (const std::optional<QDateTime> time = ServerTime::parse(date))
            m_connection->setServerTime(*time);
    }
    // The flag marks a time request whose answer is not to be shown. It is cleared by the first
    // reply, even one whose date could not be read, so that the next TIME reply is shown to the
    // user.
    if (m_connection->waitForServerTime()) {
        m_connection->setWaitForServerTime(false);
        return true;
    }
    m_connection->postMessage(IRCConnection::tr("TIME Reply from %1: %2").arg(server, text),
                              m_connection->realIRCHostName(), QRMessage::Server, m_connection, false);
    return true;
}
