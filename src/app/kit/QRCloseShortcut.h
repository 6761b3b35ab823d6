#pragma once
// The Close key of a window without a menu bar (Ctrl+W, and Ctrl+F4 where the desktop binds
// it): it closes the window as the close button of its title bar does, through its close event.
// Main thread only.

class QAction;
class QWidget;

namespace QRCloseShortcut {

// Adds the key to window (the action belongs to the window); returns the action.
QAction* install(QWidget* window);

} // namespace QRCloseShortcut
