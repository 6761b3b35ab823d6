#pragma once
// How the notify list opens the sheet that edits one of its entries. The sheet is a window of the
// dialogs layer, which implements this interface and registers it at start-up in QRServices
// (QRServices::get<QRNotifySheetOpener>()); until then the list opens nothing.
// Main thread only.

#include <memory>

class QRNotify;
class QRNotifyList;

class QRNotifySheetOpener {
public:
    virtual ~QRNotifySheetOpener() = default;

    // Opens the sheet over the main window. With an entry of list, the sheet shows that entry and
    // changes it in place; without one it shows a new entry, which OK adds to list.
    virtual void openNotifySheet(QRNotifyList* list, const std::shared_ptr<QRNotify>& entry) = 0;
};
