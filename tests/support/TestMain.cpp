// Test entry point: every engine test runs with a QGuiApplication on the offscreen platform,
// so fonts, colours and the main-thread event loop behave as in the client.
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

#include "FakeAppServices.h"
#include "QRObject.h"

// Sanitizer defaults, read by the runtimes before main; the environment can still override them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0:suppressions=" QUOR_TSAN_SUPPRESSIONS;
}
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUOR_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUOR_SOURCE_DIR"))
        qputenv("QUOR_SOURCE_DIR", QUOR_SOURCE_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("QUOR_TEST_DATA"))
        qputenv("QUOR_TEST_DATA", QUOR_TEST_DATA_DEFAULT);
    // Settings and data of this process live in a folder of its own: what a test saves (a
    // connection profile, say) never reaches the user's files nor another test.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // Regular expressions and strftime work on UTF-8 text, whatever the environment says.
    std::setlocale(LC_ALL, "C.UTF-8");
    QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    return RUN_ALL_TESTS();
}
