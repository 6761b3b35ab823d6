// Passing over code without running it: statements, blocks, switches, variable references,
// identifiers, parenthesised texts and the argument shapes of IF, WHILE, FOR, SWITCH and the
// callback commands. Nothing is evaluated; the cursor ends behind the passed-over text. The skipper
// ends a statement where the executing readers do: at an unquoted ";", a line feed, the end, or an
// unquoted "}" that closes an open block.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"

using namespace QRScriptChars;

namespace {

// Passes the character at the cursor of a statement's text: a quote turns quoting on or off, a
// backslash passes the character it escapes, "%" and "$" pass a whole reference. False when a
// reference fails.
bool skipStatementChar(QRUserParser& parser, QRCommand& frame, bool& quoted)
{
    const QChar c = frame.current();
    if (c == u'"') {
        quoted = !quoted;
        frame.advance(1);
    } else if (c == u'\\') {
        // A backslash with nothing behind it is passed alone. Otherwise two characters go at once,
        // so `\"` does not turn quoting on or off and `\;` does not end the statement.
        frame.advance(frame.peek(1).isNull() ? 1 : 2);
    } else if (c == u'%') {
        // The reference is passed as a whole, so that a ";" or "}" inside it, as in `%a{x;y}`, is
        // not taken for the end of the statement.
        return parser.skipVariable(frame);
    } else if (c == u'$') {
        return parser.skipIdentifier(frame);
    } else {
        frame.advance(1);
    }
    return true;
}

// Passes the rest of a statement: up to and over an unquoted ";" or a line feed, or up to an
// unquoted "}" that closes an open block (or ")" with endAtParenthesis), or the end.
bool skipToStatementEnd(QRUserParser& parser, QRCommand& frame, bool endAtParenthesis)
{
    bool quoted = false;
    for (;;) {
        const QChar c = frame.current();
        if (frame.atEnd())
            return true;
        // Quotes protect ";" but not a line feed. In `echo "a;b";c` the first ";" is passed, the
        // second ends the statement and the cursor stands on `c`. An open quote ends with its line
        // and is no error here.
        if (c == u'\n' || (c == u';' && !quoted)) {
            frame.advance(1);
            return true;
        }
        // The closing character is left unread, because the block walk or skipFor still has to see
        // it. Without an open block a "}" is ordinary text.
        if (!quoted && ((endAtParenthesis && c == u')') || (c == u'}' && frame.openBlocks() > 0)))
            return true;
        if (!skipStatementChar(parser, frame, quoted))
            return false;
    }
}

} // namespace

// Used for bodies and branches, which may be a block or one statement. On failure it returns
// without leaveContext, as do the other skip methods that enter a context.
bool QRUserParser::skipCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipCommand"));
    const bool ok = frame.current() == u'{' ? skipCommandBlock(frame) : skipSingleCommand(frame);
    if (!ok)
        return false;
    return frame.leaveContext();
}

// Each call of the lambda passes one item of the block, and an inner "{" recurses, so blocks may
// nest. skipIdentifier relies on this method for `${...}` too.
bool QRUserParser::skipCommandBlock(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipCommandBlock"));
    const bool ok = frame.walkBlock([&] {
        return frame.current() == u'{' ? skipCommandBlock(frame) : skipSingleCommand(frame);
    });
    if (!ok)
        return false;
    return frame.leaveContext();
}

// The order of the tests follows parseSingleCommand. The two have to agree on where a statement
// ends, or a branch that is passed over would leave the cursor at a different place from one that
// runs.
bool QRUserParser::skipSingleCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipSingleCommand"));
    QChar c = frame.current();
    if (c == u'#') {
        skipComment(frame);
        return frame.leaveContext();
    }
    // The sign behind "@" is looked at before the cursor moves, so the error is raised with the
    // cursor still on "@".
    if (c == u'@') {
        c = frame.peek(1);
        if (c != u'$' && c != u'%')
            return frame.error(QRError::VariableOrIdentifierExpected);
        frame.advance(1);
    }
    if (c == u'$' || c == u'%') {
        // With false, a ")" is plain text of the statement. Only the step part of FOR, for which
        // skipFor calls skipLValueCommand itself, ends at one.
        if (!skipLValueCommand(frame, false))
            return false;
        return frame.leaveContext();
    }
    if (c == u';') {
        frame.advance(1);
        return frame.leaveContext();
    }
    const qsizetype start = frame.parserPtr();
    // The first character is taken whatever it is, so even a stray sign that cannot start a word
    // moves the cursor on.
    frame.advance(1);
    while (isWordChar(frame.current()))
        frame.advance(1);
    bool ok;
    // A dotted name such as `foo.bar` is not looked up here; its shape is read off the text. A "("
    // after the switches means a callback with a body, anything else a normal statement. The "&&"
    // keeps the order: current() must be read only after skipSwitches has moved the cursor.
    if (frame.current() == u'.' && isWordChar(frame.peek(1))) {
        frame.advance(1);
        while (isVariableNameChar(frame.current()))
            frame.advance(1);
        ok = skipSwitches(frame) && skipByKind(frame, frame.current() == u'(' ? QRSkipKind::Callback : QRSkipKind::Normal);
    } else {
        const QString word(frame.ptr() + start, frame.parserPtr() - start);
        // A word without a known shape is no error while skipping. It is passed to the end of the
        // statement, switches included, whereas running it could raise UnknownCommand.
        if (std::optional<QRSkipKind> kind = skipCommandForCommand(word))
            ok = skipSwitches(frame) && skipByKind(frame, *kind);
        else
            ok = skipNormalCommand(frame);
    }
    if (!ok)
        return false;
    return frame.leaveContext();
}

// The cursor must already be behind the command word and its switches. commandNotAvailable uses
// this as well, so a command that cannot run passes over its arguments by the same shapes.
bool QRUserParser::skipByKind(QRCommand& frame, QRSkipKind kind)
{
    switch (kind) {
    case QRSkipKind::Normal:
        return skipNormalCommand(frame);
    case QRSkipKind::Callback:
        return skipCallbackCommand(frame);
    case QRSkipKind::Iteration:
        return skipIterationCommand(frame);
    case QRSkipKind::If:
        return skipIf(frame);
    case QRSkipKind::For:
        return skipFor(frame);
    case QRSkipKind::Switch:
        return skipSwitch(frame);
    }
    // Reached only by a value outside the enumerators, which is then treated like Normal.
    return skipNormalCommand(frame);
}

bool QRUserParser::skipNormalCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipNormalCommand"));
    if (!skipToStatementEnd(*this, frame, false))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipLValueCommand(QRCommand& frame, bool mayEndAtParenthesis)
{
    frame.enterContext(QStringLiteral("skipLValueCommand"));
    if (frame.current() != u'%' && frame.current() != u'$')
        return frame.error(QRError::VariableOrIdentifierExpected);
    // Chained references are passed one after the other: for `%a->$b` skipVariable takes `%a->`
    // and stops on "$", where the next turn goes on. The operator and its value are then passed as
    // ordinary statement text.
    while (frame.current() == u'%' || frame.current() == u'$') {
        if (!(frame.current() == u'%' ? skipVariable(frame) : skipIdentifier(frame)))
            return false;
    }
    if (!skipToStatementEnd(*this, frame, mayEndAtParenthesis))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipSwitches(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipSwitches"));
    // A turn either passes one switch or ends the loop, so on success the cursor stands on the
    // first character after the spaces that is not "-".
    for (;;) {
        frame.skipSpace();
        if (frame.current() != u'-')
            return frame.leaveContext();
        if (!skipSingleSwitch(frame))
            return false;
    }
}

bool QRUserParser::skipSingleSwitch(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipSingleSwitch"));
    if (!passSwitchName(frame, nullptr))
        return false;
    frame.skipSpace();
    // The value is optional. Without "=" the switch ends here, with the spaces behind its name
    // already passed.
    if (frame.current() != u'=')
        return frame.leaveContext();
    frame.advance(1);
    frame.skipSpace();
    bool quoted = false;
    for (;;) {
        const QChar c = frame.current();
        // A line feed ends an unquoted value but fails inside quotes. This is stricter than
        // skipToStatementEnd, which lets an open quote end with its line.
        if (frame.atEnd() || c == u'\n') {
            if (quoted)
                return frame.error(QRError::UnexpectedEndInString);
            return frame.leaveContext();
        }
        // The ending character stays unread for the caller. In `-t="a b" c` the blank inside the
        // quotes is passed and the one before `c` ends the value.
        if (!quoted && (isBlank(c) || c == u';' || (c == u'}' && frame.openBlocks() > 0)))
            return frame.leaveContext();
        if (c == u'"') {
            quoted = !quoted;
            frame.advance(1);
        } else if (c == u'\\') {
            // A backslash before a line feed joins the lines, and the indentation of the next line
            // goes with it. Otherwise those leading blanks would end an unquoted value at once.
            if (frame.peek(1) == u'\n') {
                frame.advance(2);
                frame.skipSpace();
            } else {
                frame.advance(frame.peek(1).isNull() ? 1 : 2);
            }
        } else if (c == u'%') {
            if (!skipVariable(frame))
                return false;
        } else if (c == u'$') {
            if (!skipIdentifier(frame))
                return false;
        } else {
            frame.advance(1);
        }
    }
}

// --- References and parenthesised texts ----------------------------------------------------------

bool QRUserParser::skipVariable(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipVariable"));
    frame.advance(1); // "%"
    if (frame.current() == u':')
        frame.advance(1);
    while (isVariableNameChar(frame.current()))
        frame.advance(1);
    // The bracket must touch the name: in `%a [1]` the reference ends after `%a`.
    if (frame.current() == u'[' || frame.current() == u'{') {
        const bool index = frame.current() == u'[';
        frame.advance(1);
        // Keys and indexes may hold references with brackets of their own, as in `%a{%b{%c}}`, so
        // each level is counted. When the level is refused nothing has to be given back.
        if (!frame.enterNesting())
            return false;
        const bool ok = index ? skipVariableIndex(frame) : skipVariableKey(frame);
        // The level is given back before the result is tested, so success and failure both keep
        // the count balanced.
        frame.leaveNesting();
        if (!ok)
            return false;
    }
    if (frame.current() == u'#' || frame.current() == u'@')
        frame.advance(1);
    // The arrow belongs to the reference only when another one follows. In `%a->b` it stays behind
    // as text; in `%a->$b` the cursor stops on "$" for the caller's loop.
    if (frame.current() == u'-' && frame.peek(1) == u'>' && (frame.peek(2) == u'$' || frame.peek(2) == u'%'))
        frame.advance(2);
    return frame.leaveContext();
}

namespace {

// The shared loop of keys and indexes: up to close, quotes honoured when quoting is on.
bool skipBracketed(QRUserParser& parser, QRCommand& frame, QChar close, bool quoting, int endError)
{
    frame.skipSpace();
    bool quoted = false;
    for (;;) {
        const QChar c = frame.current();
        // Running out of text or line before the closing character is an error, inside quotes too.
        // Only an escaped line feed, handled below, carries the text on to the next line.
        if (frame.atEnd() || c == u'\n')
            return frame.error(endError);
        // With quoting off, quoted stays false and the first unescaped closing character outside
        // an inner reference ends the text.
        if (c == close && !quoted) {
            frame.advance(1);
            return true;
        }
        if (c == u'"' && quoting) {
            quoted = !quoted;
            frame.advance(1);
        } else if (c == u'\\') {
            if (frame.peek(1).isNull())
                return frame.error(endError);
            if (frame.peek(1) == u'\n') {
                frame.advance(2);
                frame.skipSpace();
            } else {
                // An escaped closing character such as `\}` goes by here without ending the text.
                frame.advance(2);
            }
        } else if (c == u'%') {
            if (!parser.skipVariable(frame))
                return false;
        } else if (c == u'$') {
            if (!parser.skipIdentifier(frame))
                return false;
        } else {
            frame.advance(1);
        }
    }
}

} // namespace

// Quotes count in a key, so `%d{"a}b"}` ends at the second "}".
bool QRUserParser::skipVariableKey(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipVariableKey"));
    if (!skipBracketed(*this, frame, u'}', true, QRError::UnexpectedEndInDictionaryKey))
        return false;
    return frame.leaveContext();
}

// Quotes do not count in an index: a `"` is an ordinary character there and cannot hide a "]".
bool QRUserParser::skipVariableIndex(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipVariableIndex"));
    if (!skipBracketed(*this, frame, u']', false, QRError::UnexpectedEndInArrayIndex))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipIdentifier(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipIdentifier"));
    frame.advance(1); // "$"
    const QChar c = frame.current();
    // `$#` and `$$` are complete after one sign, so a name or "(" behind them is no longer part of
    // the reference.
    if (c == u'#' || c == u'$') {
        frame.advance(1);
        return frame.leaveContext();
    }
    if (isDigit(c)) {
        while (isDigit(frame.current()))
            frame.advance(1);
        // A range such as `$2-5` is passed whole. In `$2-x` or `$2-` the "-" is left as text,
        // since no digit follows.
        if (frame.current() == u'-' && isDigit(frame.peek(1))) {
            frame.advance(1);
            while (isDigit(frame.current()))
                frame.advance(1);
        }
        return frame.leaveContext();
    }
    // `${...}` holds statements, so it is passed by the rules of a block, not by those of an
    // expression.
    if (c == u'{') {
        if (!skipCommandBlock(frame))
            return false;
        return frame.leaveContext();
    }
    if (c == u'(') {
        if (!skipExpressionBody(frame))
            return false;
        return frame.leaveContext();
    }
    // The name may be empty: a "$" before a blank passes only the sign itself. A call needs its
    // "(" directly behind the name.
    while (isVariableNameChar(frame.current()) || frame.current() == u':' || frame.current() == u'?')
        frame.advance(1);
    if (frame.current() == u'(' && !skipExpressionBody(frame))
        return false;
    return frame.leaveContext();
}

// The cursor must stand on "("; the first step passes it without a test. Each way out after
// enterNesting has to call leaveNesting itself, or the level would stay counted.
bool QRUserParser::skipExpressionBody(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipExpressionBody"));
    if (!frame.enterNesting())
        return false;
    frame.advance(1); // "("
    bool quoted = false;
    // Counts the inner parentheses only. In `(a(b)c)` the inner pair takes depth to 1 and back to
    // 0, and the last ")" finds 0 and ends the text.
    int depth = 0;
    for (;;) {
        const QChar c = frame.current();
        if (frame.atEnd() || c == u'\n') {
            frame.leaveNesting();
            return frame.error(QRError::UnexpectedEndInParenthesis);
        }
        if (c == u'"') {
            quoted = !quoted;
            frame.advance(1);
        } else if (c == u'(' && !quoted) {
            ++depth;
            frame.advance(1);
        } else if (c == u')' && !quoted) {
            frame.advance(1);
            if (depth == 0)
                break;
            --depth;
        } else if (c == u'\\') {
            if (frame.peek(1).isNull()) {
                frame.leaveNesting();
                return frame.error(QRError::UnexpectedEndInParenthesis);
            }
            frame.advance(2);
        } else if (c == u'%' || c == u'$') {
            // References are passed whole inside quotes as well, and the parentheses of a call
            // such as `$f(x)` do not touch depth.
            if (!(c == u'%' ? skipVariable(frame) : skipIdentifier(frame))) {
                frame.leaveNesting();
                return false;
            }
        } else {
            frame.advance(1);
        }
    }
    frame.leaveNesting();
    return frame.leaveContext();
}

bool QRUserParser::skipForCondition(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipForCondition"));
    frame.skipSpace();
    bool quoted = false;
    for (;;) {
        const QChar c = frame.current();
        if (frame.atEnd() || c == u'\n')
            return frame.error(QRError::UnexpectedEndInExpression);
        // The ";" is left for skipFor to pass. An empty condition, as in `for(;;)`, ends here at
        // once and is valid.
        if (c == u';' && !quoted)
            return frame.leaveContext();
        if (c == u'"') {
            quoted = !quoted;
            frame.advance(1);
        } else if (c == u'\\') {
            if (frame.peek(1).isNull())
                return frame.error(QRError::UnexpectedEndInExpression);
            frame.advance(2);
        } else if (c == u'%' || c == u'$') {
            if (!(c == u'%' ? skipVariable(frame) : skipIdentifier(frame)))
                return false;
        } else {
            frame.advance(1);
        }
    }
}

// Quotes, ";" and "}" mean nothing in a comment; only the line's end closes it. The line feed is
// passed too, if there is one, and parseSingleCommand uses the same method.
void QRUserParser::skipComment(QRCommand& frame)
{
    while (!frame.atEnd() && frame.current() != u'\n')
        frame.advance(1);
    if (frame.current() == u'\n')
        frame.advance(1);
}
