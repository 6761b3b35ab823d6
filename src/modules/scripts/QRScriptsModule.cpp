// The scripts module: the user scripts (JavaScript on Qt Qml's engine, the script component's
// thread and the manager of the loaded scripts), which the program loads when a script is first
// needed (QRUserScripts). Its one export hands out the shared manager.
#include "QRASManager.h"
#include "QRUserScriptManager.h"

extern "C" Q_DECL_EXPORT QRUserScriptManager* quorSharedUserScriptManager()
{
    return QRASManager::sharedASManager();
}
