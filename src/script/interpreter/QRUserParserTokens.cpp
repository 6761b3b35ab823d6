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

// Turns the raw text at a frame's cursor into finished argument strings, expanding and unquoting
// as it goes. scanText drives a Scanner: plain runs are copied whole, then each marked character
// is decided on, with the mode choosing what ends the text. Indexes and function parameters have
// loops of their own because they end differently, but they share the Scanner's helpers. "$" and
// "%" forms go to parseIdentifier and parseVariable, which append to the same buffer and may come
// back here for nested keys, indexes and parameters. A reader that enters a named context leaves
// it only on success.
enum class Mode { Token, FinalPart, UpTo, Key };

// The copying state every argument reader shares: the text so far, whether a quote is open, and a
// run of blanks waiting to become one blank (dropped when the text ends after it).
struct Scanner {
    QRUserParser& parser;
    QRCommand& frame;
    // The same string is handed to the expansion methods, so copied characters and expanded values
    // land in reading order. It is appended to and not cleared first.
    QString& out;
    bool quoted = false;
    bool pendingBlank = false;

    void flushBlank()
    {
        // Has to run before anything is appended: a blank run then counts only if text follows it.
        // The final part "a   b  ;" becomes "a b".
        if (pendingBlank) {
            out += u' ';
            pendingBlank = false;
        }
    }

    // Copies the run of characters up to the next marked one (or the terminator).
    void copyRun(const std::array<bool, 128>& marks, QChar terminator = QChar())
    {
        const QChar* data = frame.ptr();
        const qsizetype start = frame.parserPtr();
        const qsizetype limit = frame.scanLimit();
        qsizetype pos = start;
        // The terminator varies from call to call and need not be in the marks table, so it is
        // tested separately. The run stops at it even inside quotes; the caller then copies it as
        // plain text.
        while (pos < limit && !isMarked(marks, data[pos]) && (terminator.isNull() || data[pos] != terminator))
            ++pos;
        // An empty run must leave the waiting blank alone, otherwise blanks before the end of the
        // text would be written out.
        if (pos > start) {
            flushBlank();
            out += QStringView(data + start, pos - start);
            frame.setParserPtr(pos);
        }
    }

    void skipBlanks()
    {
        while (isBlank(frame.current()))
            frame.advance(1);
        pendingBlank = true;
    }

    // The escape at the cursor (a backslash): appends what it stands for.
    void readEscape()
    {
        const QChar next = frame.peek(1);
        if (next.isNull()) {
            frame.advance(1); // a backslash at the end is dropped
            return;
        }
        // A backslash before a newline joins two lines: both characters and the next line's
        // leading blanks go, and nothing is appended. A blank run before the backslash stays
        // pending, so in a final part "ab \", newline, " cd" reads "ab cd".
        if (next == u'\n') {
            frame.advance(2);
            while (isBlank(frame.current()))
                frame.advance(1);
            return;
        }
        flushBlank();
        // Only inside quotes do \n and \r give control characters; unquoted, \n is just the letter
        // n.
        if (quoted && next == u'n')
            out += u'\n';
        else if (quoted && next == u'r')
            out += u'\r';
        else
            out += next;
        frame.advance(2);
    }

    // A quote, an escape, or an "@" before "$" or "%": true when c was one of them.
    bool readQuoteEscapeOrAt(char16_t c)
    {
        if (c == u'"') {
            // Quotes toggle and are not copied, so they may start or stop in mid-word: a"b c"d is
            // the single token "ab cd".
            quoted = !quoted;
            frame.advance(1);
            return true;
        }
        if (c == u'\\') {
            readEscape();
            return true;
        }
        // Just the "@" is dropped; the form after it is expanded on the next round. Any other "@"
        // stays, as in a@b.
        if (c == u'@' && (frame.peek(1) == u'$' || frame.peek(1) == u'%')) {
            frame.advance(1);
            return true;
        }
        return false;
    }

    void appendLiteral(char16_t c)
    {
        flushBlank();
        out += QChar(c);
        frame.advance(1);
    }
};

// Where an unquoted character ends the text being read: 1 ends it and is consumed, 0 ends it and
// stays, -1 does not end it.
int endsText(Mode mode, char16_t c, QChar terminator, bool inBlock)
{
    // Tested first so that a terminator of "}" is consumed even in an open block, where the block
    // rule below would leave it at the cursor.
    if (mode == Mode::UpTo && QChar(c) == terminator)
        return 1;
    // A token leaves ";" for whoever reads the statement next, while final parts and up-to texts
    // take it with them. In a key it is ordinary text.
    if (c == u';' && mode != Mode::Key)
        return mode == Mode::Token ? 0 : 1;
    // Must come before the block test: the key's own "}" has to be consumed, or the enclosing
    // block would seem to close there.
    if (c == u'}' && mode == Mode::Key)
        return 1;
    if (c == u'}' && inBlock)
        return 0;
    return -1;
}

// The common copying loop of tokens, final parts, up-to texts and keys.
bool scanText(QRUserParser& parser, QRCommand& frame, QString& buffer, Mode mode, QChar terminator)
{
    frame.skipSpace();
    const bool inBlock = frame.openBlocks() > 0;
    Scanner scan{parser, frame, buffer};
    for (;;) {
        scan.copyRun(CommandMarks, mode == Mode::UpTo ? terminator : QChar());
        const char16_t c = frame.currentUnicode();
        // A key has to close on its own line, so this is an error for it whether or not a quote is
        // open. The other modes fail only on an open quote.
        if (c == 0 || c == u'\n') {
            if (mode == Mode::Key)
                return frame.error(QRError::UnexpectedEndInDictionaryKey);
            if (scan.quoted)
                return frame.error(QRError::UnexpectedEndInString);
            // A token leaves the newline in place, so the next read on this line finds no further
            // argument. The other modes end the statement and move on to the next line.
            if (c == u'\n' && mode != Mode::Token)
                frame.advance(1);
            return true;
        }
        if (scan.readQuoteEscapeOrAt(c))
            continue;
        if (c == u'$' || c == u'%') {
            // The expansion appends to the buffer itself, so the waiting blank has to go first. It
            // stays even when the expansion is empty: "a %x" with x unset gives "a ".
            scan.flushBlank();
            if (!(c == u'$' ? parser.parseIdentifier(frame, buffer) : parser.parseVariable(frame, buffer)))
                return false;
            continue;
        }
        // Quoted blanks miss this branch and are copied one by one, so "a  b" in quotes keeps
        // both. Unquoted, they end a token or shrink to one.
        if (!scan.quoted && isBlank(QChar(c))) {
            if (mode == Mode::Token)
                return true;
            scan.skipBlanks();
            continue;
        }
        if (!scan.quoted) {
            const int end = endsText(mode, c, terminator, inBlock);
            if (end >= 0) {
                // Moves by 1 past a consumed terminator, or by 0 when the next reader must still
                // see it.
                frame.advance(end);
                return true;
            }
        }
        scan.appendLiteral(c);
    }
}

} // namespace

bool QRUserParser::parseCmdSingleToken(QRCommand& frame, QString& buffer)
{
    // With no argument left this succeeds and adds nothing to buffer; an absent token is not an
    // error here.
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
    // A missing terminator is no error: ";", the end of the line or an open block's "}" finishes
    // the text too.
    frame.enterContext(QStringLiteral("parseCmdUpTo"));
    if (!scanText(*this, frame, buffer, Mode::UpTo, terminator))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseVariableKey(QRCommand& frame, QString& buffer)
{
    // Expects the cursor just after "{" and leaves it after the matching "}". Blanks collapse as
    // in a final part, so { my  key } gives "my key".
    frame.enterContext(QStringLiteral("parseVariableKey"));
    if (!scanText(*this, frame, buffer, Mode::Key, QChar()))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::parseVariableIndex(QRCommand& frame, QString& buffer)
{
    frame.enterContext(QStringLiteral("parseVariableIndex"));
    // Borrowed for its escape and literal helpers only. No quote is opened and no blank set
    // waiting here, so a double quote is copied as it is.
    Scanner scan{*this, frame, buffer};
    for (;;) {
        const char16_t c = frame.currentUnicode();
        if (c == 0 || c == u'\n')
            return frame.error(QRError::UnexpectedEndInArrayIndex);
        if (c == u']') {
            frame.advance(1);
            return frame.leaveContext();
        }
        // Blanks may stand only before the closing bracket: [5 ] and [ ] are accepted, [ 5] and [1
        // 2] are not.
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
            if (!(c == u'$' ? parseIdentifier(frame, buffer) : parseVariable(frame, buffer)))
                return false;
            continue;
        }
        if (c == u'\\') {
            scan.readEscape();
            continue;
        }
        // Written out here because the shared helper would also treat a double quote as opening a
        // string.
        if (c == u'@' && (frame.peek(1) == u'$' || frame.peek(1) == u'%')) {
            frame.advance(1);
            continue;
        }
        scan.appendLiteral(c);
    }
}

// --- Function parameters -----------------------------------------------------------------------

namespace {

// Appends the raw text of a "$" or "%" form passed over without evaluation.
bool appendSkipped(QRUserParser& parser, QRCommand& frame, QString& current, bool identifier)
{
    // Taken before the "$" or "%" so that the copied text includes it and the form stays
    // unexpanded.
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
    // False covers single values and counts, but also an array or dictionary that does not exist;
    // the latter then adds no text.
    if (!parser.listElements(data, elements)) {
        parser.appendVariableValue(data, current, true);
        return true;
    }
    // Text around the list sticks to its ends: with elements a, b and c, x%l[]y yields "xa" and
    // "b" and leaves "c" in current, which goes on to become "cy". An empty list adds nothing, so
    // the parameter itself still counts.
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

namespace {

// A "$" or "%" form inside a function parameter.
bool readParameterExpansion(QRUserParser& parser, Scanner& scan, QStringList& params, bool skipOnly, char16_t c)
{
    QRCommand& frame = scan.frame;
    scan.flushBlank();
    if (skipOnly)
        return appendSkipped(parser, frame, scan.out, c == u'$');
    if (c == u'$') {
        // The frame points at this parameter list only while the identifier runs. The earlier
        // pointer is put back on failure too, so nested calls do not disturb each other.
        QStringList* saved = frame.returnParameterList();
        frame.setReturnParameterList(&params);
        const bool ok = parser.parseIdentifier(frame, scan.out);
        frame.setReturnParameterList(saved);
        return ok;
    }
    // Inside quotes a list stays one parameter, its elements joined by commas.
    if (scan.quoted)
        return parser.parseVariable(frame, scan.out);
    return appendVariableParameters(parser, frame, params, scan.out);
}

} // namespace

bool QRUserParser::parseFncSingleParam(QRCommand& frame, QStringList& params, bool skipOnly)
{
    frame.enterContext(QStringLiteral("parseFncSingleParam"));
    frame.skipSpace();
    QString current;
    Scanner scan{*this, frame, current};
    // Counts unquoted parentheses opened within this parameter, so (1)+2 keeps its own ")". A
    // comma ends the parameter at any depth.
    int depth = 0;
    for (;;) {
        scan.copyRun(ParameterMarks);
        const char16_t c = frame.currentUnicode();
        if (c == 0 || c == u'\n')
            return frame.error(scan.quoted ? QRError::UnexpectedEndInString : QRError::UnexpectedEndInFunctionParameters);
        if (scan.readQuoteEscapeOrAt(c))
            continue;
        if (c == u'$' || c == u'%') {
            if (!readParameterExpansion(*this, scan, params, skipOnly, c))
                return false;
            continue;
        }
        if (!scan.quoted) {
            if (isBlank(QChar(c))) {
                scan.skipBlanks();
                continue;
            }
            if (c == u',' || (c == u')' && depth == 0))
                break;
            depth += c == u'(' ? 1 : (c == u')' ? -1 : 0);
        }
        scan.appendLiteral(c);
    }
    // Empty parameters count: (,) gives two empty strings. The separator stays at the cursor for
    // extractParameters to judge.
    params.append(current);
    return frame.leaveContext();
}

bool QRUserParser::extractParameters(QRCommand& frame, QStringList& params)
{
    frame.enterContext(QStringLiteral("extractParameters"));
    frame.skipSpace();
    // Without this case "()" would yield one empty parameter instead of none.
    if (frame.current() == u')') {
        frame.advance(1);
        return frame.leaveContext();
    }
    for (;;) {
        // A parameter can contain further calls that come back here, so each takes a nesting level
        // and can be refused. The level is given back before the result is tested, which keeps the
        // count even on failure.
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
    // No parenthesis means no parameters and is a success. It must follow the name directly, since
    // blanks are not skipped here.
    if (frame.current() != u'(')
        return true;
    frame.advance(1);
    return extractParameters(frame, params);
}

bool QRUserParser::parseCallbackCommand(QRCommand& frame, QStringList& params, QString& body)
{
    // The parameters are evaluated now, but the body is only passed over and kept as raw text.
    // Parentheses are required even when empty.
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
    // One outer pair of braces is removed, so { echo a } and echo a give the same body. The view
    // refers to the frame's buffer until toString copies it.
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    body = text.trimmed().toString();
    return true;
}
