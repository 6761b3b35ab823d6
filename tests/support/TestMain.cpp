// Test entry point: every engine test runs with a QGuiApplication on the offscreen platform,
// so fonts, colours and the main-thread event loop behave as in the client.
#include <QGuiApplication>
#include <clocale>
#include <gtest/gtest.h>

#include "FakeAppServices.h"
#include "QRObject.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // Regular expressions and strftime work on UTF-8 text, whatever the environment says.
    std::setlocale(LC_ALL, "C.UTF-8");
    QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    return RUN_ALL_TESTS();
}
