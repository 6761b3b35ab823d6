// One line per command group: the group's handlers enter the table here.
#include "QRCommandGroups.h"
#include "AliasEventTimerCommands.h"
#include "AppleScriptCommands.h"
#include "ApplicationCommands.h"
#include "DCCCommands.h"
#include "ChannelCommands.h"
#include "ConnectionCommands.h"
#include "ControlCommands.h"
#include "IdentCommands.h"
#include "IgnoreNotifyCommands.h"
#include "MenuCommands.h"
#include "MessageCommands.h"
#include "ProcessCommands.h"
#include "ServerCommands.h"
#include "ServiceCommands.h"

// Fills one command table by handing it to the built-in groups in turn, each of which enters its
// own handlers. The calls run straight through and report nothing back, so a group without a line
// here is simply absent from the table. The table is the only thing the groups share here, and it
// has to exist before the call.
void QRCommandGroups::registerAll(QRCommandTable& table)
{
    ControlCommands::registerHandlers(table);
    MessageCommands::registerHandlers(table);
    ChannelCommands::registerHandlers(table);
    ConnectionCommands::registerHandlers(table);
    ServerCommands::registerHandlers(table);
    AliasEventTimerCommands::registerHandlers(table);
    ProcessCommands::registerHandlers(table);
    IgnoreNotifyCommands::registerHandlers(table);
    MenuCommands::registerHandlers(table);
    ApplicationCommands::registerHandlers(table);
    IdentCommands::registerHandlers(table);
    DCCCommands::registerHandlers(table);
    ServiceCommands::registerHandlers(table);
    AppleScriptCommands::registerHandlers(table);
}
