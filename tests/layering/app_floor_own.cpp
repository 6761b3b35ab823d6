// A file of the windows' floor including its own floor and those below it, by name alone.
#include "DCCStatusMonitor.h"
#include "QRChannelView.h"
#include "QRMainMenu.h"
#include "QRMainWindow.h"
#include "QRToolbarController.h"
#include "QuorWindowController.h"
