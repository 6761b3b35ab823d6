#pragma once
// Opens the notify entry sheet for the notify list (the QRNotifySheetOpener of the engine) over
// the window its parent provider names, the main window. Registered at start-up. Main thread only.

#include "QRNotifySheetOpener.h"

#include <functional>

class QWidget;

class QRNotifySheets : public QRNotifySheetOpener {
public:
    using ParentProvider = std::function<QWidget*()>;
    explicit QRNotifySheets(ParentProvider parent) : m_parent(std::move(parent)) {}

    void openNotifySheet(QRNotifyList* list, const std::shared_ptr<QRNotify>& entry) override;

private:
    ParentProvider m_parent;
};
