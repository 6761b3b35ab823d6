#pragma once
// The commands outside programs (and scripts) call beside the object model: open an address, run
// a line of script text, show a line, the parts of an IRC address, the global variables, wildcard
// matching, sending text and action lines, and encrypting or decrypting a text. Each takes its
// target context as resolved by the model (null: the front window's current context, else the
// main window's channel or connection).
//
// Main thread: what they show is posted there and waited for (directly when already there).

#include <QString>
#include <QVariant>
#include <optional>

class QRContext;

namespace QRScriptCommands {

// The context a command acts in: target, else the front window's, else the current channel,
// else the current connection (null when there is none).
QRContext* resolveContext(QRContext* target);

// Text made into an address the way GetURL asks: every character that may not stand in a URL is
// percent-escaped as UTF-8, those that may are left as they are.
QString escapedURLText(const QString& text);

// GetURL escapes the characters that may not stand in an address first; OpenURL takes the text
// as it is. irc and ircs addresses connect, others go to the desktop's handler.
void getURL(const QString& text);
void openURL(const QString& text);

// Runs one line of script text (a leading "/" dropped); its return value ("" when none). Script
// errors are reported in the context.
QString doScript(const QString& line, QRContext* target);

// Shows text in the context as a line of the type code ("msgA" action, "msgC" channel, "msgN"
// notice, "msgP" private, "msgS" server, anything else a client line) from from.
bool echo(const QString& text, QRContext* target, const QString& typeCode, const QString& from);

QString extractNick(const QString& address);
QString extractUser(const QString& address);
QString extractHost(const QString& address);

// A global scalar variable ("" when unset). SetGlobal refuses numeric names (the positional
// parameters): nullopt and nothing set.
QString getGlobal(const QString& name);
std::optional<QString> setGlobal(const QString& name, const QVariant& to);

// 0 for no match, else at least 1: the number of literal pattern characters matched.
int match(const QString& text, const QString& pattern);

// Sends text: a raw line to a connection, a message to a channel or query, a line of a DCC chat.
// 1 when sent, 0 otherwise.
int send(const QString& text, QRContext* target);
// Sends text as an action to a channel, query or DCC chat; 0 for any other context.
int sendMe(const QString& text, QRContext* target);

// Encrypts (encrypt true) or decrypts text with the engine of the type code ("cyMY" mircryption,
// "cyA1"/"cyA2"/"cyA3" AES 128/192/256) and key. nullopt with *error when the engine type is
// unknown, the key is missing or the engine fails: never the text as it came, which a caller
// could take for the encrypted text.
std::optional<QString> crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt,
                             QString* error);

} // namespace QRScriptCommands
