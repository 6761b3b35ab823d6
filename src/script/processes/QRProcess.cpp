/*
 * Runs an external program for a script and turns its output bytes into lines of text. The launch
 * path must be set before launch, which starts the program with a small fixed environment. From
 * then on QProcess drives the work: readOutput passes new bytes through feed, which cuts them into
 * lines, and deliver emits those as signals. An unfinished line waits in m_outBuffer between reads
 * until processFinished flushes it, and didExit comes last. Signals and input are refused unless
 * the program is running.
 */
#include "QRProcess.h"

#include "NotificationCenter.h"
#include "QRMessage.h"

#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <algorithm>
#include <utility>
#include <csignal>
#include <sys/types.h>

namespace {

// The signals scripts name, by their Linux numbers. EMT and INFO have no Linux signal.
const QHash<QString, int>& signalTable()
{
    static const QHash<QString, int> table{
        {QStringLiteral("HUP"), SIGHUP},     {QStringLiteral("INT"), SIGINT},     {QStringLiteral("QUIT"), SIGQUIT},
        {QStringLiteral("ILL"), SIGILL},     {QStringLiteral("TRAP"), SIGTRAP},   {QStringLiteral("IOT"), SIGIOT},
        {QStringLiteral("ABRT"), SIGABRT},   {QStringLiteral("FPE"), SIGFPE},     {QStringLiteral("KILL"), SIGKILL},
        {QStringLiteral("BUS"), SIGBUS},     {QStringLiteral("SEGV"), SIGSEGV},   {QStringLiteral("SYS"), SIGSYS},
        {QStringLiteral("PIPE"), SIGPIPE},   {QStringLiteral("ALRM"), SIGALRM},   {QStringLiteral("TERM"), SIGTERM},
        {QStringLiteral("URG"), SIGURG},     {QStringLiteral("STOP"), SIGSTOP},   {QStringLiteral("TSTP"), SIGTSTP},
        {QStringLiteral("CONT"), SIGCONT},   {QStringLiteral("CHLD"), SIGCHLD},   {QStringLiteral("TTIN"), SIGTTIN},
        {QStringLiteral("TTOU"), SIGTTOU},   {QStringLiteral("IO"), SIGIO},       {QStringLiteral("XCPU"), SIGXCPU},
        {QStringLiteral("XFSZ"), SIGXFSZ},   {QStringLiteral("VTALRM"), SIGVTALRM}, {QStringLiteral("PROF"), SIGPROF},
        {QStringLiteral("WINCH"), SIGWINCH}, {QStringLiteral("USR1"), SIGUSR1},   {QStringLiteral("USR2"), SIGUSR2},
    };
    return table;
}

// LF, CR and NEL: the line ends ISO Latin-1 text can hold (it has no line or paragraph separator).
bool isLineEnd(char c)
{
    // The cast is needed where char is signed: the byte 0x85 would then be negative and never
    // equal 0x85.
    return c == '\n' || c == '\r' || uchar(c) == 0x85;
}

void postClientLine(const QString& text, const QString& from)
{
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, from, QRMessage::Client, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false,
                                                              std::move(message));
}

} // namespace

QRProcess::QRProcess(const QString& name, const QString& contextID, QObject* parent)
    : QObject(parent), m_task(this), m_procName(name), m_cid(contextID)
{
    // Error output arrives through the standard output channel, so readOutput needs to read just
    // that one.
    m_task.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_task, &QProcess::readyReadStandardOutput, this, &QRProcess::readOutput);
    connect(&m_task, &QProcess::finished, this, &QRProcess::processFinished);
}

QRProcess::~QRProcess()
{
    // Disconnect first, or the kill below would run processFinished and emit signals from an
    // object being destroyed.
    m_task.disconnect(this);
    if (m_task.state() != QProcess::NotRunning) {
        m_task.kill();
        m_task.waitForFinished(1000);
    }
}

QString QRProcess::displayName() const { return m_procName.isEmpty() ? QString::number(m_procId) : m_procName; }

QString QRProcess::programName() const { return QFileInfo(m_launchPath).fileName(); }

bool QRProcess::launch()
{
    if (m_launchPath.isEmpty())
        return false;
    // Starts out empty instead of copying the program's own environment, so the child sees these
    // three variables and inherits nothing else, such as HOME or a locale.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-color"));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    m_task.setProcessEnvironment(environment);
    m_task.start(m_launchPath, m_arguments);
    // Blocks the calling thread until the start succeeds or fails.
    if (!m_task.waitForStarted()) {
        postClientLine(m_task.errorString(), QString());
        return false;
    }
    m_started = true;
    return true;
}

bool QRProcess::isRunning() const { return m_task.state() == QProcess::Running; }

void QRProcess::terminate()
{
    if (isRunning())
        m_task.terminate();
}

bool QRProcess::waitUntilExit(int timeoutMs)
{
    // The state is tested first because waitForFinished returns false for a process that has
    // already ended.
    return m_task.state() == QProcess::NotRunning || m_task.waitForFinished(timeoutMs);
}

int QRProcess::terminationStatus() const { return m_task.exitCode(); }

int QRProcess::exitSignal() const
{
    if (m_signal != 0)
        return m_signal;
    // After a crash exit, QProcess on Unix keeps the signal number in the exit code: a program
    // ended by SIGSEGV gives 11 here, while a normal exit gives 0.
    return m_task.exitStatus() == QProcess::CrashExit ? m_task.exitCode() : 0;
}

int QRProcess::signalNumber(const QString& name)
{
    QString key = name.toUpper();
    // For example "sigterm" becomes "SIGTERM", then "TERM", and gives 15.
    if (key.startsWith(QLatin1String("SIG")))
        key.remove(0, 3);
    return signalTable().value(key, 0);
}

bool QRProcess::sendSignal(const QString& name)
{
    const qint64 pid = m_task.processId();
    // The pid must be positive: kill with 0 would signal the caller's whole process group, and a
    // negative pid another group.
    if (!isRunning() || pid <= 0)
        return false;
    const int number = signalNumber(name);
    if (::kill(pid_t(pid), number) != 0)
        return false;
    m_signal = number;
    return true;
}

void QRProcess::executeCommandOnExit(const QString& command)
{
    if (!command.isEmpty())
        m_cmds.append(command);
}

bool QRProcess::writeData(const QByteArray& data)
{
    // True means QProcess accepted all the bytes into its buffer, not that the program has read
    // them.
    return isRunning() && m_task.write(data) == data.size();
}

bool QRProcess::writeString(const QString& text)
{
    // The whole text is checked before anything is written, since toLatin1 would silently replace
    // characters it cannot hold.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return writeData(text.toLatin1() + '\n');
}

void QRProcess::readOutput()
{
    const QByteArray bytes = m_task.readAllStandardOutput();
    if (!bytes.isEmpty())
        deliver(m_outBuffer.feed(bytes));
}

void QRProcess::deliver(const QList<QRProcessOutputLines::Line>& lines)
{
    // A cut line closes its batch so that outputLineCut directly follows the outputAvailable
    // ending with that line. Lines A, B (cut), C give outputAvailable {A, B}, outputLineCut,
    // outputAvailable {C}.
    QStringList batch;
    for (const QRProcessOutputLines::Line& line : lines) {
        batch.append(line.text);
        if (line.cut) {
            Q_EMIT outputAvailable(std::exchange(batch, {}));
            Q_EMIT outputLineCut();
        }
    }
    if (!batch.isEmpty())
        Q_EMIT outputAvailable(batch);
}

void QRProcess::processFinished()
{
    // Bytes still waiting in the pipe must be fed before finish() takes the remainder and resets
    // the splitter.
    readOutput();
    // The last line is delivered even when the program ended it without a line end.
    const QString rest = m_outBuffer.finish();
    if (!rest.isEmpty())
        Q_EMIT outputAvailable({rest});
    Q_EMIT didExit();
}

QList<QRProcessOutputLines::Line> QRProcessOutputLines::feed(QByteArrayView bytes)
{
    QList<Line> lines;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // A CR LF pair can be split between two reads: "a\r" then "\nb\n" gives "a" and "b" with no
    // empty line between. An empty read leaves the flag set for the next one.
    if (m_afterCR && p < end) {
        m_afterCR = false;
        if (*p == '\n')
            ++p;
    }
    while (p < end) {
        const char* q = std::find_if(p, end, isLineEnd);
        // With no line end left, the tail is stored too and waits for the next read: "ab\r\ncd"
        // completes "ab" and keeps "cd".
        append(lines, p, q - p);
        if (q == end)
            break;
        endLine(lines);
        p = q + 1;
        if (*q == '\r') {
            if (p == end)
                m_afterCR = true;
            else if (*p == '\n')
                ++p;
        }
    }
    return lines;
}

void QRProcessOutputLines::append(QList<Line>& lines, const char* from, qsizetype count)
{
    if (m_skipping || count == 0)
        return;
    // Never negative, as m_line holds at most MaxLineLength bytes. A line of exactly 16384 is not
    // cut; with 16383 held and 3 arriving, one is kept and two are dropped.
    const qsizetype room = MaxLineLength - m_line.size();
    if (count <= room) {
        m_line.append(from, count);
        return;
    }
    // One character past the limit: the line is cut now, its rest is not kept.
    m_line.append(from, room);
    lines.append({QString::fromLatin1(m_line), true});
    m_line.clear();
    m_skipping = true;
}

void QRProcessOutputLines::endLine(QList<Line>& lines)
{
    // The cut line was already handed over by append, so its end adds no second entry.
    if (m_skipping) {
        m_skipping = false;
        return;
    }
    lines.append({m_line.isEmpty() ? QStringLiteral("\n") : QString::fromLatin1(m_line), false});
    m_line.clear();
}

// Resets all the splitter's state. After a cut line without an end the result is empty, because
// append cleared m_line.
QString QRProcessOutputLines::finish()
{
    const QString rest = QString::fromLatin1(m_line);
    m_line.clear();
    m_skipping = false;
    m_afterCR = false;
    return rest;
}
