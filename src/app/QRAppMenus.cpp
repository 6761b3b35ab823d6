/*
 * Builds the popup menus, the menu bar and the toolbar's services, and joins each to the work it
 * starts. Popups come first, because the menu bar is given a pointer to them; handlers and toolbar
 * services follow once their targets exist. The lambdas hold plain pointers, so the window
 * controller must outlive them. Optional parts such as the preferences window are looked up while
 * the handlers are installed, and an absent one simply gets no handler.
 */
#include "QRAppMenus.h"

#include "IRCChannel.h"
#include "QRChannelsBarKeeper.h"
#include "QRDuplicateChannelAction.h"
#include "QRMainMenu.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRPreferencesWindowOpener.h"
#include "QRSWWindowController.h"
#include "QRToolbarController.h"
#include "QRUserParser.h"
#include "QRUsersTable.h"
#include "QRWindowOpeners.h"
#include "QuorWindowController.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

QRAppMenus::QRAppMenus(QuorWindowController* windows, QuorConnectionController* connections,
                       QRMainWindowActions* actions, QRScriptHost* scripts, std::function<void(bool ask)> quit)
    : m_windows(windows), m_quit(std::move(quit))
{
    makePopups(scripts);
    m_mainMenu = std::make_unique<QRMainMenu>(windows, connections, actions, m_popups.get());
    installMenuHandlers();
    installToolbarServices();
}

QRAppMenus::~QRAppMenus()
{
    // Scripts lose their pointer to the popups before the popups are destroyed, and the menu bar,
    // which was given the same pointer, goes before them too.
    QRScriptMenuServices::setShared(nullptr);
    m_mainMenu.reset();
    m_popups.reset();
}

// The popup list starts empty; the start-up script may define menus before the file is read.
void QRAppMenus::makePopups(QRScriptHost* scripts)
{
    QRPopupsManager::load();
    m_popups = std::make_unique<QRPopupMenuPresenter>(scripts);
    QuorWindowController* windows = m_windows;
    m_popups->setMultipleSelection([windows] {
        // A popup of a separate window counts that window's selection; a context window has none.
        QWidget* active = QApplication::activeWindow();
        // The cast of a null active window gives null, so with no active window both tests fall
        // through and the main window's users list is counted.
        if (auto* separate = qobject_cast<QRSWWindowController*>(active))
            return separate->usersTable()->numberOfSelectedUsers() >= 2;
        if (active && active != windows->window())
            return false;
        return windows->usersTable()->numberOfSelectedUsers() >= 2;
    });
    QRScriptMenuServices::setShared(m_popups.get());
}

void QRAppMenus::installMenuHandlers()
{
    m_mainMenu->setHandler(QStringLiteral("openDocument"), [this] { openSheet(&QRSheetServices::manualConnection); });
    m_mainMenu->setHandler(QStringLiteral("newDocument"), [this] { openSheet(&QRSheetServices::addConnection); });
    m_mainMenu->setHandler(QStringLiteral("terminate"), [this] { m_quit(true); });
    // The opener must already be shared when this runs: one that appears later gets no menu
    // handler.
    if (QRPreferencesWindowOpener::shared())
        m_mainMenu->setHandler(QStringLiteral("preferencesWindowOpen"),
                               [] { QRPreferencesWindowOpener::shared()->showPreferencesWindow(); });
    // The search covers the window controller's child objects. The pointer found is captured as it
    // is, so the action must live as long as the menu can call it.
    if (auto* duplicate = m_windows->findChild<QRDuplicateChannelAction*>())
        m_mainMenu->setHandler(QStringLiteral("duplicateChannel"), [duplicate] { duplicate->duplicateChannel(); });
    QuorWindowController* windows = m_windows;
    m_mainMenu->setHandler(QStringLiteral("toggleDrawer"), [windows] { windows->toggleDrawer(); });
    m_mainMenu->setFavoritesOpen([windows] { return windows->drawer()->isVisible(); });
    m_mainMenu->setHandler(QStringLiteral("channelsBar"), [windows] { windows->channelsBarKeeper()->toggleChannelsBar(); });
}

// The toolbar's items that open the windows beside the main one.
void QRAppMenus::installToolbarServices()
{
    QuorWindowController* windows = m_windows;
    QRToolbarController::Services services;
    if (QRWindowOpeners::has(QStringLiteral("scriptCenter")))
        services.scriptCenter = [] { QRWindowOpeners::open(QStringLiteral("scriptCenter")); };
    services.drawerIsOpen = [windows] { return windows->drawer()->isVisible(); };
    services.setDrawerOpen = [windows](bool open) { windows->setDrawerOpen(open); };
    // The context goes to a separate window of its own; the main window controller is passed
    // along.
    services.duplicateChannel = [windows](QRContext* context) { QRSWWindowController::openForContext(context, windows); };
    services.channelAttributes = [windows](IRCChannel* channel) {
        if (QRSheetServices* sheets = QRSheetServices::shared())
            sheets->channelAttributes(windows->window(), channel, QRSheetServices::ModesTab);
    };
    if (QRPreferencesWindowOpener::shared())
        services.preferencesWindowOpen = [] { QRPreferencesWindowOpener::shared()->showPreferencesWindow(); };
    // A voice chat offered to the selected user, in its window, as DCC.AUDIOSTREAM -W does.
    services.audioChat = [](IRCChannel* channel, const QString& nick) {
        // The nick is appended unchanged: for bob the parser gets "/dcc.audiostream -w bob", run
        // in the channel's context.
        QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.audiostream -w ") + nick, channel);
    };
    windows->toolbarController()->setServices(services);
}

// The caller picks the sheet by passing a member function. The services are looked up at each
// call, so a menu item chosen while there are none does nothing.
void QRAppMenus::openSheet(void (QRSheetServices::*opener)(QWidget*))
{
    if (QRSheetServices* sheets = QRSheetServices::shared())
        (sheets->*opener)(m_windows->window());
}
