// Test entry point: every engine test runs with a QGuiApplication on the offscreen platform,
// so fonts, colours and the main-thread event loop behave as in the client.
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <memory>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

#include "Crypto.h"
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

// GCC says ThreadSanitizer is on with __SANITIZE_THREAD__; clang before 17 only through
// __has_feature.
#if defined(__SANITIZE_THREAD__)
#define QUOR_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUOR_TEST_TSAN 1
#endif
#endif

#if defined(QUOR_TEST_TSAN)
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

// Qt starts child processes (the test peers, the tools tests run) with
// clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's memory and thread state until it
// executes the program, and its calls through ThreadSanitizer's interceptors change the state of
// the parent thread, after which the sanitizer misses synchronisation and reports races that are
// none. Under ThreadSanitizer such a start becomes an ordinary fork(), which the sanitizer
// handles; every other use of clone() is passed on unchanged.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    va_list more;
    va_start(more, argument);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(function(argument));
        if (pid > 0 && (flags & CLONE_PIDFD))
            *reinterpret_cast<int*>(parentTid) = int(syscall(SYS_pidfd_open, pid, 0));
        return pid;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone systemClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return systemClone(function, stack, flags, argument, parentTid, tls, childTid);
}
#endif

// A suite that needs more than a QGuiApplication (the widget tests need a QApplication) defines
// this to make its own application object.
__attribute__((weak)) QCoreApplication* quorCreateTestApplication(int& argc, char** argv);

int main(int argc, char** argv)
{
    // As the client does: the tests' threads may still be ending when the process does.
    if (!Crypto::initializeLibrary()) {
        std::fputs("OpenSSL could not be initialised\n", stderr);
        return 2;
    }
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
    std::unique_ptr<QCoreApplication> app(quorCreateTestApplication ? quorCreateTestApplication(argc, argv)
                                                                    : new QGuiApplication(argc, argv));
    // Regular expressions and strftime work on UTF-8 text, whatever the environment says.
    std::setlocale(LC_ALL, "C.UTF-8");
    QRObject::setSharedQuorInstance(&FakeAppServices::instance());
    const int result = RUN_ALL_TESTS();
    // Contexts released by a test are deleted on the main thread's next turn: it comes before the
    // application goes, or the leak checker would count them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
