/*
 * Wires the tray badge to the window controller, then follows the application's state: each change
 * first sets the opacity of the visible top-level windows and then tells the controller.
 */
#include "QRWindowPresence.h"

#include "QRTrayBadge.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"

#include <QApplication>
#include <QMainWindow>

QRWindowPresence::QRWindowPresence(QuorWindowController* windows, QuorPreferences* preferences)
    : m_windows(windows), m_preferences(preferences),
      m_tray(std::make_unique<QRTrayBadge>(QApplication::windowIcon(), windows->window()))
{
    connect(m_tray.get(), &QRTrayBadge::activated, windows, &QuorWindowController::showWindow);
    connect(windows, &QuorWindowController::privateMessageCountChanged, m_tray.get(), &QRTrayBadge::setCount);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &QRWindowPresence::applicationStateChanged);
}

// Defined here because the header only declares QRTrayBadge, and unique_ptr needs the whole type
// to delete it.
QRWindowPresence::~QRWindowPresence() = default;

bool QRWindowPresence::trayIconShown()
{
    return m_tray->showIcon();
}

void QRWindowPresence::applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // Kept between 0.1 and 1.0: a setting of 0 still leaves the windows faintly visible.
    const double transparency = qBound(0.1, double(m_preferences->windowTransparency()), 1.0);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // Only a window at exactly 1.0 is faded; one already translucent keeps its opacity.
        if (!active && window->windowOpacity() == 1.0)
            window->setWindowOpacity(transparency);
        else if (active && window->windowOpacity() != 1.0)
            window->setWindowOpacity(1.0);
    }
    if (active)
        m_windows->applicationBecomeActive();
    else
        m_windows->applicationResignActive();
}
