// One line per command group: the group's handlers enter the table here.
#include "QRCommandGroups.h"
#include "ControlCommands.h"
#include "IgnoreNotifyCommands.h"
#include "ProcessCommands.h"

void QRCommandGroups::registerAll(QRCommandTable& table)
{
    ControlCommands::registerHandlers(table);
    ProcessCommands::registerHandlers(table);
    IgnoreNotifyCommands::registerHandlers(table);
}
