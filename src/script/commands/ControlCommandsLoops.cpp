// IF/ELSE, WHILE, FOR, FOREACH and SWITCH: each runs the parts it takes and passes over the others,
// so the cursor always ends behind the whole construct. A BREAK in a body ends the nearest loop or
// SWITCH, which then goes on as if the body had completed.
#include "ControlCommands.h"
#include "QRCommand.h"
#include "QRError.h"
#include "QuorExtension.h"
#include "QRUserParser.h"

namespace {

// Only checks for "(" and leaves the cursor on it. Callers that evaluate a condition step over it
// themselves, while SWITCH and its labels hand it on to extractFunctionParameters().
bool openParenthesis(QRCommand& frame)
{
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    return true;
}

// After a body stopped: true when it stopped on BREAK, which is then handled and the names it
// left on the context stack dropped.
bool handledBreak(QRCommand& frame, qsizetype stackSize)
{
    // A body also stops on errors, RETURN and HALT; those must not be swallowed, so the caller
    // returns false for them.
    if (!frame.breakEncountered())
        return false;
    frame.setBreakHandled();
    // stackSize was taken after the construct entered its own name, which therefore survives for
    // its leaveContext(). A BREAK inside an IF in a WHILE leaves "if" and "break" above "while",
    // and both are dropped here.
    frame.truncateContextStack(stackSize);
    return true;
}

// Puts the cursor behind the body: where the last completed run ended, else by passing over it.
bool moveBehindBody(QRUserParser& parser, QRCommand& frame, qsizetype bodyStart, qsizetype bodyEnd)
{
    // -1 means that no run has completed, as with a BREAK in the first pass or a loop without
    // passes. The cursor may then stand in the middle of the body, so it goes back to the start
    // and the body is skipped as a whole.
    if (bodyEnd >= 0) {
        frame.setParserPtr(bodyEnd);
        return true;
    }
    frame.setParserPtr(bodyStart);
    return parser.skipCommand(frame);
}

// The condition of FOR, which ends at conditionEnd.
bool evaluateLimited(QRUserParser& parser, QRCommand& frame, qsizetype start, qsizetype end, qint32& result)
{
    frame.setParserPtr(start);
    // The limit keeps the evaluation from reading past the ";" into the step. It is put back on
    // failure too, because the frame goes on being used.
    const qsizetype saved = frame.setScanLimit(end);
    const bool ok = parser.evaluateExpression(frame, result, false);
    frame.restoreScanLimit(saved);
    return ok;
}

} // namespace

// False can mean a BREAK as well as an error, so callers that loop must ask handledBreak() before
// they give up.
bool ControlCommands::runBody(QRUserParser& parser, QRCommand& frame)
{
    frame.skipWhiteSpace();
    return frame.current() == u'{' ? parser.parseCommandBlock(frame) : parser.parseSingleCommand(frame);
}

// One branch is run and the other skipped, so the cursor passes both. A BREAK in the branch is not
// handled here: the false goes up to the loop or SWITCH around it.
bool ControlCommands::cmdIf(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("if"));
    if (!openParenthesis(frame))
        return false;
    frame.advance(1);
    qint32 condition = 0;
    if (!parser.evaluateExpression(frame, condition, true))
        return false;
    frame.skipWhiteSpace();
    if (!(condition ? runBody(parser, frame) : parser.skipCommand(frame)))
        return false;
    // Looking for "else" moves over white space, line feeds included. Without an "else" the cursor
    // returns here, so the caller finds the text after the branch untouched.
    const qsizetype afterBranch = frame.parserPtr();
    frame.skipWhiteSpace();
    if (!frame.startsWithKeyword(u"else")) {
        frame.setParserPtr(afterBranch);
        return frame.leaveContext();
    }
    frame.advance(4);
    frame.skipWhiteSpace();
    // For "else if" the body is a single statement, another IF, so chains need no code of their
    // own.
    if (!(condition ? parser.skipCommand(frame) : runBody(parser, frame)))
        return false;
    return frame.leaveContext();
}

bool ControlCommands::cmdWhile(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("while"));
    if (!openParenthesis(frame))
        return false;
    frame.advance(1);
    const qsizetype conditionStart = frame.parserPtr();
    qint32 condition = 0;
    // The first evaluation also finds out where the body begins, since the condition has to be
    // read to its closing ")" first.
    if (!parser.evaluateExpression(frame, condition, true))
        return false;
    frame.skipWhiteSpace();
    const qsizetype bodyStart = frame.parserPtr();
    const qsizetype stackSize = frame.contextStackCount();
    qsizetype bodyEnd = -1;
    // A condition that is false from the start still needs the body skipped, or it would run as
    // the next statement.
    if (!condition) {
        if (!parser.skipCommand(frame))
            return false;
        return frame.leaveContext();
    }
    for (;;) {
        // Asked before every pass; a refusal ends the loop as a failure, even when its condition
        // stays true.
        if (!QRUserParser::consumeStep(frame))
            return false;
        frame.setParserPtr(bodyStart);
        if (!runBody(parser, frame)) {
            if (!handledBreak(frame, stackSize))
                return false;
            if (!moveBehindBody(parser, frame, bodyStart, bodyEnd))
                return false;
            return frame.leaveContext();
        }
        // The end must be kept before the cursor goes back to the condition, since evaluating that
        // again leaves it in front of the body.
        bodyEnd = frame.parserPtr();
        frame.setParserPtr(conditionStart);
        if (!parser.evaluateExpression(frame, condition, true))
            return false;
        if (!condition) {
            frame.setParserPtr(bodyEnd);
            return frame.leaveContext();
        }
    }
}

// Runs the first part, then only locates the condition, step and body before anything else is
// evaluated. For "(%i = 0; %i < 2; %i++)" the condition is evaluated three times, and body and
// step run twice, with %i at 0 and 1.
bool ControlCommands::cmdFor(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("for"));
    if (!openParenthesis(frame))
        return false;
    frame.advance(1);
    frame.skipWhiteSpace();
    // The first part runs as an ordinary statement, which also takes its ";", so the condition
    // starts right behind it.
    if (!parser.parseSingleCommand(frame))
        return false;
    frame.skipWhiteSpace();
    const qsizetype conditionStart = frame.parserPtr();
    // Passes over the condition unevaluated and stops on its ";", which becomes the limit for
    // evaluateLimited().
    if (!parser.skipForCondition(frame))
        return false;
    const qsizetype conditionEnd = frame.parserPtr();
    frame.advance(1); // ";"
    frame.skipWhiteSpace();
    const qsizetype stepStart = frame.parserPtr();
    // The step may be empty, as in "(%i = 0; %i < 2;)"; start and end are then equal and the loop
    // below leaves the step out.
    if (frame.current() != u')') {
        if (!parser.skipLValueCommand(frame, true))
            return false;
        if (frame.current() != u')')
            return frame.error(QRError::UnexpectedEndInExpression);
    }
    const qsizetype stepEnd = frame.parserPtr();
    frame.advance(1); // ")"
    frame.skipWhiteSpace();
    const qsizetype bodyStart = frame.parserPtr();
    const qsizetype stackSize = frame.contextStackCount();
    qsizetype bodyEnd = -1;
    qint32 condition = 0;
    if (!evaluateLimited(parser, frame, conditionStart, conditionEnd, condition))
        return false;
    while (condition) {
        if (!QRUserParser::consumeStep(frame))
            return false;
        frame.setParserPtr(bodyStart);
        if (!runBody(parser, frame)) {
            if (!handledBreak(frame, stackSize))
                return false;
            // A BREAK leaves without running the step or testing the condition again, so the loop
            // variable keeps its value.
            break;
        }
        bodyEnd = frame.parserPtr();
        if (stepEnd > stepStart) {
            frame.setParserPtr(stepStart);
            // The step is parsed from the same text on each pass; the limit stops it before ")" so
            // that it cannot run on into the body.
            const qsizetype saved = frame.setScanLimit(stepEnd);
            const bool ok = parser.parseLValueCommand(frame);
            frame.restoreScanLimit(saved);
            if (!ok)
                return false;
        }
        if (!evaluateLimited(parser, frame, conditionStart, conditionEnd, condition))
            return false;
    }
    // Reached after the last pass, after a BREAK and when there was no pass at all; in each case
    // the cursor has to end behind the body.
    if (!moveBehindBody(parser, frame, bodyStart, bodyEnd))
        return false;
    return frame.leaveContext();
}

// --- FOREACH -------------------------------------------------------------------------------------

namespace {

// Puts one item into the loop target. Only an array element can fail, when its index is not
// accepted; other kinds do not get here, because FOREACH has refused them.
bool storeItem(const QRDataType& target, const QString& item)
{
    QRDataContainer& store = *target.container;
    switch (target.kind) {
    case QRDataType::Scalar:
        store.addVariable(target.name, item);
        return true;
    case QRDataType::DictionaryEntry:
        store.setValueForKey(item, target.key, target.name);
        return true;
    case QRDataType::ArrayElement:
        return store.insertValue(item, target.index, target.name);
    default:
        return true;
    }
}

} // namespace

bool ControlCommands::cmdForeach(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("foreach"));
    if (!openParenthesis(frame))
        return false;
    frame.advance(1);
    frame.skipSpace();
    // A "$" name cannot be assigned to, so it is refused; it is read first, and a malformed one
    // fails there with false.
    if (frame.current() == u'$') {
        if (!parser.skipIdentifier(frame))
            return false;
        return frame.error(QRError::VariableExpected);
    }
    if (frame.current() != u'%')
        return frame.error(QRError::VariableOrIdentifierExpected);
    QRDataType target;
    if (!parser.lookupDataType(frame, target))
        return false;
    // The target is created when it does not exist yet, even if the list turns out empty. An
    // existing variable keeps its value in that case, since storeItem() is then never called.
    if (target.kind == QRDataType::Scalar && !target.value)
        target.container->addVariable(target.name, QString());
    else if (target.kind == QRDataType::DictionaryEntry && !target.dictionaryExists)
        target.container->addDictionary(target.name, {});
    else if (target.kind == QRDataType::ArrayElement && !target.arrayExists)
        target.container->addArray(target.name, {});
    else if (target.kind != QRDataType::Scalar && target.kind != QRDataType::DictionaryEntry
             && target.kind != QRDataType::ArrayElement)
        return frame.error(QRError::VariableExpected);
    frame.skipSpace();
    // The comma between the variable and the list is optional.
    if (frame.current() == u',')
        frame.advance(1);
    QStringList items;
    // The items are evaluated once, before the first pass, so changes the body makes to variables
    // do not alter the list.
    if (!parser.extractParameters(frame, items))
        return false;
    frame.skipWhiteSpace();
    const qsizetype bodyStart = frame.parserPtr();
    const qsizetype stackSize = frame.contextStackCount();
    qsizetype bodyEnd = -1;
    // The target is set before each pass and not restored afterwards: with the items a, b and c
    // and a BREAK in the second pass it still holds b.
    for (const QString& item : items) {
        if (!storeItem(target, item))
            return frame.error(QRError::InvalidArrayIndex);
        frame.setParserPtr(bodyStart);
        if (!runBody(parser, frame)) {
            if (!handledBreak(frame, stackSize))
                return false;
            break;
        }
        bodyEnd = frame.parserPtr();
    }
    if (!moveBehindBody(parser, frame, bodyStart, bodyEnd))
        return false;
    return frame.leaveContext();
}

// --- SWITCH --------------------------------------------------------------------------------------

namespace {

enum class LabelKind { Case, Match, Regexp };

// Without the S switch exact is false and case is ignored: "Yes" matches the label "yes". Match
// and Regexp labels share one function and differ only in the flag that selects regular expression
// syntax.
bool labelMatches(LabelKind kind, const QString& value, const QString& label, bool exact)
{
    switch (kind) {
    case LabelKind::Case:
        return value.compare(label, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    case LabelKind::Match:
    case LabelKind::Regexp:
        return QuorExtension::matchRegularExpression(value, label, !exact, kind == LabelKind::Regexp, nullptr);
    }
    return false;
}

struct SwitchState {
    QString value;
    bool exact = false;
    // Set by a BREAK that took effect; the remaining labels are then passed over without being
    // evaluated.
    bool finished = false;
    // Whether the latest label applied and its statement completed; it decides if a "break"
    // standing between the labels counts.
    bool matched = false;
    qsizetype stackSize = 0;
};

// Runs the statement of a label that applies; a BREAK in it finishes the SWITCH.
bool runLabelBody(QRUserParser& parser, QRCommand& frame, SwitchState& state)
{
    frame.skipWhiteSpace();
    // After a BREAK the cursor may stand anywhere inside the statement, so its start is kept to
    // skip it as a whole and go on with the next label.
    const qsizetype start = frame.parserPtr();
    if (ControlCommands::runBody(parser, frame)) {
        state.matched = true;
        return true;
    }
    if (!handledBreak(frame, state.stackSize))
        return false;
    state.finished = true;
    frame.setParserPtr(start);
    return parser.skipCommand(frame);
}

// Each label is tested on its own until the SWITCH is finished, so without a BREAK a later label
// that also matches runs too. length is that of the keyword, which the cursor still stands on.
bool caseLabel(QRUserParser& parser, QRCommand& frame, SwitchState& state, LabelKind kind, int length)
{
    frame.advance(length);
    if (state.finished)
        return parser.skipCaseLabel(frame);
    if (!openParenthesis(frame))
        return false;
    QStringList labels;
    if (!parser.extractFunctionParameters(frame, labels))
        return false;
    QRUserParser::skipLabelColon(frame);
    // Only the first parameter of the label is compared; a label with none compares as an empty
    // string.
    if (labelMatches(kind, state.value, labels.value(0), state.exact))
        return runLabelBody(parser, frame, state);
    // Must be reset so that the "break" behind this label is ignored. With the value b and the
    // labels a and b, each followed by "break", the first one does nothing and the second ends the
    // SWITCH.
    state.matched = false;
    return parser.skipCommand(frame);
}

// Runs wherever it stands in the block unless a BREAK came before it: placed first it runs ahead
// of the cases, and it also runs after a matching case that had no BREAK.
bool defaultLabel(QRUserParser& parser, QRCommand& frame, SwitchState& state)
{
    frame.advance(7);
    if (state.finished)
        return parser.skipDefaultLabel(frame);
    QRUserParser::skipLabelColon(frame);
    return runLabelBody(parser, frame, state);
}

bool switchElement(QRUserParser& parser, QRCommand& frame, SwitchState& state)
{
    if (frame.startsWithKeyword(u"case"))
        return caseLabel(parser, frame, state, LabelKind::Case, 4);
    if (frame.startsWithKeyword(u"match"))
        return caseLabel(parser, frame, state, LabelKind::Match, 5);
    if (frame.startsWithKeyword(u"regexp"))
        return caseLabel(parser, frame, state, LabelKind::Regexp, 6);
    if (frame.startsWithKeyword(u"default"))
        return defaultLabel(parser, frame, state);
    // A "break" directly in the block, behind a label's statement, is handled here and never
    // reaches the BREAK command, so there is no flag or context name to clean up.
    if (frame.startsWithKeyword(u"break")) {
        frame.advance(5);
        if (state.matched || state.finished)
            state.finished = true;
        return parser.skipNormalCommand(frame);
    }
    if (frame.current() == u'#') {
        parser.skipComment(frame);
        return true;
    }
    return frame.error(QRError::CaseKeywordExpected);
}

} // namespace

bool ControlCommands::cmdSwitch(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("switch"));
    if (!openParenthesis(frame))
        return false;
    QStringList values;
    if (!parser.extractFunctionParameters(frame, values))
        return false;
    frame.skipWhiteSpace();
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    SwitchState state;
    state.value = values.value(0);
    state.exact = frame.hasSwitch(QStringLiteral("S"));
    // Taken after "switch" was entered, so that a handled BREAK keeps that name for
    // leaveContext().
    state.stackSize = frame.contextStackCount();
    // One state serves all elements of the block. A finished SWITCH is not cut short: the walk
    // goes on to the closing brace with the remaining labels skipped, which brings the cursor
    // behind the construct.
    const bool ok = frame.walkBlock([&] { return switchElement(parser, frame, state); });
    if (!ok)
        return false;
    return frame.leaveContext();
}
