#pragma once
// Test stand-in for the application delegate: registered by the test main for every test process.

#include "QRAppServices.h"

class FakeAppServices : public QRAppServices {
public:
    QRUserParser* userParser() const override { return nullptr; }

    // The instance the test main registers.
    static FakeAppServices& instance();
};
