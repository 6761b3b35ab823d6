#pragma once
// The main window's widgets, built and laid out: the outline, the message view, the users table
// with its bar, the topic bar and its split views, the input bar with the nick button, the
// outline's and the favourites' drawers and the recent-connections menu. It keeps the window on the
// screen, opens and closes the favourites drawer and sets the widgets from the preferences. The
// widgets' signals are connected by the parts that answer them. Main thread only.

#include <QObject>
#include <memory>

class QMainWindow;
class QWidget;
class QuorDrawerController;
struct QRMainWindowParts;

class QRMainWindowBuilder final : public QObject {
public:
    // Builds the window into parts.widgets.
    explicit QRMainWindowBuilder(QRMainWindowParts& parts);
    ~QRMainWindowBuilder() override;

    QMainWindow* window() const { return m_window.get(); }
    void showWindow();
    // The favourites drawer (a side panel on the right) over the drawer controller's content, open
    // at start when the user keeps it open.
    void setDrawer(QuorDrawerController* drawerController);
    void toggleDrawer();
    void setDrawerOpen(bool open);
    // Rebuilds the recent-connections menu from the file (profiles that no longer exist left out).
    void setRecentConnections();
    void preferencesDidChange();

private:
    void buildOutline();
    void buildChannelBar();
    QWidget* buildInputBar();
    void keepOnScreen();

    QRMainWindowParts& m_parts;
    std::unique_ptr<QMainWindow> m_window;
};
