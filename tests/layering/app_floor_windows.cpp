// A file of the windows' floor that includes the application delegate.
#include "QuorAppDelegate.h"
