#include "QRSignalHandlers.h"

#include "CrashLog.h"
#include "QuorVersion.h"

#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUOR_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUOR_SANITIZER_RUNTIME 1
#endif

namespace {

// The fatal signals the handler takes. Under a sanitizer, the faults it reports itself (a bad
// address, a bus error, an arithmetic fault, an illegal instruction) stay its own: its report
// names the faulting access and the stacks, which the crash log cannot.
#if defined(QUOR_SANITIZER_RUNTIME)
constexpr int CrashSignals[] = {SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
#else
constexpr int CrashSignals[] = {SIGILL, SIGTRAP, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ};
#endif

// The termination signals, and whether each was ignored when the process started (nohup, a
// background job of a shell without job control): an ignored one stays ignored.
constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the termination handler, read by the main thread.
int g_terminationWriteEnd = -1;

// Prepared before any crash: the handler may not allocate or format.
char g_crashDir[4096];
char g_reporter[4096];
char g_version[64];
// The host's name and system, read once: the handler calls as little as it can.
struct utsname g_host;
// The report of the crash being handled, handed to the reporter.
char g_crashLog[4200];
char g_altStack[64 * 1024];
volatile sig_atomic_t g_reporterStarted = 0;

// Set once the quit's deadline runs (from the first termination signal).
volatile sig_atomic_t g_quitDeadlineArmed = 0;

// The quit ran past its deadline: whatever holds it (a peer that never answers, a thread that
// never ends, a main thread that no longer reads the pipe), the process leaves.
void quitDeadlineHandler(int)
{
    const char text[] = "quor: the quit took too long; leaving now\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(EXIT_FAILURE);
}

void armQuitDeadlineNow()
{
    if (g_quitDeadlineArmed)
        return;
    g_quitDeadlineArmed = 1;
    ::alarm(QRSignalHandlers::QuitDeadlineSeconds);
}

void terminationHandler(int signalNumber)
{
    const int saved = errno;
    // The quit starts on the main thread; the deadline runs from the signal, so that the
    // process leaves even when the main thread never gets to it.
    armQuitDeadlineNow();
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

// "0x" and 16 hex digits of value into buffer (at least 19 bytes); returns buffer.
char* hex64(unsigned long long value, char* buffer)
{
    buffer[0] = '0';
    buffer[1] = 'x';
    for (int i = 0; i < 16; ++i)
        buffer[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
    buffer[18] = 0;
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

void writeRegister(int fd, const char* name, unsigned long long value, bool endOfLine)
{
    char number[24];
    writeText(fd, "  ");
    writeText(fd, name);
    writeText(fd, ": ");
    writeText(fd, hex64(value, number));
    writeText(fd, endOfLine ? "\n" : "");
}

// The crashed thread's registers under this processor's thread-state marker.
void writeThreadState(int fd, const void* context)
{
    writeText(fd, "\n");
    writeText(fd, CrashLog::ThreadStateMarker);
    writeText(fd, "\n");
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } registers[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rdi", REG_RDI},
                     {"rsi", REG_RSI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                     {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                     {"r15", REG_R15}, {"rip", REG_RIP}, {"rfl", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    int n = 0;
    for (const auto& reg : registers)
        writeRegister(fd, reg.name, static_cast<unsigned long long>(uc->uc_mcontext.gregs[reg.index]), ++n % 4 == 0);
    writeText(fd, "\n");
#elif defined(__aarch64__)
    static const char* const names[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                        "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                        "x22", "x23", "x24", "x25", "x26", "x27", "x28", "fp",  "lr"};
    for (int i = 0; i < 31; ++i)
        writeRegister(fd, names[i], uc->uc_mcontext.regs[i], (i + 1) % 4 == 0);
    writeRegister(fd, "sp", uc->uc_mcontext.sp, false);
    writeRegister(fd, "pc", uc->uc_mcontext.pc, true);
#else
    (void)uc;
#endif
}

// Appends one report to the crash log: from its "Host Name:" line, through the backtrace, to the
// crashed thread's registers.
void writeCrashLog(int signalNumber, const void* context)
{
    char number[24];
    g_crashLog[0] = 0;
    append(g_crashLog, sizeof g_crashLog, g_crashDir);
    append(g_crashLog, sizeof g_crashLog, "/Quor_");
    append(g_crashLog, sizeof g_crashLog, decimal(static_cast<long long>(::time(nullptr)), number));
    append(g_crashLog, sizeof g_crashLog, "_");
    append(g_crashLog, sizeof g_crashLog, decimal(::getpid(), number));
    append(g_crashLog, sizeof g_crashLog, ".crash");
    const int fd = ::open(g_crashLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_crashLog[0] = 0;
        return;
    }
    const struct utsname& host = g_host;
    writeText(fd, CrashLog::HostNameLabel);
    writeText(fd, " ");
    writeText(fd, host.nodename);
    writeText(fd, "\nProcess: quor [");
    writeText(fd, decimal(::getpid(), number));
    writeText(fd, "]\nVersion: ");
    writeText(fd, g_version);
    writeText(fd, "\nDate: ");
    writeText(fd, decimal(static_cast<long long>(::time(nullptr)), number));
    writeText(fd, " (seconds since 1970)\nOS Version: ");
    writeText(fd, host.sysname);
    writeText(fd, " ");
    writeText(fd, host.release);
    writeText(fd, " ");
    writeText(fd, host.machine);
    writeText(fd, "\nException: ");
    writeText(fd, signalName(signalNumber));
    writeText(fd, " (");
    writeText(fd, decimal(signalNumber, number));
    writeText(fd, ")\n\nBacktrace of the crashed thread:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    writeThreadState(fd, context);
    writeText(fd, "\n");
    ::close(fd);
}

// Shows the written report in the crash reporter, a program of its own.
void startReporter()
{
    if (g_reporterStarted || !g_reporter[0] || !g_crashLog[0] || ::access(g_reporter, X_OK) != 0
        || ::access(g_crashLog, R_OK) != 0)
        return;
    g_reporterStarted = 1;
    // _Fork runs no fork handlers: those take locks (the allocator's) that the crashed thread may
    // hold.
    const pid_t child = ::_Fork();
    if (child == 0) {
        // The reporter is told which report to show.
        char* const argv[] = {g_reporter, g_crashLog, nullptr};
        ::execve(g_reporter, argv, environ);
        ::_exit(127);
    }
}

// Ends a crash handler that got stuck (the crash may have come while its thread held a lock the
// handler needs): the report as far as it was written is still shown.
void crashHandlerTimeout(int)
{
    writeText(2, "quor: the crash report could not be finished\n");
    startReporter();
    ::_exit(-1);
}

void crashSignalHandler(int signalNumber, siginfo_t*, void* context)
{
    struct sigaction timeout = {};
    timeout.sa_handler = crashHandlerTimeout;
    sigemptyset(&timeout.sa_mask);
    timeout.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigaction(SIGALRM, &timeout, nullptr);
    ::alarm(10);
    writeCrashLog(signalNumber, context);
    startReporter();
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
    for (int s : TerminationSignals) {
        if (!m_keptIgnored.contains(s))
            std::signal(s, SIG_DFL);
    }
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
    struct sigaction deadline = {};
    deadline.sa_handler = quitDeadlineHandler;
    sigemptyset(&deadline.sa_mask);
    ::sigaction(SIGALRM, &deadline, nullptr);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QRSignalHandlers::readSignal);
    struct sigaction action = {};
    action.sa_handler = terminationHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : TerminationSignals) {
        // SIGTERM always quits; a hang-up or an interrupt the starter chose to ignore stays ignored.
        struct sigaction inherited = {};
        if (s != SIGTERM && ::sigaction(s, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            m_keptIgnored.append(s);
            continue;
        }
        ::sigaction(s, &action, nullptr);
    }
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
    ::uname(&g_host);
    // The first backtrace loads the unwinder; in the handler it must not allocate. Asked for no
    // frame, it loads it without walking the stack, so no unwind table is read before a crash.
    void* frames[1];
    ::backtrace(frames, 0);
    // A stack of its own, so a stack overflow still gets its log.
    stack_t stack = {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int s : CrashSignals)
        ::sigaction(s, &action, nullptr);
    std::signal(SIGABRT, SIG_IGN);
}

void QRSignalHandlers::ignoreSIGPIPE()
{
    std::signal(SIGPIPE, SIG_IGN);
}
