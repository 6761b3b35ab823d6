#pragma once
// The application delegate for benchmark programs: no interpreter, no window to update.

#include "QRAppServices.h"

class BenchAppServices : public QRAppServices {
public:
    QRUserParser* userParser() const override { return nullptr; }
    void beep() override {}
    void removeSpinningCellForItem(const QString&) override {}
    void toggleContext(QRContext*) override {}
    void playSoundForType(const QString&) override {}
    bool playSystemSound(const QString&) override { return false; }
};
