#pragma once
// The app's side of the script plug-ins: the plug-in information the preferences window lists
// (QRPlugInCatalogue, over the plug-in manager) and the main menu's "User" submenu the plug-ins
// add items to (QRPluginMenuServices). Main thread only; the host object carries menu calls of
// other threads here.
#include "QRPlugInCatalogue.h"
#include "QRScriptPluginInterface.h"
#include <QPointer>

class QMenuBar;
class QMenu;
class QRPluginManager;

class QRPluginAppServices : public QRPlugInCatalogue, public QRPluginMenuServices {
public:
    QRPluginAppServices(QRPluginManager* manager, QMenuBar* menuBar);
    ~QRPluginAppServices() override;
    void registerShared();

    // Every registered plug-in that can be made (listing one loads it, as a first use would).
    QList<QRPlugInInfo> plugIns() const override;
    QWidget* infoView(const QString& name) const override;

    void addMenuItem(QObject* item) override;
    void removeMenuItem(QObject* item) override;
    // The "User" submenu, null while there is none.
    QMenu* userMenu() const;

private:
    QRPluginManager* m_manager;
    QPointer<QMenuBar> m_menuBar;
};
