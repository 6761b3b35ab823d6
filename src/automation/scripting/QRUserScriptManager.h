#pragma once
// The user scripts as the rest of the program reaches them. The scripts themselves (the script
// component, the script objects and their manager QRASManager) are built into the scripts module
// lib/libquor-scripts.so, which alone links Qt Qml; libquor calls them through this interface only,
// on the manager the module's one exported function hands out (the program loads the module on
// first use: QRUserScripts). Any thread, as QRASManager says.
#include "QREventTargets.h"
#include "QRScriptServices.h"

#include <QString>

class QRUserScriptManager : public QREventScriptTargets, public QRAppleScriptHost {
public:
    // The count of loaded scripts both bases ask for.
    int numberOfRunningAS() const override = 0;
    // What the action response does: re-runs the script of path when it is loaded, else loads
    // it; queued, without waiting. A failure is shown as a line of the console.
    virtual void runAppleScriptLater(const QString& path) = 0;
    // Sends quit to every loaded script (idle timers stop, unload handlers run); the list stays.
    virtual void shutdown() = 0;
};

inline constexpr char QRScriptsModuleName[] = "quor-scripts";
// The module's shared manager (made on the first call, on the caller's thread, over the shared
// script component and the scripts folder), which lives for the whole run.
using QRSharedUserScriptManager = QRUserScriptManager* (*)();
inline constexpr char QRSharedUserScriptManagerName[] = "quorSharedUserScriptManager";
