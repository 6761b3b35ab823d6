// The statement loop and the dispatch of one statement.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Sets FeatureNotAvailable on the frame for each form of statement and for child frames, reading
// no text. When EVENTEXE runs a handler through parseCommand, the error lands in the child frame
// and is printed from there.
bool QRUserParser::parseCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseCommandBlock(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseSingleCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::parseLValueCommand(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::runChildFrame(QRCommand& frame, const QString& code, const QStringList& params, QString& returned, bool withParams)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::commandNotAvailable(QRCommand& frame, const QRCommandRow& row)
{
    return frame.error(QRError::FeatureNotAvailable);
}
