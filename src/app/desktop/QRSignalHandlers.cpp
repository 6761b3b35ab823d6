#include "QRSignalHandlers.h"

#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

// Written by the termination handler, read by the main thread.
int g_terminationWriteEnd = -1;

// Prepared before any crash: the handler may not allocate or format.
char g_crashDir[4096];
char g_reporter[4096];
char g_version[64];
char g_altStack[64 * 1024];

void terminationHandler(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_terminationWriteEnd >= 0)
        [[maybe_unused]] ssize_t n = ::write(g_terminationWriteEnd, &byte, 1);
    errno = saved;
}

std::size_t textLength(const char* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void writeText(int fd, const char* text)
{
    [[maybe_unused]] ssize_t n = ::write(fd, text, textLength(text));
}

// Decimal digits of value into buffer (at least 24 bytes); returns buffer.
char* decimal(long long value, char* buffer)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    int at = 0;
    if (negative)
        buffer[at++] = '-';
    while (n)
        buffer[at++] = digits[--n];
    buffer[at] = 0;
    return buffer;
}

void append(char* target, std::size_t size, const char* text)
{
    std::size_t at = textLength(target);
    for (std::size_t i = 0; text[i] && at + 1 < size; ++i)
        target[at++] = text[i];
    target[at] = 0;
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    case SIGSYS: return "SIGSYS";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal";
    }
}

void writeCrashLog(int signalNumber)
{
    char number[24];
    char path[4200] = {0};
    append(path, sizeof path, g_crashDir);
    append(path, sizeof path, "/Quor_");
    append(path, sizeof path, decimal(static_cast<long long>(::time(nullptr)), number));
    append(path, sizeof path, "_");
    append(path, sizeof path, decimal(::getpid(), number));
    append(path, sizeof path, ".crash");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, "Process: quor [");
    writeText(fd, decimal(::getpid(), number));
    writeText(fd, "]\nVersion: ");
    writeText(fd, g_version);
    writeText(fd, "\nDate: ");
    writeText(fd, decimal(static_cast<long long>(::time(nullptr)), number));
    writeText(fd, " (seconds since 1970)\nException: ");
    writeText(fd, signalName(signalNumber));
    writeText(fd, " (");
    writeText(fd, decimal(signalNumber, number));
    writeText(fd, ")\n\nBacktrace of the crashed thread:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void crashSignalHandler(int signalNumber)
{
    writeCrashLog(signalNumber);
    if (g_reporter[0] && ::access(g_reporter, X_OK) == 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            char* const argv[] = {g_reporter, nullptr};
            ::execve(g_reporter, argv, environ);
            ::_exit(127);
        }
    }
    ::_exit(-1);
}

void copyInto(char* target, std::size_t size, const QByteArray& text)
{
    const std::size_t n = qMin(std::size_t(text.size()), size - 1);
    std::memcpy(target, text.constData(), n);
    target[n] = 0;
}

} // namespace

QRSignalHandlers::QRSignalHandlers(QObject* parent) : QObject(parent) {}

QRSignalHandlers::~QRSignalHandlers()
{
    if (m_pipe[0] < 0)
        return;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
    g_terminationWriteEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

bool QRSignalHandlers::installTerminationHandlers()
{
    if (m_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_pipe) != 0)
        return false;
    g_terminationWriteEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QRSignalHandlers::readSignal);
    struct sigaction action = {};
    action.sa_handler = terminationHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
    return true;
}

void QRSignalHandlers::readSignal()
{
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

void QRSignalHandlers::configureCrashReporter(const QString& crashReportsDir, const QString& reporter)
{
    copyInto(g_crashDir, sizeof g_crashDir, QFile::encodeName(crashReportsDir));
    copyInto(g_reporter, sizeof g_reporter, QFile::encodeName(reporter));
    copyInto(g_version, sizeof g_version, QByteArrayLiteral(QUOR_VERSION_STRING));
    // The first backtrace loads the unwinder; in the handler it must not allocate.
    void* frames[4];
    ::backtrace(frames, 4);
    // A stack of its own, so a stack overflow still gets its log.
    stack_t stack = {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_handler = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : {SIGILL, SIGTRAP, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ})
        ::sigaction(s, &action, nullptr);
    std::signal(SIGABRT, SIG_IGN);
}

void QRSignalHandlers::ignoreSIGPIPE()
{
    std::signal(SIGPIPE, SIG_IGN);
}
