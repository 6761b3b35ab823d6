// One line per function group: the group's functions enter the table here.
#include "QRFunctionGroups.h"
#include "CryptFunctions.h"
#include "DCCFunctions.h"
#include "IdentityFunctions.h"
#include "PreferenceFunctions.h"
#include "QRFunctionTable.h"
#include "SystemFunctions.h"
#include "TextFunctions.h"
#include "WindowFunctions.h"

// Passes one table to each function group in turn, and each group enters its own names. The groups
// share nothing here but that table, and a group without a call here stays unknown to scripts.
void QRFunctionGroups::registerAll(QRFunctionTable& table)
{
    TextFunctions::registerHandlers(table);
    SystemFunctions::registerHandlers(table);
    CryptFunctions::registerHandlers(table);
    PreferenceFunctions::registerHandlers(table);
    IdentityFunctions::registerHandlers(table);
    WindowFunctions::registerHandlers(table);
    DCCFunctions::registerHandlers(table);
}
