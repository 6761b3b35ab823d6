#pragma once
// Turns each received line of one connection into tokens and hands them to the one handler that
// owns the command: numerics through a table of 1000 slots built once, command words through a
// switch on precomputed hashes. Before the handler runs it shows the raw line to scripts, except
// replies that answer the engine's own background requests. A line nothing handles is shown as
// it came, unless a script halted it. Everything here runs on the connection's thread.

#include "IRCTokens.h"
#include "QRObject.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

class IRCConnection;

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

    // The leading decimal digits of a token (0 for a word), saturating far above the table.
    static int numericOf(QStringView token);
    static Command commandOf(QStringView word);

private:
    static const std::array<Handler, NumericSlots>& serverReplies();
    static Handler commandHandler(Command command);
    void fireRawEvents(const IRCTokens& tokens, bool numericEvent);
    void showUnhandled(const QString& line);

    // Handlers of this layer.
    bool rplWelcome(const IRCTokens& tokens);
    bool rplISupport(const IRCTokens& tokens);
    bool processPING(const IRCTokens& tokens);
    bool processPONG(const IRCTokens& tokens);

    // --- Numeric replies (IRCParserNumerics*.cpp) ----------------------------------------------

    // --- Messages, notices and CTCP (IRCParserMessages*.cpp) -----------------------------------

    // --- Membership and mode commands (IRCParserMembership.cpp) --------------------------------

    IRCConnection* m_connection;
    bool m_haltedMessage = false;
};
