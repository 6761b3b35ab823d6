#pragma once
// The engine's handling of the server's error replies (numerics 400-599) and of the user's answers
// to the prompts the connection posts. catchError runs on the connection's thread, sheetDidEnd on
// the main thread; the handler keeps no state of its own, so one instance serves every connection
// (IRCEngineServices::errorReplies() hands it out unless a test registered its own).
//
// A prompt is posted with "ConnectionDidReceiveError" (object: the connection that asks, main
// thread, not waiting); its user-info dictionary holds:
//   "Code"        the prompt code: the error numeric as text ("433") or the text "341" (invite
//                 sent); a number for the others: 305 and 306 (away), 1001 invitation, 1003
//                 operator, 1007 nick input, 1014 certificate
//   "Title"       the title text
//   "Message"     the informative text, shown as it stands (may be "")
//   "DefAnswer"   title of the default button (prompts that ask something)
//   "AltAnswer"   title of the alternate button (prompts that ask something)
//   "ThirdAnswer" title of a third button (the certificate prompt only)
//   "Channel"     code 1001: the channel name
//   "Users"       code 1001: the inviter's nick
//   "Controller"  code 1007 only: "QuorInputFieldSheet", the kind of sheet to show: a text field
//                 for the new nick, with its own button
// The display side answers with connection->sheetDidEnd(returnCode, dictionary): 1 the default
// button, 0 the alternate, -1 the third. For code 1007 it hands the dictionary back with
// "InputString" added: the text the user entered. Only answer 1 acts:
//   432, 433, 436, 437 with a "DefAnswer"  posts the nick input prompt (code 1007)
//   1007                                   sends NICK with "InputString" when not empty
//   1001                                   sends JOIN for "Channel" with no key
//   every other code                       nothing (the prompt only informed)

#include "IRCEngineServices.h"

#include <QString>
#include <QVariantMap>

class IRCConnection;
class IRCTokens;

class IRCErrorReplyHandler : public IRCErrorReplies {
public:
    // Prompt codes the engine makes up.
    static constexpr int InvitationPrompt = 1001;
    static constexpr int NickInputPrompt = 1007;
    // The answers of an alert.
    static constexpr int DefaultAnswer = 1;
    static constexpr int AlternateAnswer = 0;
    static constexpr int ThirdAnswer = -1;

    void catchError(IRCConnection* connection, const IRCTokens& tokens) override;
    void sheetDidEnd(IRCConnection* connection, int returnCode, const QVariantMap& contextInfo) override;

    // The dictionary of the nick input prompt (code 1007).
    static QVariantMap nickInputPrompt();

private:
    // Replies to requests the engine or a script made itself: true when consumed silently.
    static bool isOwnRequestReply(IRCConnection* connection, int numeric, const IRCTokens& tokens);
    // A nick refused while registering: the alternate nick is tried once; when it has been tried
    // already (or there is none) the user is asked for one, so registration never stalls.
    static void retryRegistrationNick(IRCConnection* connection, int numeric, const IRCTokens& tokens);
    // The reply as it came: tokens from 1 on, a Server line, sender token 0.
    static void showRawLine(IRCConnection* connection, const IRCTokens& tokens);
    static void postPrompt(IRCConnection* connection, const QString& code, const QString& message, bool asks);
};
