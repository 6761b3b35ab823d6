// The error report of a stopped frame.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Turns a frame's error code into report lines and shows them one at a time in that frame's
// context; both printError forms get their text from errorReportLines.
void QRUserParser::printError(QRCommand& frame)
{
    printError(frame, false, nullptr);
}

void QRUserParser::printError(QRCommand& frame, bool callStackOnly, int* stackFrames)
{
    (void)callStackOnly;
    (void)stackFrames;
    for (const QString& line : errorReportLines(frame))
        displayLine(line, {}, frame.context());
}

QStringList QRUserParser::errorReportLines(const QRCommand& frame) const
{
    return {QStringLiteral("Error in command: %1").arg(QRError::getDescription(frame.errorCode()))};
}
