#pragma once
// The connection sheets as the main window opens them. The sheets live in the layer above this
// one, which implements this interface and registers it at start-up; until then the menu items
// say that the sheets are not available. Main thread only.

#include <QtGlobal>

class QWidget;

class QRSheetServices {
public:
    virtual ~QRSheetServices() = default;

    // The quick connection sheet over parent: a one-off connection, not stored.
    virtual void manualConnection(QWidget* parent) = 0;
    // The connection profile sheet over parent for a new stored profile.
    virtual void addConnection(QWidget* parent) = 0;
    // The connection profile sheet over parent for the stored profile with that id (nothing
    // opens when there is none).
    virtual void modifyConnection(QWidget* parent, qlonglong profileID) = 0;

    static QRSheetServices* shared();
    // Registers (or with nullptr removes) the implementation; it is kept without ownership.
    static void setShared(QRSheetServices* services);
};
