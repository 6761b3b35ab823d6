#pragma once
// Opens the connection sheets for the main window (the QRSheetServices of the app layer): the
// quick connection sheet and the connection profile sheet. Main thread only.

#include "QRSheetServices.h"

class QRConnectionSheets : public QRSheetServices {
public:
    void manualConnection(QWidget* parent) override;
    void addConnection(QWidget* parent) override;
    void modifyConnection(QWidget* parent, qlonglong profileID) override;
};
