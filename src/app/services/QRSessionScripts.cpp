#include "QRSessionScripts.h"

#include "Paths.h"
#include "QRAliasManager.h"
#include "QREventDispatch.h"
#include "QREventManager.h"
#include "QRPluginAppServices.h"
#include "QRPluginManager.h"
#include "QRPopupsManager.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "QRUserScripts.h"
#include "QuorWindowController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>

QRSessionScripts::QRSessionScripts(QuorWindowController* windows)
    : m_windows(windows), m_plugins(std::make_unique<QRPluginManager>(Paths::plugInsDir()))
{
    QRPluginManager::setShared(m_plugins.get());
    QRUserParser::sharedUserParser()->setPluginHost(m_plugins.get());
    QREventDispatch::setPluginTargets(m_plugins.get());
    m_pluginServices = std::make_unique<QRPluginAppServices>(m_plugins.get(), windows->window()->findChild<QMenuBar*>());
    m_pluginServices->registerShared();
    m_plugins->loadPluginList();
}

void QRSessionScripts::loadUserScripts()
{
    // Their module (Qt Qml) is loaded now only when the scripts folder holds a script.
    QRUserScripts* userScripts = QRUserScripts::shared();
    QREventDispatch::setScriptTargets(userScripts);
    QRUserParser::sharedUserParser()->setAppleScriptHost(userScripts);
    userScripts->loadIfFolderHasScripts();
}

QRSessionScripts::~QRSessionScripts()
{
    QRUserParser::sharedUserParser()->setPluginHost(nullptr);
    QREventDispatch::setPluginTargets(nullptr);
    m_pluginServices.reset();
    m_plugins.reset();
}

void QRSessionScripts::runStartup(QRScriptHost* scripts)
{
    const QString script = Paths::resourcesDir() + QStringLiteral("/initscript.qrs");
    if (QFileInfo(script).isFile()) {
        // Its menus are the program's own: they alone are no change to write to the user's file.
        QRPopupsManager::defineProgramMenus([&] { scripts->runScriptFile(script, nullptr); });
    } else {
        m_windows->displayClientLine(
            QCoreApplication::translate("QRSessionScripts", "The start-up script %1 is missing.").arg(script), nullptr);
    }
    // The user's event handlers and aliases, after the start-up script as the order has it.
    QREventManager::sharedEventManager()->loadEvents();
    QRAliasManager::sharedAliasManager()->loadAlias();
}

void QRSessionScripts::unloadCachedPlugins()
{
    m_plugins->unloadCachedPlugins();
}
