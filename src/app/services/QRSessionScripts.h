#pragma once
// What a session loads once, in this order: the script plug-ins (listed, and those that ask for it
// loaded) with what they ask of the app (the catalogue, the "User" menu); the user's scripts, whose
// handlers hear events and stand in for unknown commands; then the start-up script; then the
// user's event handlers and aliases. The plug-ins go with the object. Main thread only.

#include <memory>

class QRPluginAppServices;
class QRPluginManager;
class QRScriptHost;
class QuorWindowController;

class QRSessionScripts {
public:
    // The plug-ins; their "User" menu goes into the menu bar of
    // windows' main window. windows must outlive the object.
    explicit QRSessionScripts(QuorWindowController* windows);
    ~QRSessionScripts();

    // The user's scripts. Their loading may run an event loop.
    void loadUserScripts();
    // The start-up script through scripts (a missing one is a console line), then the user's event
    // handlers and aliases.
    void runStartup(QRScriptHost* scripts);
    // At quit: the plug-ins loaded on demand are unloaded.
    void unloadCachedPlugins();

private:
    QuorWindowController* m_windows;
    std::unique_ptr<QRPluginManager> m_plugins;
    std::unique_ptr<QRPluginAppServices> m_pluginServices;
};
