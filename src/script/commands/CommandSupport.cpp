// The connection checks, target lists and context tests the IRC command groups share.
#include "CommandSupport.h"
#include "QRError.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRCommand.h"
#include "QRHeldCommands.h"
#include "QRUserParser.h"
#include "QuorExtension.h"

namespace CommandSupport {

// Provides the checks and readers that command handlers build on: finding a connection from a
// frame's context, refusing or holding a command, telling context kinds apart, and reading raw
// text, blocks, parameters and tokens. A handler calls requireConnection before reading its
// arguments, and on null returns the stored result unchanged. The refusal must match the parser's
// position: refuse skips arguments that are still unread, while warnAndLeave is for when they have
// been read. The readers work on the frame's own position and leave it after what they took.
bool meets(const IRCConnection* connection, Need need)
{
    switch (need) {
    case Need::Connection:
        return connection != nullptr;
    case Need::Connected:
        return connection && connection->isConnected();
    case Need::Registered:
        return connection && connection->isRegistered();
    }
    return false;
}

// Offers the command to QRHeldCommands first; if that gives an answer, it becomes the result and
// the caller must stop, even though the result may be true. The connection must not be null. Only
// a true return means the caller may go on.
bool registeredOrHeld(QRUserParser& parser, QRCommand& frame, IRCConnection* connection, bool argumentsRead,
                      bool* result, const QString& warning)
{
    if (const std::optional<bool> held = QRHeldCommands::shared()->hold(parser, frame, connection, argumentsRead)) {
        *result = *held;
        return false;
    }
    if (connection->isRegistered()) {
        *result = true;
        return true;
    }
    *result = argumentsRead ? warnAndLeave(frame, warning) : refuse(parser, frame, warning);
    return false;
}

// For use before the arguments are read: without the skip the parser would still stand on them.
// Returns false only if skipping or leaving fails.
bool refuse(QRUserParser& parser, QRCommand& frame, const QString& warning)
{
    frame.warning(warning);
    if (!parser.skipNormalCommand(frame))
        return false;
    return frame.leaveContext();
}

bool warnAndLeave(QRCommand& frame, const QString& warning)
{
    frame.warning(warning);
    return frame.leaveContext();
}

IRCConnection* requireConnection(QRUserParser& parser, QRCommand& frame, Need need, bool* result)
{
    IRCConnection* connection = connectionContext(frame.context());
    if (!connection) {
        // A command run in a channel or query uses the connection that context belongs to.
        if (IRCChannel* channel = channelOrQueryContext(frame.context()))
            connection = channel->connection();
    }
    if (!connection) {
        *result = refuse(parser, frame, QStringLiteral("Invalid irc connection"));
        return nullptr;
    }
    // Passes false for argumentsRead, as the handlers call this before parsing.
    if (need == Need::Registered)
        return registeredOrHeld(parser, frame, connection, false, result) ? connection : nullptr;
    if (!meets(connection, need)) {
        *result = refuse(parser, frame, QStringLiteral("You are not on an IRC Server!"));
        return nullptr;
    }
    *result = true;
    return connection;
}

QStringList targetList(const QString& text)
{
    return QuorExtension::componentsSeparatedBySet(text, u" ,", true);
}

namespace {

// Compares the exact class name, so a derived class with its own meta-object does not match. This
// is what keeps queries apart from channels, though both are cast to IRCChannel. Renaming one of
// these classes, or moving it into a namespace, requires changing the strings below.
bool isExactly(const QObject* object, const char* className)
{
    return object && qstrcmp(object->metaObject()->className(), className) == 0;
}

} // namespace

IRCChannel* channelContext(QRContext* context)
{
    return isExactly(context, "IRCChannel") ? static_cast<IRCChannel*>(context) : nullptr;
}

IRCChannel* queryContext(QRContext* context)
{
    return isExactly(context, "IRCQuery") ? static_cast<IRCChannel*>(context) : nullptr;
}

IRCChannel* channelOrQueryContext(QRContext* context)
{
    if (IRCChannel* channel = channelContext(context))
        return channel;
    return queryContext(context);
}

IRCConnection* connectionContext(QRContext* context)
{
    return isExactly(context, "IRCConnection") ? static_cast<IRCConnection*>(context) : nullptr;
}

// Runs the work at once if the connection has no worker or this is already its thread; otherwise
// hands it over. The connection must not be null.
void onConnectionThread(IRCConnection* connection, std::function<void()> work)
{
    if (!connection->worker() || connection->onConnectionThread())
        work();
    else
        connection->performOnConnectionThread(std::move(work));
}

// Takes the text as written up to a line break, the brace closing the enclosing block, or the end.
// The line break is consumed but left out of the text, while the brace stays for the block's
// parser. A semicolon does not end the text.
QString rawRest(QRCommand& frame)
{
    frame.skipSpace();
    const qsizetype start = frame.parserPtr();
    int braces = 0;
    bool quoted = false;
    for (;;) {
        const QChar c = frame.current();
        if (frame.atEnd())
            break;
        if (c == u'\n') {
            const QString text = frame.commandBuffer().mid(start, frame.parserPtr() - start);
            frame.advance(1);
            return text;
        }
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'\\') {
            // Steps over the backslash here and the character after it below, so an escaped quote,
            // brace or line break has no effect.
            frame.advance(1);
        } else if (!quoted && c == u'{') {
            ++braces;
        } else if (!quoted && c == u'}') {
            // Inside a block, "a {b} c}" gives "a {b} c": the inner pair raises the count to 1 and
            // back to 0, so the last brace ends the text. Outside any block, a stray closing brace
            // is ordinary text.
            if (braces == 0 && frame.openBlocks() > 0)
                break;
            if (braces > 0)
                --braces;
        }
        frame.advance(1);
    }
    return frame.commandBuffer().mid(start, frame.parserPtr() - start);
}

} // namespace CommandSupport

bool CommandSupport::readBlockText(QRUserParser& parser, QRCommand& frame, QString& text)
{
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    const qsizetype start = frame.parserPtr();
    if (!parser.skipCommandBlock(frame))
        return false;
    // The position is now just past the closing brace, so the length leaves out both braces: for
    // "{ a }" from 0 to 5 it is 3, and trimming " a " gives "a".
    text = QStringView(frame.ptr() + start + 1, frame.parserPtr() - start - 2).trimmed().toString();
    return true;
}

// Only checks for the parenthesis; the parser's own method starts on it.
bool CommandSupport::readParameters(QRUserParser& parser, QRCommand& frame, QStringList& params)
{
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    return parser.extractFunctionParameters(frame, params);
}

// Adds to the list without clearing it, and on a parse failure the tokens already read stay in it.
// The character that ends the command is not consumed.
bool CommandSupport::readTokens(QRUserParser& parser, QRCommand& frame, QStringList& tokens)
{
    for (;;) {
        frame.skipSpace();
        const QChar c = frame.current();
        if (frame.atEnd() || c == u';' || c == u'\n' || (c == u'}' && frame.openBlocks() > 0))
            return true;
        QString token;
        if (!parser.parseCmdSingleToken(frame, token))
            return false;
        tokens.append(token);
    }
}
