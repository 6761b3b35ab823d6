// A file of the main window's parts (menus/, toolbar/ ...) that includes a window beside it.
#include "DCCStatusMonitor.h"
