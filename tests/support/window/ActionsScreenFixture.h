#pragma once
// The fixture of the screen tests of the actions file: the real program under Xvfb (QuorRun) and
// its "Actions.plist", read back with plistlib. Skips when there is no display or no python3.
// Main thread only.
#include "PythonTools.h"
#include "QRActionManager.h"
#include "QuorRun.h"

#include <QString>
#include <gtest/gtest.h>

class ActionsScreenFixture : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
    }

    QString actionsFile() const { return quor.dataDir() + QLatin1Char('/') + QRActionManager::FileName; }

    QuorRun quor;
};
