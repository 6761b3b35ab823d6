#pragma once
// The channels bar: a small floating panel with a button per channel and query of every IRC
// connection, each with its unread lines as an orange badge; clicking a button shows that context
// in the main window. There is one bar at a time, made on first use and gone once its panel is
// closed (the panel's place is kept under "QuorChannelsBarWindow" for the next one). The bar does
// not listen to the engine: QRChannelsBarKeeper keeps it in step with the main window.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QPoint>
#include <memory>
#include <optional>

class QRChannelsMatrix;
class QRChannelsBarResizeButton;
class QRContext;
class QRSideBarView;
class QuorConnectionController;
class QRMainWindow;
class UserDefaults;

class QRChannelsBarController : public QObject {
    Q_OBJECT
public:
    static const QString FrameKey; // "QuorChannelsBarWindow"

    // The bar, made (with a button for every open channel and query, the current one selected)
    // when there is none. store null: the application's preference store.
    static QRChannelsBarController* sharedChannelsBar(QRMainWindow* windows,
                                                      QuorConnectionController* connections,
                                                      std::shared_ptr<UserDefaults> store = nullptr);
    // The bar when there is one, else null.
    static QRChannelsBarController* existingChannelsBar();
    ~QRChannelsBarController() override;

    QWidget* window() const { return m_win; }
    QRChannelsMatrix* matrix() const { return m_matrix; }
    QRSideBarView* sideBar() const { return m_side; }
    QRChannelsBarResizeButton* resizeButton() const { return m_resize; }

    void addChannel(QRContext* context);
    void removeChannel(const QObject* context);
    void selectChannel(QRContext* context);
    // The context received lines: its button is drawn again if the count it shows changed.
    void refreshChannel(QRContext* context);
    // Drops the buttons of the contexts of connection, and those of contexts that are gone.
    void removeChannelsOfConnection(QRContext* connection);
    // Closes the panel, which ends the bar.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRChannelsBarController(QRMainWindow* windows, QuorConnectionController* connections,
                            std::shared_ptr<UserDefaults> store);
    void buildBarWindow();
    void addAllChannels();
    void layoutPanel();
    void toggleChannel(QRContext* context);
    void windowWillClose();
    void applicationStateChanged(Qt::ApplicationState state);

    static QRChannelsBarController* s_shared;
    QRMainWindow* m_windows;
    QuorConnectionController* m_connections;
    std::shared_ptr<UserDefaults> m_store;
    QPointer<QWidget> m_win;
    QRSideBarView* m_side = nullptr;
    QRChannelsMatrix* m_matrix = nullptr;
    QRChannelsBarResizeButton* m_resize = nullptr;
    // Where the panel is being dragged from (its background moves it).
    std::optional<QPoint> m_dragOffset;
    bool m_hiddenWhileInactive = false;
    bool m_closing = false;
};
