// Passing over code without running it.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Sets FeatureNotAvailable on the frame for statements, switches, variables, expressions and loops
// alike, and returns what frame.error gives. These methods read no text, and their extra arguments
// have no effect. Only skipComment moves the frame forward, and it returns nothing to check.
bool QRUserParser::skipCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipCommandBlock(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipSingleCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

// LOADAS and UNLOADAS call this when the parser has no script host; a false result makes them
// return before giving their own warning.
bool QRUserParser::skipNormalCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipLValueCommand(QRCommand& frame, bool mayEndAtParenthesis)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipSwitches(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipSingleSwitch(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipVariable(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipVariableKey(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipVariableIndex(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipIdentifier(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipExpressionBody(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipForCondition(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipCallbackCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipIterationCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipIf(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipCaseLabel(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipDefaultLabel(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipSwitch(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipFor(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::skipByKind(QRCommand& frame, QRSkipKind kind)
{
    return frame.error(QRError::FeatureNotAvailable);
}
// Works from the current position onward: with `note`, a newline and `y` ahead, the frame ends up
// on `y`.
void QRUserParser::skipComment(QRCommand& frame)
{
    // The end is tested as well because a comment on the last line may have no newline to stop at.
    while (!frame.atEnd() && frame.current() != u'\n')
        frame.advance();
    // The newline is consumed too, so the next read starts on the following line.
    if (frame.current() == u'\n')
        frame.advance();
}
