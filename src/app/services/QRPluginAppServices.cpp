// The plug-in catalogue of the preferences window and the plug-ins' "User" menu.
#include "QRPluginAppServices.h"
#include "QRPluginManager.h"
#include <QAction>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

QRPluginAppServices::QRPluginAppServices(QRPluginManager* manager, QMenuBar* menuBar)
    : m_manager(manager), m_menuBar(menuBar)
{
}

QRPluginAppServices::~QRPluginAppServices()
{
    // Each registration is cleared only while it still points here, so an object registered later
    // keeps its place.
    if (QRPlugInCatalogue::shared() == this)
        QRPlugInCatalogue::setShared(nullptr);
    if (QRPluginMenuServices::shared() == this)
        QRPluginMenuServices::setShared(nullptr);
}

void QRPluginAppServices::registerShared()
{
    QRPlugInCatalogue::setShared(this);
    QRPluginMenuServices::setShared(this);
}

QList<QRPlugInInfo> QRPluginAppServices::plugIns() const
{
    QList<QRPlugInInfo> infos;
    // The keys are the prefixes pluginForPrefix takes and the values are file paths. A plug-in
    // that cannot be made is left out of the list.
    const QMap<QString, QString> registered = m_manager->pluginDictionary();
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        const QRPluginPtr plugin = m_manager->pluginForPrefix(it.key());
        if (!plugin)
            continue;
        // The first field is the file name without folder or last suffix, so "/x/my.tool.py" gives
        // "my.tool". infoView compares against the same form, and the two must change together.
        infos.append({QFileInfo(it.value()).completeBaseName(), plugin->displayName(), plugin->comment(),
                      plugin->version(), plugin->author(), plugin->copyright()});
    }
    return infos;
}

QWidget* QRPluginAppServices::infoView(const QString& name) const
{
    const QMap<QString, QString> registered = m_manager->pluginDictionary();
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (QFileInfo(it.value()).completeBaseName() != name)
            continue;
        // The first entry with this name decides: if its plug-in cannot be made the result is
        // null, and later entries are not tried.
        const QRPluginPtr plugin = m_manager->pluginForPrefix(it.key());
        return plugin ? plugin->infoView() : nullptr;
    }
    return nullptr;
}

QMenu* QRPluginAppServices::userMenu() const
{
    if (!m_menuBar)
        return nullptr;
    // The menu is found by its translated title on each call, as no pointer to it is kept.
    // addMenuItem has to build its title from the same context and text, or the menu would not be
    // found again.
    const QString title = QCoreApplication::translate("QRPluginAppServices", "User");
    for (QAction* action : m_menuBar->actions()) {
        if (action->text() == title && action->menu())
            return action->menu();
    }
    return nullptr;
}

void QRPluginAppServices::addMenuItem(QObject* item)
{
    if (!m_menuBar)
        return;
    QMenu* menu = userMenu();
    if (!menu) {
        const QString title = QCoreApplication::translate("QRPluginAppServices", "User");
        menu = new QMenu(title, m_menuBar);
        menu->setObjectName(QStringLiteral("userMenu"));
        const QList<QAction*> items = m_menuBar->actions();
        // The new menu goes in front of the last entry: File, Edit, Help becomes File, Edit, User,
        // Help.
        if (items.isEmpty())
            m_menuBar->addMenu(menu);
        else
            m_menuBar->insertMenu(items.last(), menu);
    }
    if (auto* action = qobject_cast<QAction*>(item))
        menu->addAction(action);
}

void QRPluginAppServices::removeMenuItem(QObject* item)
{
    QMenu* menu = userMenu();
    auto* action = qobject_cast<QAction*>(item);
    if (!menu || !action)
        return;
    menu->removeAction(action);
    // An emptied menu leaves the bar at once, so userMenu no longer finds it while its deletion is
    // pending, and the next addMenuItem builds a new one.
    if (menu->actions().isEmpty()) {
        m_menuBar->removeAction(menu->menuAction());
        menu->deleteLater();
    }
}
