// The aux suite's entry point: a QApplication (the crash reporter's window is tested offscreen),
// with the stand-in application delegate that the preference model asks for.
#include "FakeAppServices.h"
#include "QRObject.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUOR_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and data of this process live in a folder of its own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    return RUN_ALL_TESTS();
}
