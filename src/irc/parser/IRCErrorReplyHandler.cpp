/*
 * Decides what becomes of an error reply from the server, and later what the user's answer to the
 * resulting prompt sets off. catchError passes a reply through a fixed sequence: replies to
 * requests made by the engine or a script are consumed, a nick refused during registration is
 * retried, and what remains becomes a prompt built from a table of texts, or a raw line when no
 * text fits. The dictionary that postPrompt hands to the connection comes back to sheetDidEnd,
 * which has nothing else to go by: the code and the keys in it must carry all that the answer
 * needs.
 */
#include "IRCErrorReplyHandler.h"

#include "IRCDCCServices.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCTokens.h"
#include "IRCParser.h"
#include "QuorPreferences.h"

#include <QCoreApplication>

namespace {

// Looks the text up at run time in the same context that the QT_TRANSLATE_NOOP marks use. With
// another context string the marked texts would not be found and would appear untranslated.
QString tr(const char* text) { return QCoreApplication::translate("IRCErrorReplyHandler", text); }

// Written by postPrompt and nickInputPrompt and read back by sheetDidEnd. The value is text for an
// error numeric and an int for the engine's own codes, so readers go through toInt, which takes
// both.
const QString CodeKey = QStringLiteral("Code");
// More than a button title: sheetDidEnd takes the presence of this key as the sign that the prompt
// asked a question.
const QString DefAnswerKey = QStringLiteral("DefAnswer");

// The message of an error numeric. Its placeholders are filled with the tokens at args (-1: the
// reply's own trailing text); asks marks the prompts with "Yes" and "No".
struct ErrorText {
    int numeric;
    const char* text;
    // The first used entry fills %1 and the second %2, so their order follows the placeholders in
    // text and not the order of the tokens in the reply.
    int args[2];
    // Passed on to postPrompt, which adds the two answer buttons only when this is set.
    bool asks;
};

// Both markers are negative, so they cannot be mistaken for a token index.
constexpr int Trailing = -1;
constexpr int None = -2;

// clang-format off
const ErrorText ErrorTexts[] = {
    {401, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Nick or channel %1, does not exist!"), {3, None}, false},
    {402, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Server %1 does not exist!"), {3, None}, false},
    {403, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Channel name %1 is not valid or doesn't exist!"), {3, None}, false},
    {404, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Impossible to send the message on channel %1 because you have not the required privileges (+o/+v) for the external messages!"), {3, None}, false},
    {405, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You can't join the channel %1 because you are in the maximum number of channels!"), {3, None}, false},
    {406, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "No information about the user %1!"), {3, None}, false},
    {407, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The messaage to %1 was not delivered because I found duplicate recipients (%2)!"), {3, Trailing}, false},
    {408, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The server does not recognize the %1 service!"), {3, None}, false},
    {409, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "I can't send the command because no origin was specified!"), {None, None}, false},
    {411, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "I can't perform the %1 operation because no recipient was specified!"), {Trailing, None}, false},
    {412, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Message without text!"), {None, None}, false},
    {413, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Invalid use of the mask $<server> or #<host> for the PRIVMSG command!"), {None, None}, false},
    {414, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Invalid use of the mask $<server> or #<host> for the PRIVMSG command!"), {None, None}, false},
    {415, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Invalid use of the mask $<server> or #<host> for the PRIVMSG command!"), {None, None}, false},
    {421, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "%1: invalid command!"), {3, None}, false},
    {422, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "I can't retreive the \"Message of the day\"!"), {None, None}, false},
    {423, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "No information about the administrator!"), {None, None}, false},
    {431, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Command does not contain a valid nickname!"), {None, None}, false},
    {432, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Nickname %1 is not valid!\nDo you want to re-enter the nick manually?"), {3, None}, true},
    {433, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Nickname %1 is currently in use!\nDo you want to use another nick?"), {3, None}, true},
    {436, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Nick collision!\nDo you want to use a new nick?"), {None, None}, true},
    {437, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Unavailable resource!"), {None, None}, false},
    {441, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The user \"%1\" is not in the channel %2!"), {3, 4}, false},
    {442, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "I can't perform the command on channel %1 because you are not in that channel!"), {3, None}, false},
    {443, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "User %1 is already present on channel %2!"), {3, 4}, false},
    {444, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "User %1 is not logged on!"), {3, None}, false},
    {445, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The SUMMON command is not available!"), {None, None}, false},
    {446, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The USERS command is not available!"), {None, None}, false},
    {451, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You are not registered on thid server!\nDo you want to register now?"), {None, None}, true},
    {461, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The %1 command needs more parameters!"), {3, None}, false},
    {462, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You are already registered on this server!"), {None, None}, false},
    {463, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You can't registering on server because your address is not accepted!"), {None, None}, false},
    {464, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Invalid or incorrect password!"), {None, None}, false},
    {465, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Connection or registration on server has been explicitly denied!"), {None, None}, false},
    {467, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The %1 channel already has a key!"), {3, None}, false},
    {471, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You can't join the %1 because it is full!"), {3, None}, false},
    {472, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Unknown channel mode: %1!"), {3, None}, false},
    {473, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "%1 is an invite only channel; you can't join it!"), {3, None}, false},
    {474, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You cannot join the channel %1 because you are banned!"), {3, None}, false},
    {475, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Bad channel key for %1!"), {3, None}, false},
    {476, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Bad channel mask for %1!"), {3, None}, false},
    {477, "%1", {4, None}, false},
    {478, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "Ban list for the %1 channel is full!"), {3, None}, false},
    {481, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You do not have not the required priviliges for that command!"), {None, None}, false},
    {482, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You are not an operator on the %1 channel.\nThe command cannot be executed!"), {3, None}, false},
    {483, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You cannot kill a server!"), {None, None}, false},
    {491, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "No IRC operator are available on your host!"), {None, None}, false},
    {501, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "User mode has not been recognized!"), {None, None}, false},
    {502, QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "You can change only your user modes!"), {None, None}, false},
};
// clang-format on

const ErrorText* errorText(int numeric)
{
    // A linear search is enough for a table this short, and it leaves the rows free to stand in
    // any order. The pointer refers to the constant table, so it stays valid after the call.
    for (const ErrorText& row : ErrorTexts) {
        if (row.numeric == numeric)
            return &row;
    }
    // A numeric without a row, such as 400, is no error here: catchError then shows the reply as a
    // raw line.
    return nullptr;
}

// The row's message with its placeholders filled; nullopt when the reply is too short for them
// (it is then shown as it came).
std::optional<QString> fillText(const ErrorText& row, const IRCTokens& tokens)
{
    // Trailing text is only the reply's own when the server gave more than the first parameter.
    const QString message = row.numeric == 477 ? QStringLiteral("%1") : tr(row.text);
    QStringList values;
    for (int arg : row.args) {
        if (arg == None)
            continue;
        // Token 0 is the sender, 1 the numeric, 2 the nick addressed and 3 the first parameter.
        // For 407 with the tokens srv, 407, me, bob, text the size is 5, so Trailing becomes index
        // 4 and the values are bob and text.
        const qsizetype index = arg == Trailing ? tokens.size() - 1 : arg;
        // The lower bound matters for Trailing: a 411 with only srv, 411, me has size 3 and gives
        // index 2, which is the user's own nick and not a text from the server.
        if (index < 3 || index >= tokens.size())
            return std::nullopt;
        values.append(tokens.at(index));
    }
    // Filled in one pass, so a "%2" in the server's text stays as it is.
    switch (values.size()) {
    case 0:
        return message;
    case 1:
        return message.arg(values[0]);
    // args has two entries, so this is the case of exactly two values.
    default:
        return message.arg(values[0], values[1]);
    }
}

// The markers a script sends behind its commands: the server answers them with 421, which tells
// that it has handled everything sent before.
bool handleScriptMarker(IRCConnection* connection, const QString& word)
{
    static const QString Wait = QStringLiteral("#WAIT#");
    static const QString Redirect = QStringLiteral("#RED#");
    static const QString EndRedirect = QStringLiteral("#ENDRED#");
    static const QString Suspend = QStringLiteral("#SUSPEND#");
    // The match is exact, including case. Any other word returns false, so an ordinary unknown
    // command goes on to be reported to the user.
    if (word != Wait && word != Redirect && word != EndRedirect && word != Suspend)
        return false;
    IRCWaitControllers* waits = IRCEngineServices::waitControllers();
    // Cleared before the next redirect is started below, and also when there are no wait
    // controllers. While a redirect is set, IRCParser sends the numerics it would otherwise handle
    // to that target.
    if (word == EndRedirect)
        connection->setRedirect(QString());
    // The marker counts as handled even with nobody to tell, so the user does not see an invalid
    // command error for a word a script sent.
    if (!waits)
        return true;
    if (word == Wait)
        waits->checkPendingWait(connection);
    else if (word == Redirect)
        waits->checkPendingRedirect(connection);
    else if (word == EndRedirect)
        waits->processNextRedirect(connection);
    else
        waits->resume(connection);
    // Reached for each of the four markers, the last branch being #SUSPEND#.
    return true;
}

// Used on the server's numeric in catchError and on the returned prompt code in sheetDidEnd. A
// numeric added here changes both: it is retried during registration, and its prompt can open the
// nick input.
bool isNickRefusal(int numeric) { return numeric == 432 || numeric == 433 || numeric == 436 || numeric == 437; }

} // namespace

// The order of the steps matters. The answer to a part is recorded first because several later
// steps return early, and the engine's own requests are settled before the check for a halted
// message, so a script that halts a reply cannot leave them open. A halt does stop all that
// follows, the retry of a refused nick included.
void IRCErrorReplyHandler::catchError(IRCConnection* connection, const IRCTokens& tokens)
{
    // The whole word must be a number, unlike in IRCParser::numericOf, which stops at the first
    // other character. A command "433x" reaches this method as an error but gives 0 here, matches
    // no case and ends as a raw line.
    const int numeric = tokens.command().toInt();
    // A part refused (not on that channel, no such channel) is answered all the same.
    if (numeric == 442 || numeric == 403)
        connection->partAnswered(tokens.at(3));
    if (isOwnRequestReply(connection, numeric, tokens))
        return;
    const IRCParser* lineParser = connection->parser();
    if (lineParser && lineParser->haltedMessage())
        return;

    const bool registered = connection->isRegistered();
    // Only before registration is complete. Afterwards the user still has a working nick, so a
    // refusal falls through to the table, where 432, 433 and 436 ask and 437 only informs.
    if (isNickRefusal(numeric) && !registered) {
        retryRegistrationNick(connection, numeric, tokens);
        return;
    }
    // There is no return here: after the status change the reply is still shown through its table
    // row.
    if (numeric == 461 && tokens.at(3).compare(QLatin1String("USER"), Qt::CaseInsensitive) == 0)
        connection->setStatus(QRContext::stsC);
    // The server says the registration is already done while the connection does not count itself
    // as registered. The status is brought into line and the nick sent again. Once registered, the
    // same numeric is just an informing prompt.
    if (numeric == 462 && !registered) {
        connection->setStatus(QRContext::stsR);
        connection->sendNICK(connection->nickname());
        showRawLine(connection, tokens);
        return;
    }
    const ErrorText* row = errorText(numeric);
    // Empty in two cases, no row for the numeric or too few tokens for its placeholders, and both
    // end in the raw line below.
    const std::optional<QString> message = row ? fillText(*row, tokens) : std::nullopt;
    if (!message) {
        showRawLine(connection, tokens);
        return;
    }
    // The numeric goes on as the text the server sent, which is the form of "Code" that the
    // receivers of the prompt expect.
    postPrompt(connection, tokens.command(), *message, row->asks);
}

// A true result ends the handling in catchError, so nothing is shown. Apart from the script
// markers, the reply counts as the engine's own only if the channel it names is still waiting for
// an answer; the same numeric for a command the user typed gives false and is reported.
bool IRCErrorReplyHandler::isOwnRequestReply(IRCConnection* connection, int numeric, const IRCTokens& tokens)
{
    if (numeric == 421)
        return handleScriptMarker(connection, tokens.at(3));
    if (numeric != 401 && numeric != 442 && numeric != 472 && numeric != 482)
        return false;
    const QString& name = tokens.at(3);
    // A name that matches no channel or query of this connection leaves nothing that could be
    // waiting, so the reply is treated as meant for the user.
    const IRCChannelPtr channel = name.isEmpty() ? nullptr : connection->channelOrQueryWithName(name);
    if (!channel)
        return false;
    // A kick (or a part the server made) came while the join's requests were on their way: the
    // server refuses them, one 442 each. What the user sends there afterwards is still answered.
    if (numeric == 442)
        return channel->takeNotOnChannelReply();
    if (numeric == 401)
        return channel->waitForUsersInfo();
    // Only 472 and 482 get this far. Either can refuse any of the three list or mode requests, so
    // one that is still open is enough.
    return channel->waitForChannelModes() || channel->waitForBanExceptions() || channel->waitForInviteList();
}

void IRCErrorReplyHandler::retryRegistrationNick(IRCConnection* connection, int numeric, const IRCTokens& tokens)
{
    // The connection's own setting comes first; the general preference is used only when that is
    // empty.
    QString alternate = connection->attribute(QStringLiteral("AlternateNickName")).toString();
    if (alternate.isEmpty())
        alternate = QuorPreferences::sharedPreferences()->defaultAlternateNickname();
    const QString current = connection->nickname();
    // Comparing with the current nick is how an alternate that has already failed is recognised.
    // With the nick Bob and the alternate Bob_, the first 433 stores and sends Bob_; at the second
    // 433 both names are equal and the user is asked instead.
    if (!alternate.isEmpty() && alternate.compare(current, Qt::CaseInsensitive) != 0) {
        const char* text = numeric == 432
            ? QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The nick \"%1\" is not valid. I'll try to use the alternate nick \"%2\"")
            : QT_TRANSLATE_NOOP("IRCErrorReplyHandler", "The nick \"%1\" is already in use. I'll try to use the alternate nick \"%2\"");
        connection->postMessage(tr(text).arg(current, alternate), QString(), QRMessage::Client, connection, false);
        // Needed for the comparison above: without it each further refusal would send the same
        // alternate again.
        connection->setNickname(alternate);
        connection->sendNICK(alternate);
        showRawLine(connection, tokens);
        return;
    }
    // The alternate was refused too: only the user can say which nick to take now.
    showRawLine(connection, tokens);
    // The row for 437 neither names the nick nor asks anything, so the text of 433 stands in for
    // it. The result is 432, 433 or 436, and each has a row, so errorText does not return null
    // here.
    const int askAs = numeric == 437 ? 433 : numeric;
    const std::optional<QString> message = fillText(*errorText(askAs), tokens);
    // The prompt keeps the original code, so a 437 posted here carries answer buttons and opens
    // the nick input on "Yes". The text of 436 is the fallback because it has no placeholders and
    // fits a reply too short to name the nick.
    postPrompt(connection, tokens.command(), message.value_or(tr(errorText(436)->text)), true);
}

void IRCErrorReplyHandler::showRawLine(IRCConnection* connection, const IRCTokens& tokens)
{
    // The first token is left out of the text because it is handed over separately as the sender.
    const QStringList all = tokens.toStringList();
    connection->postMessage(all.mid(1).join(u' '), tokens.prefix(), QRMessage::Server, connection, false);
}

void IRCErrorReplyHandler::postPrompt(IRCConnection* connection, const QString& code, const QString& message,
                                      bool asks)
{
    QVariantMap sheet{{CodeKey, code},
                      {QStringLiteral("Title"), tr("Operation not executed, error %1.").arg(code.toInt())},
                      {QStringLiteral("Message"), message}};
    // Without these keys the prompt only informs, and for a nick refusal sheetDidEnd does nothing
    // when it comes back.
    if (asks) {
        sheet.insert(DefAnswerKey, tr("Yes"));
        sheet.insert(QStringLiteral("AltAnswer"), tr("No"));
    }
    connection->postSheet(sheet);
}

QVariantMap IRCErrorReplyHandler::nickInputPrompt()
{
    // The code is stored as a number here. There is no "DefAnswer", and sheetDidEnd does not look
    // for one with this code; it reads the entered nick from "InputString".
    return {{CodeKey, NickInputPrompt},
            {QStringLiteral("Title"), tr("Enter your nick")},
            {QStringLiteral("Message"), QString()},
            {QStringLiteral("Controller"), QStringLiteral("QuorInputFieldSheet")}};
}

// Runs when the user has answered, which may be long after the error, so the state of the
// connection is asked anew and not taken from the dictionary. The nick dialogue passes through
// here twice: "Yes" to a refusal posts the input sheet, and the answer to that sheet sends the
// nick.
void IRCErrorReplyHandler::sheetDidEnd(IRCConnection* connection, int returnCode, const QVariantMap& contextInfo)
{
    // The DCC offers: every answer goes to the DCC side, which starts or lets go what it prepared.
    if (const int offer = contextInfo.value(CodeKey).toInt(); offer >= 1008 && offer <= 1013) {
        // This comes before the test for the default answer, since a declined offer must reach the
        // DCC side too. The code is used up even when there is no service or no connection.
        if (IRCDCCServices* dcc = IRCEngineServices::dccServices(); dcc && connection)
            dcc->offerAnswered(connection, returnCode, contextInfo);
        return;
    }
    if (!connection || returnCode != DefaultAnswer)
        return;
    const int code = contextInfo.value(CodeKey).toInt();
    // Error numerics lie between 400 and 599 and the engine's own codes start at 1001, so the two
    // groups cannot be confused.
    if (isNickRefusal(code)) {
        // Only the prompts that asked open the input; an informing 437 has no "Yes".
        if (contextInfo.contains(DefAnswerKey))
            connection->postSheet(nickInputPrompt());
        return;
    }
    if (code == NickInputPrompt) {
        // A nick is one word: what follows a blank would not be part of it.
        const QString nick = contextInfo.value(QStringLiteral("InputString"))
                                 .toString()
                                 .split(u' ', Qt::SkipEmptyParts)
                                 .value(0)
                                 .trimmed();
        // An empty or blank entry ends the dialogue without sending anything or asking again.
        // Otherwise "  new nick " gives "new".
        if (nick.isEmpty())
            return;
        // While registering, no server echo tells the connection its nick: it takes it now, so
        // a further refusal knows which nick failed.
        if (!connection->isRegistered())
            connection->setNickname(nick);
        connection->sendNICK(nick);
        return;
    }
    if (code == InvitationPrompt) {
        const QString channel = contextInfo.value(QStringLiteral("Channel")).toString();
        if (!channel.isEmpty())
            connection->sendJOIN(channel);
    }
}
