#pragma once
// Keeps the channels bar, while there is one, in step with the main window: a channel or query
// that opens gets its button (a channel's is selected), one that closes loses it, the buttons of
// a closed connection go, the context the window shows is selected, and each line stored in a
// context redraws its button. Opens the bar at start, and when the preferences change, while
// "OpenChannelsBar" is set. Main thread only.

#include <QObject>
#include <memory>

class QRChannelsBarController;
class QRContext;
class QuorConnectionController;
class QRMainWindow;
class UserDefaults;
struct Notification;

class QRChannelsBarKeeper : public QObject {
    Q_OBJECT
public:
    // windows and connections are not owned and must outlive the keeper; store null: the
    // application's preference store.
    QRChannelsBarKeeper(QRMainWindow* windows, QuorConnectionController* connections,
                        std::shared_ptr<UserDefaults> store = nullptr, QObject* parent = nullptr);
    // Ends the bar with the window it belongs to.
    ~QRChannelsBarKeeper() override;

    // Shows the channels bar (made when there is none).
    QRChannelsBarController* channelsBar();
    // The menu's "Channels Bar": closes the bar when it is open, else opens it.
    void toggleChannelsBar();
    static bool channelsBarIsOpen();

private:
    void channelDidJoin(const Notification& n);
    void channelDidRemove(const Notification& n);
    void connectionDidClose(const Notification& n);
    void applyPreferences();

    QRMainWindow* m_windows;
    QuorConnectionController* m_connections;
    std::shared_ptr<UserDefaults> m_store;
};
