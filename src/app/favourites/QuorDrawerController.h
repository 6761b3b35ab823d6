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
// number, notify entry), read from the selected row when the command starts or when its sheet
// opens: a list reloaded or re-sorted meanwhile never turns a command onto another entry.
//
// Main thread only; the notifications it follows are delivered there.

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
class QEvent;
class QLabel;
class QMenu;
class QPushButton;
class QRContext;
class QRFavoritesTable;
class QRNotify;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QuorConnectionController;
class QuorPreferences;
class QuorWindowController;
struct Notification;

class QuorDrawerController : public QObject, public QuorPreferencesObserver {
    Q_OBJECT
public:
    // The selector's rows and the tabs, in this order.
    enum Tab { ChannelsTab = 0, ConnectionsTab, NotifiesTab, IgnoresTab, ActionsTab };

    // windowController may be null (the drawer alone, in tests): sheets then have no parent and a
    // query opened from the notify list is not shown.
    QuorDrawerController(QuorWindowController* windowController, QuorConnectionController* connections,
                         QuorPreferences* preferences, QObject* parent = nullptr);
    ~QuorDrawerController() override;

    QWidget* contentView() const { return m_contentView.get(); }
    QStackedWidget* favoritesTab() const { return m_favoritesTab; }
    QRFavoritesTable* favoritesTable() const { return m_favoritesTable; }
    QTreeWidget* channelsTable() const { return m_channelsTable; }
    QTreeWidget* connectionsTable() const { return m_connectionsTable; }
    QTreeWidget* notifyTable() const { return m_notifyTable; }
    QTreeWidget* ignoresTable() const { return m_ignoresTable; }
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
    void messageAction();
    void validateFavoritesButtons(int tab);

    // The key of the selected row: favourite channel name, profile id, ignore entry, notify
    // entry (with the on-line record's profile id when a child row is selected).
    QString selectedChannelName() const;
    std::optional<qlonglong> selectedProfileID() const;
    std::optional<QRIgnore> selectedIgnore() const;
    std::shared_ptr<QRNotify> selectedNotify(qlonglong* onlineProfileID = nullptr) const;

    // Context menus of the channels, connections and notify tables, validated for the selection.
    QMenu* channelsMenu() const { return m_channelsMenu; }
    QMenu* connectionsMenu() const { return m_connectionsMenu; }
    QMenu* notifyMenu() const { return m_notifyMenu; }
    void validateMenus();

    void preferencesChangedForGroup(const QString& group) override;

    // A nick dropped as text on the ignores list ignores its public messages on the current
    // connection; on the notify list it becomes an entry for the current connection's profile
    // unless it is one already. False when it was refused.
    bool dropNickOnIgnores(const QString& text);
    bool dropNickOnNotifies(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Column identifiers, in column order.
    static QStringList channelsColumns();
    static QStringList connectionsColumns();
    static QStringList ignoresColumns();

private:
    // QuorDrawerController.cpp: building and following the engine.
    void buildViews();
    QTreeWidget* makeTable(const QStringList& columns, const QStringList& titles);
    QWidget* buildActionsPage();
    void buildMenus();
    void installNotifies();
    void observe(const QString& name, void (QuorDrawerController::*handler)(const Notification&));
    void channelDidJoin(const Notification& n);
    void channelDidRemove(const Notification& n);
    void connectionDidChange(const Notification& n);
    void notifiesDidChange(const Notification& n);
    void ignoresDidChange(const Notification& n);
    void quorPreferencesDidChange(const Notification& n);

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
    void showNotAvailable(const QString& what) const;

    QPointer<QuorWindowController> m_windowController;
    QuorConnectionController* m_connectionController;
    QuorPreferences* m_preferences;

    std::unique_ptr<QWidget> m_contentView;
    QRFavoritesTable* m_favoritesTable = nullptr;
    QStackedWidget* m_favoritesTab = nullptr;
    QTreeWidget* m_channelsTable = nullptr;
    QTreeWidget* m_connectionsTable = nullptr;
    QTreeWidget* m_notifyTable = nullptr;
    QTreeWidget* m_ignoresTable = nullptr;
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
    bool m_filling = false;
};
