#pragma once
// A window that a script makes for itself (through the scripting bridge): always closable,
// miniaturizable and resizable, whatever else its maker asks. Its controller
// (QRScriptWindowController) shows a context of its own in it; a new title names that context
// too. The window deletes itself, and its controller with it, when closed. Main thread only.

#include <QWidget>

class QRScriptWindowController;

class QRScriptWindow : public QWidget {
    Q_OBJECT
public:
    explicit QRScriptWindow(Qt::WindowFlags flags = {});

    // A null title is ignored; otherwise the window takes it and its controller's context takes
    // it as its name.
    void setTitle(const QString& title);
    // The unique identifier of the controller's context, 0 without one.
    int uniqueID() const;

    QRScriptWindowController* controller() const;
};
