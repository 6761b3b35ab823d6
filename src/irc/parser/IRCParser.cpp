/*
 * Takes received lines one at a time, splits each into tokens and passes it to the method that
 * handles it: numerics below 400 and from 600 up through a table indexed by number, 400 to 599 to
 * the error handler, and words through a switch. A redirect can take a numeric away before
 * anything else sees it; after that scripts see the line, and only then its handler. A script's
 * halt is kept in a flag for the line; it does not keep the handler from being called, but
 * suppresses the display of a line nobody handled.
 */
#include "IRCParser.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "QuorExtension.h"

#include <QScopeGuard>

#include <climits>

namespace {

// The key of a command word in the switch of commandOf: its length and its first two units, which
// tell the command words apart (two words with one key would be two equal cases, which does not
// build). Three reads, whatever the word's length; a word that only shares a command's key is told
// apart by the comparison that follows.
constexpr quint32 wordKey(const char16_t* word, qsizetype length)
{
    // For ASCII letters the three parts do not overlap: PING gives 0x04050049 and PONG 0x0405004F.
    // Words under two units get 0, which belongs to no command, and the test also keeps word[0]
    // and word[1] from being read where they do not exist. Case counts: "ping" has a different key
    // from "PING".
    return length < 2 ? 0 : (quint32(length) << 24) ^ (quint32(word[0]) << 12) ^ quint32(word[1]);
}

template <qsizetype N>
constexpr quint32 wordKey(const char16_t (&word)[N])
{
    // N counts the terminating NUL of the literal, which a received word does not have: u"PING"
    // has N = 5 and length 4.
    return wordKey(word, N - 1);
}

// What numericOf returns for a number too large for an int. It lies beyond the reply table and the
// range for redirects, so such a line ends up shown as unhandled.
constexpr int SaturatedNumeric = INT_MAX;

// The channel of this connection named by a reply's token; null when there is none.
IRCChannelPtr channelNamed(const IRCConnection* connection, const QString& name)
{
    return name.isEmpty() ? nullptr : connection->channelOrQueryWithName(name);
}

} // namespace

IRCParser::IRCParser(IRCConnection* connection) : m_connection(connection) {}

IRCParser::~IRCParser() = default;

// Reads leading digits only: "005" gives 5 and "433x" gives 433, while "PING" and an empty text
// give 0, which processMessage takes to mean a command word.
int IRCParser::numericOf(QStringView text)
{
    // Wider than the result: value is at most INT_MAX before each step, so multiplying by ten and
    // adding a digit cannot overflow.
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > SaturatedNumeric)
            return SaturatedNumeric;
    }
    return int(value);
}

IRCParser::Command IRCParser::commandOf(QStringView word)
{
    const quint32 key = wordKey(reinterpret_cast<const char16_t*>(word.utf16()), word.size());
    Command command = Command::None;
    QStringView name;
    switch (key) {
// Takes the key, the enumerator and the text to compare from one name, so they cannot drift apart.
// A new command needs a line here, an enumerator and a case in commandHandler.
#define QUOR_COMMAND_CASE(NAME)                                                                      \
    case wordKey(u## #NAME):                                                                        \
        command = Command::NAME;                                                                     \
        name = u## #NAME;                                                                            \
        break;
        QUOR_COMMAND_CASE(PING)
        QUOR_COMMAND_CASE(PONG)
        QUOR_COMMAND_CASE(INVITE)
        QUOR_COMMAND_CASE(PRIVMSG)
        QUOR_COMMAND_CASE(JOIN)
        QUOR_COMMAND_CASE(PART)
        QUOR_COMMAND_CASE(MODE)
        QUOR_COMMAND_CASE(KICK)
        QUOR_COMMAND_CASE(NICK)
        QUOR_COMMAND_CASE(NOTICE)
        QUOR_COMMAND_CASE(TOPIC)
        QUOR_COMMAND_CASE(WALLOPS)
        QUOR_COMMAND_CASE(QUIT)
#undef QUOR_COMMAND_CASE
    default:
        return Command::None;
    }
    // A key match alone never dispatches: another word may share the key.
    return QuorExtension::sameText(word, name) ? command : Command::None;
}

IRCParser::Handler IRCParser::commandHandler(Command command)
{
    // Without a default label, compilers that check switches over enums can warn when a new
    // command is missing here.
    switch (command) {
    case Command::PING:
        return &IRCParser::processPING;
    case Command::PONG:
        return &IRCParser::processPONG;
    case Command::INVITE:
        return &IRCParser::processINVITE;
    case Command::PRIVMSG:
        return &IRCParser::processPRIVMSG;
    case Command::JOIN:
        return &IRCParser::processJOIN;
    case Command::PART:
        return &IRCParser::processPART;
    case Command::MODE:
        return &IRCParser::processMODE;
    case Command::KICK:
        return &IRCParser::processKICK;
    case Command::NICK:
        return &IRCParser::processNICK;
    case Command::NOTICE:
        return &IRCParser::processNOTICE;
    case Command::TOPIC:
        return &IRCParser::processTOPIC;
    case Command::WALLOPS:
        return &IRCParser::processWALLOPS;
    case Command::QUIT:
        return &IRCParser::processQUIT;
    case Command::None:
        break;
    }
    return nullptr;
}

const std::array<IRCParser::Handler, IRCParser::NumericSlots>& IRCParser::serverReplies()
{
    // Built on first use and then shared by all parsers. Empty slots stay null, which
    // processRPLCodes takes as not handled.
    static const std::array<Handler, NumericSlots> table = [] {
        std::array<Handler, NumericSlots> slots{};
        fillNumericReplies(slots);
        // Set after fillNumericReplies, so this entry holds whatever that call put in the slot.
        slots[5] = &IRCParser::rplISupport;
        return slots;
    }();
    return table;
}

void IRCParser::processMessage(const QString& line)
{
    m_haltedMessage = false;
    if (line.isEmpty())
        return;
    // A handler or script may cause another line to be processed before this one is done. The
    // outer call still holds references into m_lineTokens, so an inner call works on a list of its
    // own; only the outermost one reuses the member.
    IRCTokens nested;
    IRCTokens& tokens = m_lineDepth == 0 ? m_lineTokens : nested;
    ++m_lineDepth;
    // Runs on each of the returns below. A depth left too high would make all later lines use the
    // nested list.
    const auto done = qScopeGuard([&] {
        --m_lineDepth;
        // The tokens let go of the line now; their list keeps its room.
        tokens.clear();
    });
    // A prefix alone names no command: there is nothing to handle or show.
    if (!tokens.assign(line) || tokens.size() < 2)
        return;
    const QString& command = tokens.command();
    const int numeric = numericOf(command);
    // Comes before the events, so a redirected reply reaches neither the scripts nor the handlers.
    if (routeRedirectedReply(numeric, tokens))
        return;

    if ((numeric >= 1 && numeric <= 399) || numeric >= 600) {
        // Answers to the engine's own requests are kept from scripts, but their handlers still
        // run.
        if (!isReplyOnSystemRequest(numeric, tokens))
            fireRawEvents(tokens, true);
        if (processRPLCodes(numeric, tokens))
            return;
    } else if (numeric >= 400 && numeric <= 599) {
        if (!isReplyOnSystemRequest(numeric, tokens))
            fireRawEvents(tokens, true);
        if (processERRCodes(tokens))
            return;
    } else {
        fireRawEvents(tokens, false);
        // No handler, or one that returns false, leads to the display below.
        if (Handler handler = commandHandler(commandOf(command)); handler && (this->*handler)(tokens))
            return;
    }
    showUnhandled(line);
}

bool IRCParser::routeRedirectedReply(int numeric, const IRCTokens& tokens)
{
    // Leaves out command words, which have the numeric 0.
    if (numeric < 1 || numeric > 999)
        return false;
    const QString target = m_connection->redirect();
    if (target.isEmpty() || isReplyOnSystemRequest(numeric, tokens))
        return false;
    // The markers' own answers steer the redirect: the error handler takes them.
    static const QStringList markers{QStringLiteral("#WAIT#"), QStringLiteral("#RED#"), QStringLiteral("#ENDRED#"),
                                     QStringLiteral("#SUSPEND#")};
    // If the answer to #ENDRED# were forwarded like other replies, the step that ends the redirect
    // would not run.
    if (numeric == 421 && markers.contains(tokens.at(3)))
        return false;
    // The reply's parameters after the nick it was sent to, as one text.
    const QStringList params = tokens.toStringList().mid(3);
    // A reply without parameters sends nothing but still counts as redirected. With the tokens
    // srv, 311, me, bob, host the text sent is "bob host".
    if (!params.isEmpty())
        m_connection->sendPRIVMSG(target, params.join(u' '));
    return true;
}

void IRCParser::fireRawEvents(const IRCTokens& tokens, bool numericEvent)
{
    IRCScriptEvents* events = IRCEngineServices::scriptEvents();
    if (!events)
        return;
    static const QString onRaw = QStringLiteral("OnRaw");
    QStringList params;
    // The list is made only when a script listens, and the second event below reuses it. The flag
    // is only ever set here, so one event cannot undo the halt of the other, and a halt by the
    // first does not keep the second from firing.
    if (events->checkIfTriggeringEventForType(onRaw)) {
        params = tokens.toStringList();
        IRCEngineServices::noteParametersMade();
        if (events->doEventForType(onRaw, m_connection, params))
            m_haltedMessage = true;
    }
    if (!numericEvent)
        return;
    const QString& numeric = tokens.command();
    if (events->checkIfTriggeringRawEventForType(numeric)) {
        if (params.isEmpty()) {
            params = tokens.toStringList();
            IRCEngineServices::noteParametersMade();
        }
        if (events->doRawEventForType(numeric, m_connection, params))
            m_haltedMessage = true;
    }
}

bool IRCParser::processRPLCodes(int numeric, const IRCTokens& tokens)
{
    // Numerics from 600 up can lie past the end of the table, so the bound is checked before
    // indexing.
    if (numeric < 0 || numeric >= NumericSlots)
        return false;
    const Handler handler = serverReplies()[std::size_t(numeric)];
    return handler && (this->*handler)(tokens);
}

bool IRCParser::processERRCodes(const IRCTokens& tokens)
{
    IRCEngineServices::errorReplies()->catchError(m_connection, tokens);
    // Errors count as handled whatever catchError did with them, since it does its own showing.
    return true;
}

// With a redirect set this can run twice for one line, in routeRedirectedReply and again in
// processMessage. For 442 it therefore asks awaitsReplyWhileOut and leaves takeNotOnChannelReply
// to the error handler.
bool IRCParser::isReplyOnSystemRequest(int numeric, const IRCTokens& tokens) const
{
    switch (numeric) {
    case 315:
    case 352: {
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(3));
        return channel && channel->waitForUsersInfo();
    }
    case 321:
    case 322:
    case 323:
        return m_connection->waitForChannelsList();
    case 324: {
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(3));
        return channel && channel->waitForChannelModes();
    }
    case 353: {
        // In a names reply the channel is one token further on, behind the symbol for the
        // channel's type; the closing 366 has it at 3 again.
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(4));
        return channel && channel->waitForNames();
    }
    case 366: {
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(3));
        return channel && channel->waitForNames();
    }
    case 391:
        return m_connection->waitForServerTime();
    case 442: {
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(3));
        return channel && channel->awaitsReplyWhileOut();
    }
    case 401:
    case 402:
    case 431:
    case 472:
    case 482: {
        const IRCChannelPtr channel = channelNamed(m_connection, tokens.at(3));
        return channel
            && (channel->waitForChannelModes() || channel->waitForBanExceptions() || channel->waitForInviteList());
    }
    default:
        return false;
    }
}

void IRCParser::showUnhandled(const QString& line)
{
    if (!m_haltedMessage)
        m_connection->postMessage(line, QString(), QRMessage::Client, m_connection, true);
}

bool IRCParser::rplISupport(const IRCTokens& tokens)
{
    m_connection->isupport().processRPLISUPPORT(tokens);
    return true;
}
