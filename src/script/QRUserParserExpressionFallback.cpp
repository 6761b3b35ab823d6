// Minimal expressions and assignments for the interpreter's own tests.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

bool QRUserParser::evaluateExpression(QRCommand& frame, qint32& result, bool strict)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseOperator(QRCommand& frame, QRDataType& target)
{
    return frame.error(QRError::FeatureNotAvailable);
}
