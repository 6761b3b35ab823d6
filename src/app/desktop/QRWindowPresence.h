#pragma once
// The main window's presence on the desktop beyond itself: the tray icon, which brings the window
// back and counts the private messages it holds, and the transparency that Quor's opaque windows
// take while another program is active (opaque again when Quor comes back). Main thread only.

#include <QObject>
#include <memory>

class QRTrayBadge;
class QuorPreferences;
class QuorWindowController;

class QRWindowPresence : public QObject {
public:
    // windows and preferences are not owned and must outlive the presence.
    QRWindowPresence(QuorWindowController* windows, QuorPreferences* preferences);
    ~QRWindowPresence() override;

    // True when the tray icon is shown, so a hidden main window can come back.
    bool trayIconShown();

private:
    void applicationStateChanged(Qt::ApplicationState state);

    QuorWindowController* m_windows;
    QuorPreferences* m_preferences;
    std::unique_ptr<QRTrayBadge> m_tray;
};
