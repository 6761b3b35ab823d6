// The "$" identifiers and the "%" variables.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Sets FeatureNotAvailable on the frame for identifiers, variables and type lookups, leaving the
// buffer and data type untouched.
bool QRUserParser::parseIdentifier(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseParameterIdentifier(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

// The condition evaluator calls this for a % in an operand, inside quotes too, and stops when it
// returns false.
bool QRUserParser::parseVariable(QRCommand& frame, QString& buffer)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseVariable(QRCommand& frame, QString& buffer, QRDataType& dataType, bool listExpansion)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::lookupDataType(QRCommand& frame, QRDataType& dataType)
{
    return frame.error(QRError::FeatureNotAvailable);
}
