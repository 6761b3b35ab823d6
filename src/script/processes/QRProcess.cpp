#include "QRProcess.h"

#include "NotificationCenter.h"
#include "QRMessage.h"

#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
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

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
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
    m_task.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_task, &QProcess::readyReadStandardOutput, this, &QRProcess::readOutput);
    connect(&m_task, &QProcess::finished, this, &QRProcess::processFinished);
}

QRProcess::~QRProcess()
{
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
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-color"));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    m_task.setProcessEnvironment(environment);
    m_task.start(m_launchPath, m_arguments);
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
    return m_task.state() == QProcess::NotRunning || m_task.waitForFinished(timeoutMs);
}

int QRProcess::terminationStatus() const { return m_task.exitCode(); }

int QRProcess::exitSignal() const
{
    if (m_signal != 0)
        return m_signal;
    return m_task.exitStatus() == QProcess::CrashExit ? m_task.exitCode() : 0;
}

int QRProcess::signalNumber(const QString& name)
{
    QString key = name.toUpper();
    if (key.startsWith(QLatin1String("SIG")))
        key.remove(0, 3);
    return signalTable().value(key, 0);
}

bool QRProcess::sendSignal(const QString& name)
{
    const qint64 pid = m_task.processId();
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
    return isRunning() && m_task.write(data) == data.size();
}

bool QRProcess::writeString(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return writeData(text.toLatin1() + '\n');
}

QStringList QRProcess::takeLines(QString& buffer)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < buffer.size()) {
        const QChar c = buffer.at(i);
        if (!isLineEnd(c)) {
            ++i;
            continue;
        }
        // A CR at the very end may be the first half of CR LF: it waits for what follows.
        if (c == u'\r' && i + 1 == buffer.size())
            break;
        const QString line = buffer.mid(start, i - start);
        lines.append(line.isEmpty() ? QStringLiteral("\n") : line);
        i += (c == u'\r' && buffer.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    buffer.remove(0, start);
    return lines;
}

void QRProcess::readOutput()
{
    const QByteArray bytes = m_task.readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    m_outBuffer += QString::fromLatin1(bytes);
    const QStringList lines = takeLines(m_outBuffer);
    if (!lines.isEmpty())
        Q_EMIT outputAvailable(lines);
}

void QRProcess::processFinished()
{
    readOutput();
    // The last line is delivered even when the program ended it without a line end.
    if (m_outBuffer.endsWith(u'\r'))
        m_outBuffer.chop(1);
    if (!m_outBuffer.isEmpty()) {
        const QString rest = m_outBuffer;
        m_outBuffer.clear();
        Q_EMIT outputAvailable({rest});
    }
    Q_EMIT didExit();
}
