// One line per function group: the group's functions enter the table here.
#include "QRFunctionGroups.h"
#include "QRFunctionTable.h"

void QRFunctionGroups::registerAll(QRFunctionTable& table)
{
    (void)table;
}
