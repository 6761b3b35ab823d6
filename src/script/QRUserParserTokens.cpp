// Reading a statement's arguments: tokens, final parts, keys, indexes, function parameters.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Answers each request for an argument with FeatureNotAvailable on the frame; the buffers and
// parameter lists are left as the caller passed them.
bool QRUserParser::parseCmdSingleToken(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

// Assignments, KILLTIMER, LOADAS and UNLOADAS take their text through this call and return false
// as soon as it does.
bool QRUserParser::parseCmdFinalPart(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseCmdUpTo(QRCommand& frame, QString& buffer, QChar terminator)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseVariableKey(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseVariableIndex(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseFncSingleParam(QRCommand& frame, QStringList& params, bool skipOnly)
{
    return frame.error(QRError::FeatureNotAvailable);
}

// TIMER calls this once it sees an opening parenthesis; a false result ends it before its block is
// read.
bool QRUserParser::extractFunctionParameters(QRCommand& frame, QStringList& params)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::extractParameters(QRCommand& frame, QStringList& params)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseCallbackCommand(QRCommand& frame, QStringList& params, QString& body)
{
    return frame.error(QRError::FeatureNotAvailable);
}
