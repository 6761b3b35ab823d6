#pragma once
// The main window's toolbar: connect or disconnect, the favourites drawer, the Script Center,
// channel modes, showing or hiding the channels list, leaving the current channel, the join field
// with its recent channels, printing, the preferences, audio chat and duplicating the channel into
// a separate window. Every item's label, image and state follow the current context each time the
// items are validated: when the shown context changes and when the engine announces a connection
// or channel change. The user arranges the items in a dialog (the toolbar's context menu); the
// arrangement is kept by QRToolbarConfiguration.
//
// The windows some items open are made elsewhere and registered here as Services; until one is
// registered its item is disabled. Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class IRCChannel;
class IRCConnection;
class IRCUser;
class QAction;
class QLabel;
class QRComboTextField;
class QRContext;
class QToolBar;
class QuorConnectionController;
class QRMainWindow;
class UserDefaults;
struct Notification;

class QRToolbarController : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The favourites drawer.
        std::function<bool()> drawerIsOpen;
        std::function<void(bool open)> setDrawerOpen;
        std::function<void()> scriptCenter;
        std::function<void(IRCChannel* channel)> channelAttributes;
        std::function<void()> preferencesWindowOpen;
        // With the channel and the first selected user's nick.
        std::function<void(IRCChannel* channel, const QString& nick)> audioChat;
        std::function<void(QRContext* context)> duplicateChannel;
    };

    // windows and connections are not owned and must outlive the controller; store null: the
    // application's preference store.
    QRToolbarController(QRMainWindow* windows, QuorConnectionController* connections,
                        std::shared_ptr<UserDefaults> store = nullptr, QObject* parent = nullptr);
    ~QRToolbarController() override;

    void setServices(const Services& services);
    const Services& services() const { return m_services; }

    QToolBar* toolbar() const { return m_toolbar; }
    QRComboTextField* joinField() const { return m_joinField; }
    // The items shown, in order, and the action of one (null when not shown; the join item's is
    // its widget's action).
    QStringList itemIdentifiers() const { return m_shown; }
    QAction* itemForIdentifier(const QString& identifier) const;
    // Shows items (the allowed ones, each once) and keeps the arrangement.
    void setItemIdentifiers(const QStringList& items);
    // Opens the dialog that arranges the items.
    void customizeToolbar();

    // Brings every item's label, image and state in line with the current context.
    void validateVisibleItems();

    // The actions of the items.
    void toggleConnection();
    void toggleDrawer();
    void showHideChannels();
    void showChannelAttributes();
    void scriptCenter();
    void leaveChannel();
    void selectChannel();
    void insertRecentChannel(const QString& name);
    void removeAllRecentChannels();
    void audioChat();
    void duplicateChannel();
    void printDocument();
    void preferencesWindowOpen();

private:
    void setToolbar();
    void rebuildItems();
    QAction* makeItem(const QString& identifier);
    QWidget* makeJoinItem();
    void observeEngine();
    void scheduleValidation();
    void channelDidJoin(const Notification& n);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Validation of one item (QRToolbarValidation.cpp).
    void validateItem(const QString& identifier, QAction* item);
    void validateConnectionItem(QAction* item);
    bool channelsListHidden() const;
    void setJoinFieldEditable();
    void setLabel(QAction* item, const QString& label);
    void setImage(QAction* item, const QString& image);

    // Helpers of the actions (QRToolbarActions.cpp).
    QRContext* currentContext() const;
    IRCConnection* currentIRCConnection() const;
    IRCChannel* currentChannel() const;
    void updateRecentChannels(const QString& name);
    void showQuery(IRCConnection* connection, const QString& nick);

    QRMainWindow* m_windows;
    QuorConnectionController* m_connections;
    std::shared_ptr<UserDefaults> m_store;
    Services m_services;
    QToolBar* m_toolbar = nullptr;
    QRComboTextField* m_joinField = nullptr;
    QWidget* m_joinItem = nullptr;
    QStringList m_shown;
    QHash<QString, QAction*> m_items;
    QHash<QAction*, QString> m_images; // the image name each item shows now
    // A nick typed into the join field: its query is shown once the connection has opened it.
    QPointer<IRCConnection> m_pendingQueryConnection;
    QString m_pendingQuery;
    bool m_validationScheduled = false;
};
