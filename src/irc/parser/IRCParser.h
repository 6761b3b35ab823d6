#pragma once
// Turns each received line of one connection into tokens and hands them to the one handler that
// owns the command: numerics through a table of 1000 slots built once, command words through a
// switch on precomputed hashes. Before the handler runs it shows the raw line to scripts, except
// replies that answer the engine's own background requests. A line nothing handles is shown as
// it came, unless a script halted it. Everything here runs on the connection's thread.

#include "IRCCTCPAnswerBudget.h"
#include "IRCEventParams.h"
#include "IRCTokens.h"
#include "QRObject.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <memory>

class IRCConnection;
class QRContext;
class QRCryptEngine;

class IRCParser : public QRObject {
    Q_OBJECT
public:
    // A handler answers whether it handled the line; a line not handled is shown raw.
    using Handler = bool (IRCParser::*)(const IRCTokens& tokens);
    static constexpr int NumericSlots = 1000;

    // The command words, matched exactly and case-sensitively.
    enum class Command { PING, PONG, INVITE, PRIVMSG, JOIN, PART, MODE, KICK, NICK, NOTICE, TOPIC, WALLOPS, QUIT, None };

    explicit IRCParser(IRCConnection* connection);
    ~IRCParser() override;

    IRCConnection* connection() const { return m_connection; }

    // One decoded line without CR or LF.
    void processMessage(const QString& line);
    bool processRPLCodes(int numeric, const IRCTokens& tokens);
    bool processERRCodes(const IRCTokens& tokens);
    // The reply answers a request the engine sent by itself: scripts do not see it.
    bool isReplyOnSystemRequest(int numeric, const IRCTokens& tokens) const;

    bool haltedMessage() const { return m_haltedMessage; }
    void setHaltedMessage(bool halted) { m_haltedMessage = halted; }

    // The nick and the user@host of a line's source ("nick!user@host"), cut as QuorExtension's
    // nickPart and userhostPart cut them, each sharing the source's block instead of a copy.
    static QString sourceNick(const QString& source);
    static QString sourceUserhost(const QString& source);

    // The leading decimal digits of a token (0 for a word), saturating far above the table.
    static int numericOf(QStringView token);
    static Command commandOf(QStringView word);

private:
    static const std::array<Handler, NumericSlots>& serverReplies();
    static Handler commandHandler(Command command);
    void fireRawEvents(const IRCTokens& tokens, bool numericEvent);
    // While a script's REDIRECT holds, the server's replies go to its target (a nick, a channel or
    // a process) as messages instead of being handled here: true when the line went there.
    bool routeRedirectedReply(int numeric, const IRCTokens& tokens);
    void showUnhandled(const QString& line);

    // Handlers of this layer.
    bool rplISupport(const IRCTokens& tokens);

    // --- Numeric replies (IRCParserNumerics*.cpp) ----------------------------------------------
    // Every filled slot of the numeric table; every handler there reports its line handled.
    static void fillNumericReplies(std::array<Handler, NumericSlots>& slots);
    // The server's PING and PONG: the parameters joined by single spaces, with the prefix.
    bool processPING(const IRCTokens& tokens);
    bool processPONG(const IRCTokens& tokens);
    // Registration, server information, LUSERS (IRCParserNumerics.cpp).
    bool processRPLWELCOME(const IRCTokens& tokens);
    bool processRPLYOURHOST(const IRCTokens& tokens);
    bool processRPLCREATED(const IRCTokens& tokens);
    bool processRPLMYINFO(const IRCTokens& tokens);
    bool processMAP(const IRCTokens& tokens);
    bool processRPLUNIQUEID(const IRCTokens& tokens);
    bool processRPLSTATS(const IRCTokens& tokens);
    bool processRPLUMODEIS(const IRCTokens& tokens);
    bool processRPLSERVLIST(const IRCTokens& tokens);
    bool processRPLLUSERCLIENT(const IRCTokens& tokens);
    bool processRPLLUSEROP(const IRCTokens& tokens);
    bool processRPLLUSERUNKNOWN(const IRCTokens& tokens);
    bool processRPLLUSERCHANNELS(const IRCTokens& tokens);
    bool processRPLLUSERME(const IRCTokens& tokens);
    bool processRPLADMIN(const IRCTokens& tokens);
    bool processRPLLOCALINFO(const IRCTokens& tokens);
    bool processRPLGLOBALINFO(const IRCTokens& tokens);
    bool processRPLSHAREDUSERS(const IRCTokens& tokens);
    bool processRPLVERSION(const IRCTokens& tokens);
    bool processRPLINFO(const IRCTokens& tokens);
    bool processMOTD(const IRCTokens& tokens);
    bool processRPLENDOFMOTD(const IRCTokens& tokens);
    bool processRPLYOUREOPER(const IRCTokens& tokens);
    bool processRPLTIME(const IRCTokens& tokens);
    // Other users: WHOIS, WHOWAS, ISON, USERHOST, away (IRCParserNumericsUsers.cpp).
    bool processRPLWHOISSSL(const IRCTokens& tokens);
    bool processRPLAWAY(const IRCTokens& tokens);
    bool processRPLUSERHOST(const IRCTokens& tokens);
    bool processRPLISON(const IRCTokens& tokens);
    bool processRPLUNAWAY(const IRCTokens& tokens);
    bool processRPLNOWAWAY(const IRCTokens& tokens);
    bool processRPLWHOISREGNICK(const IRCTokens& tokens);
    bool processRPLWHOISUSER(const IRCTokens& tokens);
    bool processRPLWHOISSERVER(const IRCTokens& tokens);
    bool processRPLWHOISOPERATOR(const IRCTokens& tokens);
    bool processRPLWHOWASUSER(const IRCTokens& tokens);
    bool processRPLWHOISCHANOP(const IRCTokens& tokens);
    bool processRPLWHOISIDLE(const IRCTokens& tokens);
    bool processRPLENDOFWHOIS(const IRCTokens& tokens);
    bool processRPLWHOISCHANNELS(const IRCTokens& tokens);
    bool processRPLENDOFWHOWAS(const IRCTokens& tokens);
    bool processRPLINVITING(const IRCTokens& tokens);
    // Channels: WHO, NAMES, LIST, modes, topic, the mask lists (IRCParserNumericsChannels.cpp).
    bool processRPLENDOFWHO(const IRCTokens& tokens);
    bool processRPLWHOREPLY(const IRCTokens& tokens);
    // 396, the host the server now shows others of us: noted, and the line shown as before.
    bool processRPLHOSTHIDDEN(const IRCTokens& tokens);
    bool processNAMREPLY(const IRCTokens& tokens);
    bool processENDOFNAMES(const IRCTokens& tokens);
    bool processRPLLISTSTART(const IRCTokens& tokens);
    bool processRPLLIST(const IRCTokens& tokens);
    bool processRPLLISTEND(const IRCTokens& tokens);
    bool processRPLCHANNELMODESIS(const IRCTokens& tokens);
    bool processRPLCREATIONTIME(const IRCTokens& tokens);
    bool processRPLTOPIC(const IRCTokens& tokens);
    bool processRPLTOPICWHOTIME(const IRCTokens& tokens);
    bool processRPLINVITELIST(const IRCTokens& tokens);
    bool processRPLENDOFINVITELIST(const IRCTokens& tokens);
    bool processRPLEXCEPTLIST(const IRCTokens& tokens);
    bool processRPLENDOFEXCEPTLIST(const IRCTokens& tokens);
    bool processRPLBANLIST(const IRCTokens& tokens);
    bool processRPLENDOFBANLIST(const IRCTokens& tokens);
    // A server line from no sender (a Server line, on the connection).
    void postReplyLine(const QString& text);

    // --- Messages, notices and CTCP (IRCParserMessages*.cpp) -----------------------------------
    // PRIVMSG and NOTICE: routed to a channel, a query or the console through the ignore list,
    // flood protection, decryption and the anti-spam words, offered to scripts and actions, shown.
    bool processPRIVMSG(const IRCTokens& tokens);
    bool processNOTICE(const IRCTokens& tokens);
    // A message that is no CTCP request, to a channel or privately.
    void processMessage(const QString& source, const QString& target, const QString& text);
    void processChannelMessage(const QString& source, const QString& target, const QString& text);
    void processPrivateMessage(const QString& source, const QString& target, QString text);
    void processServerNotice(const QString& source, const QString& text);
    void processPrivateNotice(const QString& source, QString text);
    void processChannelNotice(const QString& source, const QString& target, QString text);
    // The text was a CTCP request (the whole text: it begins with byte 1) and has been dealt
    // with: answered, dropped or ignored. False: it is a plain message.
    bool processCTCPCommands2(const QString& text, const QString& source, const QString& target);
    // Nothing when the text holds no byte 1; else the text with every CTCP reply part taken out
    // (and shown), possibly empty. IRCParserCTCPReply.cpp.
    std::optional<QString> processCTCPReply(const QString& text, const QString& source, const QString& target);
    // One reply part; false when the rest of the text is to be dropped (ignored or halted).
    bool processCTCPReplyPart(QStringView part, const QString& source, const QString& target);
    void processCTCPACTION(QString text, const QString& source, const QString& target);
    // One request of a message (body: the text between its two 0x01 bytes, a view into text): an
    // action, or a request answered after "OnCTCP". An empty one carries nothing.
    void handleCTCPRequest(const QString& text, QStringView body, const QString& source, const QString& target);
    // Whether the context an action from source to target goes to has (or, opened for it, will
    // have) an engine that decrypts.
    bool decryptsFor(const QString& source, const QString& target) const;
    void answerCTCPRequest(const QString& command, const QString& arguments, const QString& source);
    void processCTCPSOUND(const QString& name, const QString& nick);
    // IRCParserCTCPDCC.cpp.
    void processDCCRequest(const QString& arguments, const QString& source);
    // Sends the answer unless the connection's answer budget is spent: true when it went.
    bool sendCTCPAnswer(const QString& nick, const QString& answer);
    void showCTCPLine(const QString& text);
    // The text as the context's crypt engine decrypts it (the text itself without an engine that
    // can decrypt, or when it fails, which is shown). Decrypted text is made safe to show.
    QString decryptText(const QString& text, QRContext* context);
    // The same, nothing when the text stays as it came (no engine that can decrypt, or no output).
    std::optional<QString> decryptedText(const QString& text, QRContext* context);
    // The same with engine, a failure shown in context.
    std::optional<QString> decryptedText(const QString& text, const std::shared_ptr<QRCryptEngine>& engine,
                                         QRContext* context);
    // A private text from nick as the key it has decrypts it: its query's, else (no query open)
    // the one the connection keeps for the nick, a failure shown on the console.
    QString decryptPrivateText(const QString& text, const QString& nick, QRContext* query);
    // With the anti-spam preference of that kind on and a spam word in the text: true (drop),
    // shown on the console unless silent.
    bool isSpam(const QString& source, const QString& text, bool notice);
    bool isIgnoredSource(const QString& source, int types) const;
    bool isOwnNick(QStringView nick) const;
    // Fires a script event; a halt sets the line's halted flag. Answers the flag afterwards. The
    // parameters are made only for an event that has a handler.
    bool fireScriptEvent(const QString& type, QRContext* context, IRCEventParams params);

    IRCCTCPAnswerBudget m_ctcpAnswers;

public:
    // The connection's CTCP answer budget (connection thread; tests set its clock).
    IRCCTCPAnswerBudget& ctcpAnswerBudget() { return m_ctcpAnswers; }
    // Takes one answer from that budget for a line sent to nick because of what it sent (a CTCP
    // answer, a DCC refusal or error reply): true when the line may go now. The first one refused
    // in a flood tells the user. Connection thread.
    bool spendCTCPAnswer(const QString& nick);

private:
    // --- Membership and mode commands (IRCParserMembership.cpp) --------------------------------
    bool processJOIN(const IRCTokens& tokens);
    bool processPART(const IRCTokens& tokens);
    bool processKICK(const IRCTokens& tokens);
    bool processNICK(const IRCTokens& tokens);
    bool processTOPIC(const IRCTokens& tokens);
    bool processINVITE(const IRCTokens& tokens);
    bool processMODE(const IRCTokens& tokens);
    bool processQUIT(const IRCTokens& tokens);
    bool processWALLOPS(const IRCTokens& tokens);
    void processUserJoin(const QString& source, const QString& channelName, QChar status);
    void processOwnJoin(const QString& source, const QString& channelName, QChar status);
    // The user@host of source, when it is our own line, becomes the connection's own.
    void noteOwnUserHost(const QString& source);
    void processUserPart(const QString& source, const QString& channelName, const QString& comment);
    void processOwnPart(const QString& source, const QString& channelName, const QString& comment);

    IRCConnection* m_connection;
    bool m_haltedMessage = false;
    // The tokens of the line being handled: one list whose room serves line after line. A line
    // handled inside the handling of another (a handler that feeds the parser) splits into a
    // list of its own.
    IRCTokens m_lineTokens;
    int m_lineDepth = 0;
};
