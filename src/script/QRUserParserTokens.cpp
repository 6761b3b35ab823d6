// Reading a statement's arguments: single tokens, final parts, up-to texts, dictionary keys,
// array indexes, function parameters and callback bodies. Every reader expands "$" and "%" forms
// while it copies, honours double quotes and backslash escapes, and stops where the language
// says; inside an open block an unquoted "}" ends the statement before it.
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptChars.h"
#include "QRUserParser.h"

using namespace QRScriptChars;

namespace {

enum class Mode { Token, FinalPart, UpTo, Key };

// The escape at the cursor (a backslash): appends what it stands for.
void readEscape(QRCommand& frame, QString& buffer, bool quoted, bool& pendingBlank)
{
    const QChar next = frame.peek(1);
    if (next.isNull() || frame.parserPtr() + 1 >= frame.scanLimit()) {
        frame.advance(1); // a backslash at the end is dropped
        return;
    }
    if (next == u'\n') {
        frame.advance(2);
        while (isBlank(frame.current()))
            frame.advance(1);
        return;
    }
    if (pendingBlank) {
        buffer += u' ';
        pendingBlank = false;
    }
    if (quoted && next == u'n')
        buffer += u'\n';
    else if (quoted && next == u'r')
        buffer += u'\r';
    else
        buffer += next;
    frame.advance(2);
}

// The common copying loop of tokens, final parts, up-to texts and keys.
bool scanText(QRUserParser& parser, QRCommand& frame, QString& buffer, Mode mode, QChar terminator)
{
    frame.skipSpace();
    const bool collapse = mode != Mode::Token;
    const bool inBlock = frame.openBlocks() > 0;
    const bool hasTerminator = mode == Mode::UpTo;
    bool quoted = false;
    bool pendingBlank = false;
    for (;;) {
        const QChar* data = frame.ptr();
        const qsizetype start = frame.parserPtr();
        const qsizetype limit = frame.scanLimit();
        qsizetype pos = start;
        while (pos < limit && !isMarked(CommandMarks, data[pos]) && !(hasTerminator && data[pos] == terminator))
            ++pos;
        if (pos > start) {
            if (pendingBlank) {
                buffer += u' ';
                pendingBlank = false;
            }
            buffer += QStringView(data + start, pos - start);
            frame.setParserPtr(pos);
        }
        const char16_t c = frame.currentUnicode();
        if (c == 0 || c == u'\n') {
            if (mode == Mode::Key)
                return frame.error(QRError::UnexpectedEndInDictionaryKey);
            if (quoted)
                return frame.error(QRError::UnexpectedEndInString);
            if (c == u'\n' && mode != Mode::Token)
                frame.advance(1);
            return true;
        }
        if (c == u'"') {
            quoted = !quoted;
            frame.advance(1);
            continue;
        }
        if (c == u'$' || c == u'%') {
            if (pendingBlank) {
                buffer += u' ';
                pendingBlank = false;
            }
            const bool ok = c == u'$' ? parser.parseIdentifier(frame, buffer) : parser.parseVariable(frame, buffer);
            if (!ok)
                return false;
            continue;
        }
        if (c == u'\\') {
            readEscape(frame, buffer, quoted, pendingBlank);
            continue;
        }
        if (c == u'@') {
            const QChar next = frame.peek(1);
            if (next == u'$' || next == u'%') {
                frame.advance(1);
                continue;
            }
        }
        if (!quoted) {
            if (isBlank(QChar(c))) {
                if (!collapse)
                    return true;
                while (isBlank(frame.current()))
                    frame.advance(1);
                pendingBlank = true;
                continue;
            }
            if (hasTerminator && QChar(c) == terminator) {
                frame.advance(1);
                return true;
            }
            if (c == u';' && mode != Mode::Key) {
                if (mode != Mode::Token)
                    frame.advance(1);
                return true;
            }
            if (c == u'}' && mode == Mode::Key) {
                frame.advance(1);
                return true;
            }
            if (c == u'}' && inBlock)
                return true;
        }
        // Any other marked character is ordinary text here.
        if (pendingBlank) {
            buffer += u' ';
            pendingBlank = false;
        }
        buffer += QChar(c);
        frame.advance(1);
    }
}

} // namespace

bool QRUserParser::parseCmdSingleToken(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseCmdSingleToken"));
    if (!scanText(*this, frame, buffer, Mode::Token, QChar()))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseCmdFinalPart(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseCmdFinalPart"));
    if (!scanText(*this, frame, buffer, Mode::FinalPart, QChar()))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseCmdUpTo(QRCommand& frame, QString& buffer, QChar terminator)
{
    frame.enterContext(QStringLiteral("parseCmdUpTo"));
    if (!scanText(*this, frame, buffer, Mode::UpTo, terminator))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseVariableKey(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseVariableKey"));
    if (!scanText(*this, frame, buffer, Mode::Key, QChar()))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseVariableIndex(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseVariableIndex"));
    bool pendingBlank = false;
    for (;;) {
        const char16_t c = frame.currentUnicode();
        if (c == 0 || c == u'\n')
            return frame.error(QRError::UnexpectedEndInArrayIndex);
        if (c == u']') {
            frame.advance(1);
            return frame.leaveContext();
        }
        if (isBlank(QChar(c))) {
            while (isBlank(frame.current()))
                frame.advance(1);
            if (frame.current() == u']')
                continue;
            if (frame.atEnd() || frame.current() == u'\n')
                return frame.error(QRError::UnexpectedEndInArrayIndex);
            return frame.error(QRError::UnexpectedCharactersInArrayIndex);
        }
        if (c == u'$' || c == u'%') {
            const bool ok = c == u'$' ? parseIdentifier(frame, buffer) : parseVariable(frame, buffer);
            if (!ok)
                return false;
            continue;
        }
        if (c == u'@' && (frame.peek(1) == u'$' || frame.peek(1) == u'%')) {
            frame.advance(1);
            continue;
        }
        if (c == u'\\') {
            readEscape(frame, buffer, false, pendingBlank);
            continue;
        }
        buffer += QChar(c);
        frame.advance(1);
    }
}

// --- Function parameters -----------------------------------------------------------------------

namespace {

// Appends the raw text of a "$" or "%" form passed over without evaluation.
bool appendSkipped(QRUserParser& parser, QRCommand& frame, QString& current, bool identifier)
{
    const qsizetype start = frame.parserPtr();
    if (!(identifier ? parser.skipIdentifier(frame) : parser.skipVariable(frame)))
        return false;
    current += QStringView(frame.ptr() + start, frame.parserPtr() - start);
    return true;
}

// An unquoted "%" form in a parameter: a whole array, dictionary or key list becomes separate
// parameters; anything else is expanded in place.
bool appendVariableParameters(QRUserParser& parser, QRCommand& frame, QStringList& params, QString& current)
{
    QRDataType data;
    if (!parser.lookupDataType(frame, data))
        return false;
    QStringList elements;
    if (!parser.listElements(data, elements)) {
        parser.appendVariableValue(data, current, true);
        return true;
    }
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            params.append(current);
            current.clear();
        }
        current += elements.at(i);
    }
    return true;
}

} // namespace

bool QRUserParser::parseFncSingleParam(QRCommand& frame, QStringList& params, bool skipOnly)
{
    frame.enterContext(QStringLiteral("parseFncSingleParam"));
    frame.skipSpace();
    QString current;
    bool quoted = false;
    bool pendingBlank = false;
    int depth = 0;
    for (;;) {
        const QChar* data = frame.ptr();
        const qsizetype start = frame.parserPtr();
        const qsizetype limit = frame.scanLimit();
        qsizetype pos = start;
        while (pos < limit && !isMarked(ParameterMarks, data[pos]))
            ++pos;
        if (pos > start) {
            if (pendingBlank) {
                current += u' ';
                pendingBlank = false;
            }
            current += QStringView(data + start, pos - start);
            frame.setParserPtr(pos);
        }
        const char16_t c = frame.currentUnicode();
        if (c == 0 || c == u'\n')
            return frame.error(quoted ? QRError::UnexpectedEndInString : QRError::UnexpectedEndInFunctionParameters);
        if (c == u'"') {
            quoted = !quoted;
            frame.advance(1);
            continue;
        }
        if (c == u'\\') {
            readEscape(frame, current, quoted, pendingBlank);
            continue;
        }
        if (c == u'@' && (frame.peek(1) == u'$' || frame.peek(1) == u'%')) {
            frame.advance(1);
            continue;
        }
        if (c == u'$' || c == u'%') {
            if (pendingBlank) {
                current += u' ';
                pendingBlank = false;
            }
            bool ok;
            if (skipOnly) {
                ok = appendSkipped(*this, frame, current, c == u'$');
            } else if (c == u'$') {
                QStringList* saved = frame.returnParameterList();
                frame.setReturnParameterList(&params);
                ok = parseIdentifier(frame, current);
                frame.setReturnParameterList(saved);
            } else if (quoted) {
                ok = parseVariable(frame, current);
            } else {
                ok = appendVariableParameters(*this, frame, params, current);
            }
            if (!ok)
                return false;
            continue;
        }
        if (!quoted) {
            if (isBlank(QChar(c))) {
                while (isBlank(frame.current()))
                    frame.advance(1);
                pendingBlank = true;
                continue;
            }
            if (c == u',' || (c == u')' && depth == 0))
                break;
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
        }
        if (pendingBlank) {
            current += u' ';
            pendingBlank = false;
        }
        current += QChar(c);
        frame.advance(1);
    }
    params.append(current);
    return frame.leaveContext();
}

bool QRUserParser::extractParameters(QRCommand& frame, QStringList& params)
{
    frame.enterContext(QStringLiteral("extractParameters"));
    frame.skipSpace();
    if (frame.current() == u')') {
        frame.advance(1);
        return frame.leaveContext();
    }
    for (;;) {
        if (!frame.enterNesting())
            return false;
        const bool ok = parseFncSingleParam(frame, params, false);
        frame.leaveNesting();
        if (!ok)
            return false;
        const QChar separator = frame.current();
        frame.advance(1);
        if (separator == u')')
            break;
    }
    return frame.leaveContext();
}

bool QRUserParser::extractFunctionParameters(QRCommand& frame, QStringList& params)
{
    if (frame.current() != u'(')
        return true;
    frame.advance(1);
    return extractParameters(frame, params);
}

bool QRUserParser::parseCallbackCommand(QRCommand& frame, QStringList& params, QString& body)
{
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    if (!extractFunctionParameters(frame, params))
        return false;
    frame.skipWhiteSpace();
    const qsizetype start = frame.parserPtr();
    if (!skipCommand(frame))
        return false;
    QStringView text(frame.ptr() + start, frame.parserPtr() - start);
    text = text.trimmed();
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    body = text.trimmed().toString();
    return true;
}
