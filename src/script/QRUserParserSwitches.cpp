// Command switches.
#include "QRUserParser.h"
#include "QRCommand.h"
#include "QRError.h"

// Answers both switch requests with FeatureNotAvailable on the frame and reads no text.
bool QRUserParser::extractSwitches(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}

bool QRUserParser::extractSingleSwitch(QRCommand& frame)
{
    return frame.error(QRError::FeatureNotAvailable);
}
