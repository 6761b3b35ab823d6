// Passing over the arguments of the commands with a shape of their own: callbacks and loops,
// IF with its ELSE, SWITCH with its labels, and FOR.
#include "QRCommand.h"
#include "QRError.h"
#include "QRUserParser.h"

namespace {

// The "(...)" that follows IF, WHILE, SWITCH, a CASE label and the callback commands, with the
// white space around it.
bool skipParenthesisedHead(QRUserParser& parser, QRCommand& frame)
{
    // White space here includes line feeds, so the "(" and the body behind the ")" may each stand
    // on a later line.
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    if (!parser.skipExpressionBody(frame))
        return false;
    frame.skipWhiteSpace();
    return true;
}

} // namespace

// The colon is optional: `case(1): x` and `case(1) x` both leave the cursor on `x`.
void QRUserParser::skipLabelColon(QRCommand& frame)
{
    frame.skipWhiteSpace();
    if (frame.current() == u':') {
        frame.advance(1);
        frame.skipWhiteSpace();
    }
}

bool QRUserParser::skipCallbackCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipCallbackCommand"));
    if (!skipParenthesisedHead(*this, frame) || !skipCommand(frame))
        return false;
    return frame.leaveContext();
}

// The body is exactly one command. An empty loop body written as ";" counts as one, since
// skipSingleCommand accepts it.
bool QRUserParser::skipIterationCommand(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipIterationCommand"));
    if (!skipParenthesisedHead(*this, frame) || !skipCommand(frame))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipIf(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipIf"));
    if (!skipParenthesisedHead(*this, frame) || !skipCommand(frame))
        return false;
    // The search for ELSE may cross several lines. When there is none, the cursor returns here and
    // the white space is left for the caller.
    const qsizetype afterBranch = frame.parserPtr();
    frame.skipWhiteSpace();
    if (frame.startsWithKeyword(u"else")) {
        frame.advance(4);
        frame.skipWhiteSpace();
        // An `else if` needs no case of its own: the IF is the single command behind ELSE and
        // recurses. For the same reason an ELSE belongs to the nearest open IF, which looks for it
        // first.
        if (!skipCommand(frame))
            return false;
    } else {
        frame.setParserPtr(afterBranch);
    }
    return frame.leaveContext();
}

bool QRUserParser::skipCaseLabel(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipCaseLabel"));
    if (!skipParenthesisedHead(*this, frame))
        return false;
    skipLabelColon(frame);
    if (!skipCommand(frame))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipDefaultLabel(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipDefaultLabel"));
    skipLabelColon(frame);
    if (!skipCommand(frame))
        return false;
    return frame.leaveContext();
}

bool QRUserParser::skipSwitch(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipSwitch"));
    if (!skipParenthesisedHead(*this, frame))
        return false;
    if (frame.current() != u'{')
        return frame.error(QRError::OpenBraceExpected);
    const bool ok = frame.walkBlock([&] {
        if (frame.startsWithKeyword(u"case") || frame.startsWithKeyword(u"match")
            || frame.startsWithKeyword(u"regexp")) {
            // The step is the length of the keyword found: 4 for `case`, 5 for `match`, 6 for
            // `regexp`.
            frame.advance(frame.startsWithKeyword(u"case") ? 4 : (frame.startsWithKeyword(u"match") ? 5 : 6));
            return skipCaseLabel(frame);
        }
        if (frame.startsWithKeyword(u"default")) {
            frame.advance(7);
            return skipDefaultLabel(frame);
        }
        // A label takes just one command, so in `case(1): a; break;` the `break` arrives as an
        // item of its own. A second ordinary command in its place would reach the error below.
        if (frame.startsWithKeyword(u"break")) {
            frame.advance(5);
            return skipNormalCommand(frame);
        }
        if (frame.current() == u'#') {
            skipComment(frame);
            return true;
        }
        return frame.error(QRError::CaseKeywordExpected);
    });
    if (!ok)
        return false;
    return frame.leaveContext();
}

// With `(%i = 0; %i < 3; %i++)`, skipSingleCommand passes the first part and its ";",
// skipForCondition stops on the second ";", and skipLValueCommand stops on ")".
bool QRUserParser::skipFor(QRCommand& frame)
{
    frame.enterContext(QStringLiteral("skipFor"));
    frame.skipWhiteSpace();
    if (frame.current() != u'(')
        return frame.error(QRError::OpenParenthesisExpected);
    frame.advance(1);
    frame.skipWhiteSpace();
    if (!skipSingleCommand(frame))
        return false;
    frame.skipWhiteSpace();
    if (!skipForCondition(frame))
        return false;
    if (frame.atEnd())
        return frame.error(QRError::UnexpectedEndInExpression);
    frame.advance(1); // ";"
    frame.skipWhiteSpace();
    // The step part may be empty, as in `for(;;)`.
    if (frame.current() == u')') {
        frame.advance(1);
    } else {
        if (!skipLValueCommand(frame, true))
            return false;
        // The step part can also stop at a ";", a line feed, an open block's "}" or the end, so
        // the ")" has to be checked.
        if (frame.current() != u')')
            return frame.error(QRError::UnexpectedEndInExpression);
        frame.advance(1);
    }
    frame.skipWhiteSpace();
    if (!skipCommand(frame))
        return false;
    return frame.leaveContext();
}
