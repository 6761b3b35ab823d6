// The tabular list displays are their own command group; until it is part of the program these
// listings say so in the context instead of showing nothing.
#include "CommandListings.h"
#include "QRUserParser.h"

namespace {
void notAvailable(QRUserParser& parser, const char* what, QRContext* context)
{
    parser.displayLine(QStringLiteral("%1: the list display is not available yet").arg(QLatin1String(what)), {},
                       context);
}
} // namespace

void CommandListings::showProcessList(QRUserParser& parser, QRContext* context)
{
    notAvailable(parser, "EXTPROC", context);
}

void CommandListings::showIgnoreList(QRUserParser& parser, IRCConnection*, QRContext* context)
{
    notAvailable(parser, "IGNORE", context);
}

void CommandListings::showNotifyList(QRUserParser& parser, IRCConnection*, QRContext* context)
{
    notAvailable(parser, "NOTIFY", context);
}
