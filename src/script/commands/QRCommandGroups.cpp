// One line per command group: the group's handlers enter the table here.
#include "QRCommandGroups.h"
#include "AliasEventTimerCommands.h"
#include "ControlCommands.h"

void QRCommandGroups::registerAll(QRCommandTable& table)
{
    ControlCommands::registerHandlers(table);
    AliasEventTimerCommands::registerHandlers(table);
}
