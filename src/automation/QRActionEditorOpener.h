#pragma once
// How the action manager opens the editor sheet of a rule. The sheet is a window of the dialogs
// layer, which implements this interface and registers it at start-up in QRServices
// (QRServices::get<QRActionEditorOpener>()); until then newAction and editAction tell the user the
// editor is missing. Main thread only.

#include "QRAction.h"

class QRActionEditorOpener {
public:
    virtual ~QRActionEditorOpener() = default;

    // Opens the sheet over the main window: for a new rule (action null) or to edit action.
    virtual void openActionEditor(const QRActionPtr& action) = 0;
};
