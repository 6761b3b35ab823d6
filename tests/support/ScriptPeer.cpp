/*
 * Runs a Python script as a child process and talks to it in lines over its standard streams.
 * readLines() drains both output streams and sorts complete lines into replies and events. start()
 * and request() take their answer from nextReply(), while events() and errors() drain the process
 * before they look. Commands go one at a time, since replies carry no number that would match them
 * to a request.
 */
#include "ScriptPeer.h"

#include "PythonTools.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>

namespace {

// The prefix alone decides, so an event line must not begin with one of these words. "ready"
// counts as a reply so that start() can wait for it through nextReply().
bool isReply(const QString& line)
{
    return line.startsWith(QLatin1String("ok")) || line.startsWith(QLatin1String("error"))
        || line.startsWith(QLatin1String("ready"));
}

} // namespace

ScriptPeer::ScriptPeer() = default;

ScriptPeer::~ScriptPeer()
{
    stop();
}

QString ScriptPeer::scriptPath(const QString& name)
{
    const QString relative = QStringLiteral("peers/") + name;
    const QString dataDir = qEnvironmentVariable("QUOR_TEST_DATA");
    if (!dataDir.isEmpty())
        return QDir(dataDir).filePath(relative);
    return QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("../data/") + relative);
}

std::optional<QString> ScriptPeer::start(const QString& script, const QStringList& arguments, QString* why,
                                         int timeoutMs)
{
    if (!hasPython()) {
        *why = QStringLiteral("python3 is not installed");
        return std::nullopt;
    }
    const QString path = scriptPath(script);
    if (!QFileInfo::exists(path)) {
        *why = path + QStringLiteral(" is missing");
        return std::nullopt;
    }
    // A peer must not outlive a test process that crashed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -u turns off Python's output buffering, so lines reach the pipe as they are printed; -B
    // keeps Python from writing .pyc files.
    m_process.start(pythonProgram(), QStringList{QStringLiteral("-u"), QStringLiteral("-B"), path} + arguments);
    if (!m_process.waitForStarted(5000)) {
        *why = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return std::nullopt;
    }
    const std::optional<QString> first = nextReply(timeoutMs);
    if (first && first->startsWith(QLatin1String("ready")))
        return first;
    // "error start missing foo" becomes "foo is not installed", the ending by which peerMissing()
    // tells a skip from a failure.
    const QString missing = QStringLiteral("error start missing ");
    if (first && first->startsWith(missing))
        *why = first->mid(missing.size()) + QStringLiteral(" is not installed");
    else
        *why = QStringLiteral("%1 did not start: %2 %3").arg(script, first.value_or(QStringLiteral("(no answer)")), errors());
    stop();
    return std::nullopt;
}

void ScriptPeer::readLines()
{
    m_errors += m_process.readAllStandardError();
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    // A read can end in the middle of a line: "ok a\nok" yields "ok a" and leaves "ok" in
    // m_partial for the next read. Decoding whole lines also keeps a multi-byte UTF-8 character
    // from being split.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        (isReply(line) ? m_replies : m_events).append(line);
    }
}

std::optional<QString> ScriptPeer::nextReply(int timeoutMs)
{
    waitUntil([&] {
        readLines();
        return !m_replies.isEmpty() || m_process.state() != QProcess::Running;
    }, timeoutMs);
    readLines();
    if (m_replies.isEmpty())
        return std::nullopt;
    return m_replies.takeFirst();
}

std::optional<QString> ScriptPeer::request(const QString& command, int timeoutMs)
{
    if (m_process.state() != QProcess::Running)
        return std::nullopt;
    readLines();
    // An answer that arrived after an earlier request timed out would otherwise be taken for the
    // answer to this command.
    m_replies.clear();
    m_process.write(command.toUtf8() + '\n');
    return nextReply(timeoutMs);
}

QStringList ScriptPeer::events(const QString& prefix)
{
    readLines();
    QStringList found;
    for (const QString& line : m_events) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

QString ScriptPeer::errors()
{
    readLines();
    return QString::fromUtf8(m_errors);
}

bool ScriptPeer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

void ScriptPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its standard input lets a script that reads to the end leave by itself. It has 2
    // seconds for that, then 3 more after SIGTERM, before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}
