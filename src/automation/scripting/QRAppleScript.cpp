// One loaded user script with its idle timer.
#include "QRAppleScript.h"
#include "PWConversion.h"
#include "QuorThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int> s_idleTickMs{1000};

using PWConversion::fourCharCode;

// The whole-number value of a handler's result (as a number, a bool or a number's text); nullopt
// when it has none.
std::optional<qint64> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        // NaN and infinity have no whole value, and the cast of a double outside qint64's range is
        // undefined. Below 9e15, under 2^53, a double still holds whole numbers exactly.
        if (!std::isfinite(number) || std::fabs(number) > 9e15)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    case QMetaType::QString: {
        bool ok = false;
        // Text must be a whole number: " 30 " gives 30 but "12.5" gives nothing, while the double
        // 12.5 is cut to 12.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString QRAppleScript::keyOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must come after the last slash and not open the file name: "/a/x.js" becomes "/a/x",
    // while "/a/.js" and "/a.b/x" stay as they are.
    if (dot > slash + 1)
        return path.left(dot);
    return path;
}

void QRAppleScript::setIdleTickMs(int milliseconds)
{
    // At least 1, as a zero interval would fire on every pass of the event loop. A timer already
    // running keeps its interval.
    s_idleTickMs.store(std::max(1, milliseconds));
}

int QRAppleScript::idleTickMs()
{
    return s_idleTickMs.load();
}

std::unique_ptr<QRAppleScript> QRAppleScript::withContentsOfFile(const QString& path, PWComponentInstance* component)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    std::optional<QString> source = sourceOfFile(path);
    if (!source)
        return nullptr;
    // The constructor compiles and calls the load handler, so filePath() is still empty during
    // that call. A script that does not compile is returned too; null only tells of the file.
    auto script = std::make_unique<QRAppleScript>(*source, component, QFileInfo(path).fileName());
    script->setFilePath(path);
    return script;
}

QRAppleScript::QRAppleScript(const QString& source, PWComponentInstance* component, const QString& name)
    : PWAppleScriptObject(source, component, name)
    , m_uptime(QDateTime::currentDateTime())
{
    if (!isCompiled())
        return;
    // Set before the load handler runs, so that its calls already pass through sendAppleEvent().
    // The handler list must also come first, since sendLoadHandler() looks the name up there.
    componentInstance()->setAppleEventSendTarget(this);
    takeHandlerList();
    sendLoadHandler();
}

QRAppleScript::~QRAppleScript()
{
    removeIdleTimer();
    // Another script may have become the target since; its place is left alone.
    if (componentInstance()->appleEventSendTarget() == this)
        componentInstance()->setAppleEventSendTarget(nullptr);
}

void QRAppleScript::takeHandlerList()
{
    m_eventIdentifiers = arrayOfEventIdentifier().value_or(QVariantList());
    m_handlerNames.clear();
    for (const QVariant& identifier : std::as_const(m_eventIdentifiers)) {
        if (identifier.typeId() == QMetaType::QString)
            m_handlerNames.insert(identifier.toString());
    }
}

bool QRAppleScript::executeAndReturnError()
{
    // A second run keeps the timer it has, and an idle handler stopped for timing out does not get
    // a new one.
    if (!m_idleTimer && !isStopped(QStringLiteral("idle")) && respondsToEventClass(fourCharCode("misc"), fourCharCode("idle"))) {
        m_idleTimer = new QTimer;
        m_idleTimer->setInterval(idleTickMs());
        QObject::connect(m_idleTimer, &QTimer::timeout, m_idleTimer, [this] { idleASHandler(); });
        m_idleTimer->start();
    }
    return execute();
}

void QRAppleScript::sendLoadHandler()
{
    if (containsSubroutineNamed(QStringLiteral("load")))
        executeSubroutine(QStringLiteral("load"), {});
}

void QRAppleScript::sendUnLoadHandler()
{
    if (containsSubroutineNamed(QStringLiteral("unload")))
        executeSubroutine(QStringLiteral("unload"), {});
}

void QRAppleScript::quit()
{
    removeIdleTimer();
    sendUnLoadHandler();
}

void QRAppleScript::removeIdleTimer()
{
    // The member is null before the timer goes, and deleting null does nothing, so repeated calls
    // are harmless.
    delete std::exchange(m_idleTimer, nullptr);
}

void QRAppleScript::idleASHandler()
{
    ++cIdleTimeout;
    // With an interval of 3, ticks 1 and 2 end here and tick 3 makes the call.
    if (cIdleTimeout % m_idleTimeout != 0)
        return;
    const bool ok = executeEvent(fourCharCode("misc"), fourCharCode("idle"));
    // Counting restarts at each call. Otherwise a change from 3 to 5 would bring the next call
    // after 2 ticks.
    cIdleTimeout = 0;
    const QString idle = QStringLiteral("idle");
    // Counted after successful calls too, as these end a row of time-outs.
    const bool stopped = countTimeOut(idle);
    if (!ok) {
        // A script that does not handle idle loses its timer without a report.
        if (errorNumber() == NotHandled)
            removeIdleTimer();
        else if (m_reportFailure)
            m_reportFailure(*this, idle);
        if (stopped && m_reportStop)
            m_reportStop(*this, idle);
        return;
    }
    // The number of seconds until the next call; anything else keeps the interval it had.
    const std::optional<qint64> seconds = integerValue(resultObject());
    // Zero and negative numbers also keep the interval. The cap of one day (100000 becomes 86400)
    // is applied before the cast, so the int cannot overflow.
    if (seconds && *seconds > 0)
        m_idleTimeout = int(std::min<qint64>(*seconds, 24 * 3600));
}

bool QRAppleScript::countTimeOut(const QString& handler)
{
    // Reads the error of the script's latest call, so this must run before another call replaces
    // it.
    if (errorNumber() != TimedOut) {
        m_timeOutsInARow.remove(handler);
        return false;
    }
    // Two time-outs, a success and two more stop nothing; a third in a row does. A handler already
    // stopped gives false, so its stop is told once.
    if (++m_timeOutsInARow[handler] < TimeOutsBeforeStop || m_stopped.contains(handler))
        return false;
    m_timeOutsInARow.remove(handler);
    m_stopped.insert(handler);
    if (handler == QLatin1String("idle"))
        removeIdleTimer();
    // containsSubroutineNamed() now denies the handler, though eventIdentifiers() still lists it.
    m_handlerNames.remove(handler);
    return true;
}

QVariant QRAppleScript::sendAppleEvent(const PWAppleEvent& event, bool* ok)
{
    PWComponentInstance* component = componentInstance();
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread, or without an application object, there is no thread to hand over to, so
    // the call is made directly.
    if (event.eventClass != fourCharCode("syso") || !app || QThread::currentThread() == app->thread())
        return component->sendAppleEvent(event, ok);
    QVariant result;
    bool sent = false;
    // The lambda writes to locals by reference, which holds only because this thread waits for it
    // to finish.
    QuorThread::runAndWait(app, [&] { result = component->sendAppleEvent(event, &sent); });
    if (ok)
        *ok = sent;
    return result;
}
