// A file of the app's base floor (kit/, views/, display/ ...) that includes the main window.
#include "QuorWindowController.h"
