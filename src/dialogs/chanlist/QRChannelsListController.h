#pragma once
// The channel list window: asks the server of the current connection for its channels (LIST,
// through the connection's send layer), takes the replies of that connection only, filters them
// by user count and by a text in the name or the topic, and shows them sorted with running
// totals, refreshed once a second while they come. A row can be joined, its names asked for,
// added to the favourite channels; the list can be saved as text. One window for the run;
// main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "IRCConnection.h"
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QRChannelListModel;
class QSpinBox;
class QTableView;
class QTimer;
class QuorConnectionController;
struct Notification;

class QRChannelsListController : public QWidget {
    Q_OBJECT
public:
    using AddToFavourites = std::function<void(const QString& channel)>;

    // The one window, made over parent on first use, shown and brought forward.
    static QRChannelsListController* showShared(QWidget* parent, AddToFavourites addToFavourites);
    static QRChannelsListController* shared();

    // connections: where the current connection is found (default: the shared registry).
    explicit QRChannelsListController(QWidget* parent = nullptr, QuorConnectionController* connections = nullptr);
    ~QRChannelsListController() override;

    void setAddToFavourites(AddToFavourites add) { m_addToFavourites = std::move(add); }

    // Asks the current connection for its list; false (with the reason shown) when there is no
    // registered connection.
    bool refresh();
    void clearAll();
    void joinChannel();
    void showUsers();
    void addToFavorites();
    // Asks where to save, then saves; a failure is said in an alert.
    void saveList();
    // Saves to path; a failure is said in an alert. False when it failed.
    bool saveListTo(const QString& path);
    bool isListing() const { return m_listing; }
    IRCConnection* listedConnection() const { return m_connection; }

    QRChannelListModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QLineEdit* containsField() const { return m_containsField; }
    QRadioButton* channelRadio() const { return m_channelRadio; }
    QRadioButton* topicRadio() const { return m_topicRadio; }
    QSpinBox* minUsersField() const { return m_minUsers; }
    QSpinBox* maxUsersField() const { return m_maxUsers; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QLabel* statsField() const { return m_statsField; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void entryReceived(const Notification& n);
    void listDidEnd();
    void tick();
    void stopListing();
    void setControlsEnabled(bool enabled);
    // The busy bar while a list comes; hidden (its room kept) otherwise.
    void showProgress(bool running);
    void headerClicked(int section);
    // The listed connection while it is still registered, else null.
    IRCConnection* liveConnection() const;
    QString selectedChannel() const;

    QPointer<QuorConnectionController> m_connections;
    QRChannelListModel* m_model;
    QTableView* m_table;
    QLineEdit* m_containsField;
    QRadioButton* m_channelRadio;
    QRadioButton* m_topicRadio;
    QSpinBox* m_minUsers;
    QSpinBox* m_maxUsers;
    QProgressBar* m_progress;
    QPushButton* m_refreshButton;
    QPushButton* m_clearButton;
    QPushButton* m_joinButton;
    QPushButton* m_usersButton;
    QPushButton* m_favouritesButton;
    QPushButton* m_saveButton;
    QLabel* m_statsField;
    QTimer* m_timer;
    QPointer<IRCConnection> m_connection;
    bool m_listing = false;
    AddToFavourites m_addToFavourites;
};
