#pragma once
// The program's tray icon, and the count of private messages that came while the program was
// not active drawn as a red badge on it (and on the window icon where there is no tray). Main
// thread only.

#include <QIcon>
#include <QObject>

class QSystemTrayIcon;
class QWidget;

class QRTrayBadge : public QObject {
    Q_OBJECT
public:
    QRTrayBadge(const QIcon& icon, QWidget* window, QObject* parent = nullptr);
    ~QRTrayBadge() override;

    // Shows the tray icon (made now when the desktop has gained a tray since); false when the
    // desktop has no tray to show it in.
    bool showIcon();
    void setCount(int count);
    int count() const { return m_count; }
    // The program's badge (the last one made and not gone), or null.
    static const QRTrayBadge* shared();
    // The icon with count drawn on it (count 0: the plain icon).
    static QIcon badgedIcon(const QIcon& icon, int count);

Q_SIGNALS:
    void activated();

private:
    void makeTrayIcon();

    QIcon m_icon;
    QWidget* m_window;
    QSystemTrayIcon* m_tray = nullptr;
    int m_count = 0;
};
