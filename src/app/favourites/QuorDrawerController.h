#pragma once
// The favourites drawer: the side panel of the main window that keeps the user's standing lists
// in one place (favourite channels, connection profiles, the notify list, the ignore list of the
// current connection, the actions) behind a five-row selector with a count line per list. It
// mirrors each list, sorts it by the stored table settings, opens the sheets that add, edit and
// remove entries and applies what they return, joins and leaves favourites, connects and
// disconnects profiles, and carries each favourite channel's settings (users-table order,
// encryption engine and keys, channel key) from one join of the channel to the next.
//
// Every command finds its entry by the entry's key (channel name, profile id, ignore serial
// number, notify entry, action rule), read from the selected row when the command starts or when
// its sheet opens: a list reloaded or re-sorted meanwhile never turns a command onto another entry.
//
// Main thread only; the notifications it follows are delivered there.

#include "QRAction.h"
#include "QRIgnore.h"
#include "QuorPreferencesObserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class IRCConnection;
class QMenu;
class QPushButton;
class QMimeData;
class QRActionManager;
class QRContext;
class QRDrawerTable;
class QRFavoritesTable;
class QRNotify;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QuorConnectionController;
class QuorPreferences;
class QRMainWindow;
struct Notification;

class QuorDrawerController : public QObject, public QuorPreferencesObserver {
    Q_OBJECT
public:
    // The favourite channel sheet in add mode for a channel named elsewhere (the channel list).
    void addFavoriteChannelNamed(const QString& channel);
    // The selector's rows and the tabs, in this order.
    enum Tab { ChannelsTab = 0, ConnectionsTab, NotifiesTab, IgnoresTab, ActionsTab };

    // windowController may be null (the drawer alone, in tests): sheets then have no parent and a
    // query opened from the notify list is not shown.
    QuorDrawerController(QRMainWindow* windowController, QuorConnectionController* connections,
                         QuorPreferences* preferences, QObject* parent = nullptr);
    ~QuorDrawerController() override;

    QWidget* contentView() const { return m_contentView.get(); }
    QStackedWidget* favoritesTab() const { return m_favoritesTab; }
    QRFavoritesTable* favoritesTable() const { return m_favoritesTable; }
    QRDrawerTable* channelsTable() const { return m_channelsTable; }
    QRDrawerTable* connectionsTable() const { return m_connectionsTable; }
    QRDrawerTable* notifyTable() const { return m_notifyTable; }
    QRDrawerTable* ignoresTable() const { return m_ignoresTable; }
    QRDrawerTable* actionsTable() const { return m_actionsTable; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* removeButton() const { return m_removeButton; }

    // Selects the selector's row and shows its tab.
    void showTab(int tab);
    int selectedTab() const;

    // --- Lists ------------------------------------------------------------------------------
    void loadChannels();
    void loadConnections();
    QList<QVariantMap> channels() const { return m_channels; }
    QList<QVariantMap> connections() const { return m_connections; }
    QList<QRIgnore> ignores() const { return m_ignores; }
    QList<QRActionPtr> actions() const { return m_actions; }
    // The action rules shown come from manager (the shared one unless set; tests set their own).
    // The list is loaded again at once.
    void setActionManager(QRActionManager* manager);
    QRActionManager* actionManager() const;
    // The first favourite of that name (case ignored); empty when none.
    QVariantMap channelAttributesForChannelNamed(const QString& name) const;

    void reloadChannelsTable();
    void reloadConnectionsTable();
    void reloadNotifiesTable();
    void reloadIgnoresTable();
    void reloadActionsTable();
    void reloadFavoritesTable();
    // The main window shows another context: the ignores follow the current connection.
    void currentContextDidChange();

    // --- Commands -------------------------------------------------------------------------------
    void addButtonAction();
    void editButtonAction();
    void removeButtonAction();
    // The connection profile sheet for a new profile.
    void addConnection();
    void joinFavoriteChannel();
    void leaveFavoriteChannel();
    void connectProfile();
    void disconnectProfile();
    // On the selected on-line row of the notify list.
    void infoAction();
    void queryAction();
    // A DCC chat offered to the selected notify user through its connection, and the DCC send
    // panel for that user (the transfer starts when a file is chosen).
    void dccChatAction();
    void dccSendAction();
    void messageAction();
    void validateFavoritesButtons(int tab);

    // The key of the selected row: favourite channel name, profile id, ignore entry, notify
    // entry (with the on-line record's profile id when a child row is selected).
    QString selectedChannelName() const;
    std::optional<qlonglong> selectedProfileID() const;
    std::optional<QRIgnore> selectedIgnore() const;
    std::shared_ptr<QRNotify> selectedNotify(qlonglong* onlineProfileID = nullptr) const;
    // The selected action rule while the manager still lists it; null otherwise.
    QRActionPtr selectedAction() const;

    // Context menus of the channels, connections and notify tables, validated for the selection.
    QMenu* channelsMenu() const { return m_channelsMenu; }
    QMenu* connectionsMenu() const { return m_connectionsMenu; }
    QMenu* notifyMenu() const { return m_notifyMenu; }
    void validateMenus();

    void preferencesChangedForGroup(const QString& group) override;

    // --- Drag and drop (QuorDrawerControllerDrags.cpp) ------------------------------------------
    // The type of a drag out of the notify list: the dragged rows' numbers ("%d" each) as an
    // XML property list.
    static const QString NotifyTablePboardType; // "NotifyTablePboardType"
    // The nicks data carries: the array of a users table ("UserTablePboardType"), or else the
    // first word of its text; empty texts are left out. Empty when it carries none.
    static QStringList droppedNicks(const QMimeData* data);
    // A drop of nicks on the ignores list ignores their public messages on the current connection
    // (each nick as the sender mask nick!*@*, which matches it from any address); refused without
    // a connection or without nicks. Answers whether it is (or would be, perform unset) taken; a
    // drop made reloads the ignores and the selector.
    bool dropOnIgnores(const QMimeData* data, bool perform);
    // A drop of nicks on the notify list's own level (target null or an entry's row, not an
    // on-line row under it) adds each nick that is not on the list yet for the current
    // connection's profile; refused when none is new.
    bool dropOnNotifies(const QMimeData* data, QTreeWidgetItem* target, bool perform);
    // What a drag of rows carries: the ignores list the first row's number as text; the notify
    // list, only from an entry's row, the rows' numbers under NotifyTablePboardType. Null: none.
    QMimeData* ignoresDragData(const QList<QTreeWidgetItem*>& items) const;
    QMimeData* notifiesDragData(const QList<QTreeWidgetItem*>& items) const;
    // The actions list: a drag carries the first row's number as text ("%d"); a drop of one of
    // its rows (the number as text) on row targetRow (-1: below the rows) exchanges the dragged
    // rule with the rule shown there, the last one when targetRow is past the end. Refused when
    // the text names no row. Answers whether it is (or would be, perform unset) taken.
    QMimeData* actionsDragData(const QList<QTreeWidgetItem*>& items) const;
    bool dropOnActions(const QMimeData* data, int targetRow, bool perform);
    // Rows (by key) dragged out of a list and dropped at globalPoint: outside the list's visible
    // area the entries are removed (the ignores from the current connection's list, the entries
    // from the notify list), the lists reloaded and the poof runs at the point; inside, nothing.
    void ignoresDraggedOut(const QVariantList& keys, const QPoint& globalPoint);
    void notifiesDraggedOut(const QVariantList& keys, const QPoint& globalPoint);

protected:
    // Column identifiers, in column order.
    static QStringList channelsColumns();
    static QStringList connectionsColumns();
    static QStringList ignoresColumns();
    static QStringList actionsColumns();

private:
    // QuorDrawerController.cpp: building and following the engine.
    void buildViews();
    QRDrawerTable* makeTable(const QStringList& columns, const QStringList& titles);
    void buildMenus();
    void installNotifies();
    void observe(const QString& name, void (QuorDrawerController::*handler)(const Notification&));
    // A joining channel takes its favourite's users-table order and crypt engine before the
    // connection goes on; the join itself only reloads the lists.
    void channelWillJoin(const Notification& n);
    void channelDidJoin(const Notification& n);
    void channelDidRemove(const Notification& n);
    void connectionDidChange(const Notification& n);
    void notifiesDidChange(const Notification& n);
    void ignoresDidChange(const Notification& n);
    void quorPreferencesDidChange(const Notification& n);
    void actionsDidChange(const Notification& n);

    // QuorDrawerControllerActions.cpp: the actions tab.
    QRDrawerTable* makeActionsTable();
    void fillActionsTable();
    void actionItemChanged(QTreeWidgetItem* item, int column);
    void setActionActive(const QRActionPtr& action, bool active);
    void addAction();
    void editAction();
    void removeAction();

    // QuorDrawerControllerTables.cpp: filling the tables, sorting, header clicks, selection.
    void fillChannelsTable();
    void fillConnectionsTable();
    void fillIgnoresTable();
    void sortChannels();
    void sortConnections();
    void headerClicked(int tab, int column);
    void showSortIndicator(QTreeWidget* table, const QStringList& columns, const QVariantMap& settings,
                           const QString& firstColumn);
    void tableSelectionDidChange(QTreeWidget* table);
    IRCConnection* currentIRCConnection() const;
    bool profileIsRegistered(const QVariantMap& profile) const;
    bool profileIsLive(const QVariantMap& profile) const;
    bool currentConnectionHasContextNamed(const QString& name) const;
    QWidget* sheetParent() const;

    // QuorDrawerControllerCommands.cpp: the sheets and their results.
    void addFavoriteChannel();
    void editFavoriteChannel();
    void openChannelSheet(const QVariantMap& favourite, bool modify);
    void channelSheetDidEnd(const QString& editedName, const QVariantMap& edited, bool modify);
    void editConnection();
    void removeFavoriteChannel();
    void removeConnection();
    void openIgnoreSheet(const QRIgnore& entry, bool modify);
    void ignoreSheetDidEnd(const QRIgnore& entry, bool modify, IRCConnection* connection);
    void addNotify();
    void editNotify();
    void removeNotify();

    // QuorDrawerControllerDrags.cpp.
    void installDrags();

    QPointer<QRMainWindow> m_windowController;
    QuorConnectionController* m_connectionController;
    QuorPreferences* m_preferences;

    std::unique_ptr<QWidget> m_contentView;
    QRFavoritesTable* m_favoritesTable = nullptr;
    QStackedWidget* m_favoritesTab = nullptr;
    QRDrawerTable* m_channelsTable = nullptr;
    QRDrawerTable* m_connectionsTable = nullptr;
    QRDrawerTable* m_notifyTable = nullptr;
    QRDrawerTable* m_ignoresTable = nullptr;
    QRDrawerTable* m_actionsTable = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QMenu* m_channelsMenu = nullptr;
    QMenu* m_connectionsMenu = nullptr;
    QMenu* m_notifyMenu = nullptr;

    // The lists as shown, in the order of their tables' rows.
    QList<QVariantMap> m_channels;
    QList<QVariantMap> m_connections;
    QList<QRIgnore> m_ignores;
    QList<QRActionPtr> m_actions;
    QRActionManager* m_actionManager = nullptr;
    bool m_filling = false;
};
