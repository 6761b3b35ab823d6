#pragma once
// The main window's menu bar: File, Edit, Channel, Window and Help, with the Linux shortcuts
// (the Command key of the stored shortcuts is Ctrl, Option is Alt). Every item is named after its
// action ("closeCurrentChannel", "duplicateChannel", ...) and validated before its menu shows and
// whenever the main window's state changes: items that need a connection or a channel are
// disabled without one, and some are retitled ("Close #quor", "Hide Channels"). The Channel
// menu's "Commands" submenu is rebuilt from the user's popup menu "Commands Menu" each time; its
// items run with the selected nicks, the current channel and the server as parameters. Items
// whose window is built elsewhere take their work through setHandler; an item without its work is
// disabled. Main thread only.

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QRContext;
class QRMainWindowActions;
class QRMenu;
class QRPopupMenuPresenter;
class QuorConnectionController;
class QRMainWindow;

class QRMainMenu : public QObject {
    Q_OBJECT
public:
    // The popup whose items make the "Commands" submenu.
    static inline const QString CommandsMenuName = QStringLiteral("Commands Menu");

    // Builds the menus into the main window's menu bar. None of the arguments is owned; all must
    // outlive the menu.
    QRMainMenu(QRMainWindow* windows, QuorConnectionController* connections, QRMainWindowActions* actions,
               QRPopupMenuPresenter* popups, QObject* parent = nullptr);

    // The help page Help > Quor Help opens: the introduction to the script language shipped in
    // the tree's resources, at its anchor "introduction".
    static QUrl helpURL();

    // The item of that action name; null for an unknown name.
    QAction* action(const QString& name) const;
    // The work of an item built elsewhere (the connection sheets, quitting, the favourites drawer,
    // the channels bar, the separate window, the preferences...); an empty function disables it.
    void setHandler(const QString& name, std::function<void()> run);
    // Whether the favourites drawer is open (the "Show Favorites"/"Hide Favorites" title).
    void setFavoritesOpen(std::function<bool()> open) { m_favoritesOpen = std::move(open); }

    // Sets the enabled state and title of one item by its action name (unknown names: enabled).
    void validateMenuItem(QAction* item);
    void validateAll();
    QRMenu* commandsMenu() const { return m_commands; }
    // The parameters of the "Commands" items: the selected nicks joined by ",", the current
    // channel's name and the current connection's server name (each empty without one).
    QStringList commandsParameters() const;

private:
    struct Item {
        QAction* action = nullptr;
        std::function<void()> run;
    };
    QAction* add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut = {});
    void buildFileMenu(QMenuBar* bar);
    void buildChannelMenu(QMenuBar* bar);
    void buildWindowMenus(QMenuBar* bar);
    void validateMenu(QMenu* menu);
    void run(const QString& name);
    void showHelp();
    void rebuildCommandsMenu();
    bool channelsHidden() const;
    void showHideChannels();
    QRContext* commandsContext() const;

    QRMainWindow* m_windows;
    QuorConnectionController* m_connections;
    QRMainWindowActions* m_actions;
    QRPopupMenuPresenter* m_popups;
    QHash<QString, Item> m_items;
    QRMenu* m_commands = nullptr;
    QVariantMap m_commandsRecord;
    bool m_commandsBuilt = false;
    std::function<bool()> m_favoritesOpen;
};
