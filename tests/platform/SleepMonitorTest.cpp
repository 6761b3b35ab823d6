/*
 * Sets the bus address to a socket path that does not exist in a fresh temporary folder, then
 * checks that start() reports failure, nothing is inhibited and allowSleep() can still be called.
 */
#include "SleepMonitor.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SleepMonitorTest, WithoutABusThereAreNoNoticesAndNoInhibitor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray address = "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toUtf8();
    qputenv(SleepMonitor::BusAddressVariable, address);
    SleepMonitor monitor;
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isInhibiting());
    monitor.allowSleep();   // nothing to give back, nothing breaks
    qunsetenv(SleepMonitor::BusAddressVariable);
}
