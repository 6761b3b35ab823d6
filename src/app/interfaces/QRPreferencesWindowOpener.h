#pragma once
// The preferences window as the main window's menu and toolbar open it and as quitting closes
// it. The window lives in the layer above this one, which implements this interface and
// registers it at start-up. Main thread only.

class QRPreferencesWindowOpener {
public:
    virtual ~QRPreferencesWindowOpener() = default;
    // Shows the window (made when it is not open) and brings it to the front.
    virtual void showPreferencesWindow() = 0;
    // Closes the window as its close button does, so the shown page stores its values; nothing
    // when it is not open.
    virtual void closePreferencesWindow() = 0;

    // The registered opener (QRServices); null while there is none.
    static QRPreferencesWindowOpener* shared();
};
