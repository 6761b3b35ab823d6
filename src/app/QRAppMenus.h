#pragma once
// The popup menus (the scripts' menus), the main window's menu bar and the toolbar's items, given
// the work that the windows floor cannot reach itself: the connection sheets, Quit, the preferences
// window, the drawer, the channels bar, the windows beside the main one and the voice chat. Made by
// the delegate at start-up, after the main window and its actions. Main thread only.

#include "QRSheetServices.h"

#include <functional>
#include <memory>

class QRMainMenu;
class QRMainWindowActions;
class QRPopupMenuPresenter;
class QRScriptHost;
class QuorConnectionController;
class QuorWindowController;

class QRAppMenus {
public:
    // The popup menus run their items through scripts and are the scripts' menu services until the
    // menus go. quit(ask) quits, asking first when ask is true. windows, connections, actions and
    // scripts are not owned and must outlive the menus.
    QRAppMenus(QuorWindowController* windows, QuorConnectionController* connections, QRMainWindowActions* actions,
               QRScriptHost* scripts, std::function<void(bool ask)> quit);
    ~QRAppMenus();

    QRPopupMenuPresenter* popups() const { return m_popups.get(); }
    QRMainMenu* mainMenu() const { return m_mainMenu.get(); }

private:
    void makePopups(QRScriptHost* scripts);
    void installMenuHandlers();
    void installToolbarServices();
    void openSheet(void (QRSheetServices::*opener)(QWidget*));

    QuorWindowController* m_windows;
    std::function<void(bool ask)> m_quit;
    std::unique_ptr<QRPopupMenuPresenter> m_popups;
    std::unique_ptr<QRMainMenu> m_mainMenu;
};
