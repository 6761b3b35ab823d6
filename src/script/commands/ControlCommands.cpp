// The script control commands.
#include "ControlCommands.h"
#include "QRCommand.h"
#include "QRCommandTable.h"
#include "QRUserParser.h"

namespace {

bool cmdEcho(QRUserParser& parser, QRCommand& frame)
{
    frame.enterContext(QStringLiteral("echo"));
    QString text;
    if (!parser.parseCmdFinalPart(frame, text))
        return false;
    parser.displayLine(text, {}, frame.context());
    return frame.leaveContext();
}

} // namespace

void ControlCommands::registerHandlers(QRCommandTable& table)
{
    table.registerHandler(QStringLiteral("cmdEcho"), cmdEcho);
}
