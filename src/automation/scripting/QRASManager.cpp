// The loaded user scripts and their handler calls.
#include "QRASManager.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"
#include "QRAppleScript.h"

#include "SysLog.h"
#include "Paths.h"
#include "QRUserParser.h"
#include "QuorConnectionController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QFileInfo>
#include <cmath>
#include <condition_variable>
#include <mutex>

// These texts are the keys of the maps that listOfRunningASDictionaries() hands out, so changing
// one changes what callers must look up.
const QString QRASManager::FilePathKey = QStringLiteral("QRAppleScriptFilePath");
const QString QRASManager::UpTimeKey = QStringLiteral("QRAppleScriptUpTime");

namespace {

using PWConversion::fourCharCode;

// Decides whether a handler's result means "event taken". Fractions are cut off first, so 0.5 is
// no and -1.5 is yes. Text must be a whole number: " 12 " is yes, while "1.5" and "abc" fail to
// parse, read as 0 and mean no. Types not listed, lists and maps among them, mean no.
bool nonZeroInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return std::isfinite(value.toDouble()) && std::trunc(value.toDouble()) != 0;
    case QMetaType::QString:
        return value.toString().trimmed().toLongLong() != 0;
    default:
        return false;
    }
}

// ID 0 means that no context was given and yields null, which shows output in the console.
QRContext* contextWithID(int contextId)
{
    if (contextId == 0)
        return nullptr;
    return QuorConnectionController::sharedConnectionController()->contextWithID(QString::number(contextId));
}

} // namespace

QString QRASManager::defaultFolder()
{
    return QDir::cleanPath(Paths::scriptsDir());
}

// A local static is initialised once even when two threads arrive together. The object is not
// deleted, so its destructor does not run at exit; shutdown() is what gives the scripts their
// unload call.
QRASManager* QRASManager::sharedASManager()
{
    static QRASManager* const shared = new QRASManager; // lives for the whole run
    return shared;
}

QRASManager::QRASManager(PWComponentInstance* component, const QString& folder)
    : m_component(component ? component : PWComponentInstance::sharedComponentInstance())
    , m_folder(QDir::cleanPath(folder))
{
    // A missing folder is made. A plain file in its place is only logged, and the manager still
    // works for scripts loaded from other paths.
    const QFileInfo info(m_folder);
    if (!info.exists())
        QDir().mkpath(m_folder);
    else if (!info.isDir())
        SysLog::log(QStringLiteral("Error: i cannot create 'Quor Scripts' folder because already exists a file with same name at the same location"));
    // From here on, what scripts send through quor.print() and quor.command() arrives in
    // hostCall(). The procedure captures this, which is why the destructor takes it out again.
    m_component->setDefaultSendProcedure([this](const PWAppleEvent& event, bool* ok) { return hostCall(event, ok); });
    // An empty snapshot is put in place before any reader can ask, so the reading methods need no
    // null check.
    auto first = std::make_unique<const Snapshot>();
    m_snapshot.store(first.get(), std::memory_order_release);
    m_snapshots.push_back(std::move(first));
}

QRASManager::~QRASManager()
{
    // The scripts are destroyed on the script thread, where they live. The send procedure is
    // removed only afterwards, so a call made while they end still finds its receiver.
    m_component->perform([this] { m_asList.clear(); });
    m_component->setDefaultSendProcedure(nullptr);
}

// --- Reading (any thread) ------------------------------------------------------------------------

int QRASManager::numberOfRunningAS() const
{
    // Needs no lock: a published snapshot is not changed any more, and m_snapshots keeps it alive
    // as long as the manager. The acquire pairs with the release in publish().
    return m_snapshot.load(std::memory_order_acquire)->count;
}

bool QRASManager::hasHandlerForEvent(const QString& type, bool raw) const
{
    // Loaded once, so the whole answer comes from one snapshot even if publish() puts in a new one
    // meanwhile.
    const Snapshot* snapshot = m_snapshot.load(std::memory_order_acquire);
    if (raw) {
        if (snapshot->numerics.isEmpty())
            return false;
        bool ok = false;
        // Numerics are compared as numbers, so "001" and "1" find the same handler. Text that is
        // not a number has none.
        const int code = QStringView(type).trimmed().toInt(&ok);
        return ok && snapshot->numerics.contains(code);
    }
    for (const QString& name : snapshot->handlers) {
        if (name.size() == type.size() && QStringView(name).compare(type, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The number is padded with spaces to three places: "001" gives "onnumeric  1" with two spaces,
// and "433" gives "onnumeric433". publish() accepts a numeric handler only under exactly this
// name.
QString QRASManager::rawHandlerName(const QString& numeric)
{
    return QString::asprintf("onnumeric%3d", numeric.trimmed().toInt());
}

QList<QRAppleScriptHost::RunningScript> QRASManager::listOfRunningAS() const
{
    QList<RunningScript> list;
    // The list itself belongs to the script thread, so it is copied there. The caller waits until
    // that thread gets to it, unlike with numberOfRunningAS(), which reads the snapshot.
    m_component->perform([this, &list] {
        for (const auto& script : m_asList)
            list.append({script->filePath(), script->uptime()});
    });
    return list;
}

QVariantList QRASManager::listOfRunningASDictionaries() const
{
    QVariantList list;
    for (const RunningScript& script : listOfRunningAS())
        list.append(QVariantMap{{FilePathKey, script.filePath}, {UpTimeKey, script.upTime}});
    return list;
}

int QRASManager::errorNumber() const
{
    // The script thread replaces the map while other threads may read it. A map without the key
    // reads as 0, which executeAliasHandler() takes as no error.
    QMutexLocker lock(&m_errorMutex);
    return m_errorInfo.value(PWAppleScriptObject::ErrorNumber).toInt();
}

QString QRASManager::errorMessage() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_errorInfo.value(PWAppleScriptObject::ErrorMessage).toString();
}

// --- Loading and unloading -----------------------------------------------------------------------

bool QRASManager::addAndExecuteASWithPath(const QString& path, QString* error)
{
    bool ok = false;
    QString message;
    // perform() returns after the work has run, so it may fill locals by reference.
    // addAndExecute() writes to its error without a check and is therefore given a local text,
    // while the caller's pointer may be null.
    m_component->perform([&] { ok = addAndExecute(path, &message); });
    if (!ok && error)
        *error = message;
    return ok;
}

bool QRASManager::addAndExecute(const QString& path, QString* error)
{
    // A script is known by its path, so loading the same path twice is refused before its load
    // handler could run a second time.
    if (appleScriptWithKey(QRAppleScript::keyOfPath(path))) {
        *error = QStringLiteral("AppleScript with path '%1' already loaded.").arg(path);
        return false;
    }
    // Making the script calls its load handler.
    std::unique_ptr<QRAppleScript> made = QRAppleScript::withContentsOfFile(path, m_component);
    // The path is tried as given first, then with each known file type added: "greet" is followed
    // by "greet." plus the first type, and so on until one loads.
    for (const QString& type : QRAppleScript::applescriptUnfilteredFileTypes()) {
        if (made)
            break;
        made = QRAppleScript::withContentsOfFile(path + QLatin1Char('.') + type, m_component);
    }
    if (!made) {
        *error = QStringLiteral("I cannot load the AppleScript at path '%1'.").arg(path);
        return false;
    }
    QRAppleScript* script = made.get();
    // Set only once the script exists, so the reporters do not cover its load handler, which has
    // already run at this point.
    script->setFailureReporter([this](const QRAppleScript& s, const QString& handler) { reportFailure(s, handler); });
    script->setStopReporter([this](const QRAppleScript& s, const QString& handler) { reportStop(s, handler); });
    m_asList.push_back(std::move(made));
    // Published before the script runs, so that events set off by its own first run already find
    // its handlers.
    publish();
    return executeAppleScript(script, error);
}

// Compiles and runs a script that is in the list. When this returns false the script has been
// taken out of the list, so the caller must not use the pointer again. The same holds for a script
// loaded long ago whose new run fails.
bool QRASManager::executeAppleScript(QRAppleScript* script, QString* error)
{
    const bool ok = script->compile() && script->executeAndReturnError();
    setErrorInfo(script->error());
    // A run that failed without an error number counts as success, and the script stays loaded.
    if (ok || script->errorNumber() == 0)
        return true;
    if (error)
        *error = QStringLiteral("AppleScript error: %1").arg(script->errorMessage());
    removeScript(script); // no unload handler: the script never finished starting
    return false;
}

void QRASManager::removeScript(QRAppleScript* script)
{
    // An idle call must not come after the script left the list.
    script->removeIdleTimer();
    // The component would otherwise go on sending to a script that is about to be destroyed.
    if (m_component->appleEventSendTarget() == script)
        m_component->setAppleEventSendTarget(nullptr);
    for (auto it = m_asList.begin(); it != m_asList.end(); ++it) {
        if (it->get() == script) {
            // Kept alive until the handler that may be running below this call has returned.
            std::shared_ptr<QRAppleScript> ending(it->release());
            // release() has left an empty entry in the list, which goes at once so that no loop
            // meets a null script. The queued empty call holds the last reference, so the script
            // is destroyed when the queue gets to it. The loop has to stop here because erase()
            // made its iterator invalid.
            m_asList.erase(it);
            m_component->performLater([ending] {});
            break;
        }
    }
    publish();
}

bool QRASManager::removeAppleScriptWithPath(const QString& path)
{
    bool removed = false;
    m_component->perform([&] {
        QRAppleScript* script = appleScriptWithKey(QRAppleScript::keyOfPath(path));
        if (!script)
            return;
        // Runs the unload handler while the script is still in the list, so the handler can call
        // back into the manager. The script is therefore looked up again before it is removed.
        script->quit();
        // The unload handler may itself have unloaded the script.
        if (appleScriptWithKey(QRAppleScript::keyOfPath(path)) == script)
            removeScript(script);
        // Also true when the unload handler did the removing. False means that no script was
        // loaded under the path.
        removed = true;
    });
    return removed;
}

bool QRASManager::executeAppleScriptWithPath(const QString& path, QString* error)
{
    bool ok = false;
    QString message;
    m_component->perform([&] {
        // When no script is loaded under the path, message stays empty. False with an empty text
        // therefore means "not loaded", as a failed run does set a text.
        if (QRAppleScript* script = appleScriptWithKey(QRAppleScript::keyOfPath(path)))
            ok = executeAppleScript(script, &message);
    });
    if (!ok && error)
        *error = message;
    return ok;
}

void QRASManager::runAppleScriptLater(const QString& path)
{
    // The path is captured by value because the call runs after this method has returned. With no
    // caller left to take an error, its text goes to the console.
    m_component->performLater([this, path] {
        QString message;
        if (QRAppleScript* script = appleScriptWithKey(QRAppleScript::keyOfPath(path)))
            executeAppleScript(script, &message);
        else
            addAndExecute(path, &message);
        if (!message.isEmpty())
            QRUserParser::sharedUserParser()->displayLine(message, {}, nullptr);
    });
}

bool QRASManager::executeSource(const QString& source, QString& result, QStringList& errorLines)
{
    bool ok = false;
    m_component->perform([&] {
        // The script lives only inside this block and does not join m_asList, so events do not
        // reach its handlers. Making it already compiles the source and runs its top level.
        QRAppleScript script(source, m_component, QStringLiteral("EXECAS"));
        script.setFailureReporter([this](const QRAppleScript& s, const QString& handler) { reportFailure(s, handler); });
        // The top level runs as the source compiles: what it throws is an error of running it.
        if (!script.isCompiled() && script.errorNumber() == PWAppleScriptObject::SyntaxError) {
            errorLines << QStringLiteral("Error during source compiling!!") << script.errorMessage();
        } else if (!script.isCompiled()) {
            errorLines << QStringLiteral("Error during AppleScript execution!!") << script.errorMessage();
        } else if (!script.executeAndReturnError()) {
            // Without an error number nothing is added, so the caller can get false with no lines.
            // Lines are appended to what errorLines already holds.
            if (script.errorNumber() != 0)
                errorLines << QStringLiteral("Error during AppleScript execution!!") << script.errorMessage();
        } else {
            result = script.resultAsString();
            ok = true;
        }
        // The script is destroyed at the end of this block, so neither the idle timer nor the
        // component's send target may still point to it.
        script.removeIdleTimer();
        if (m_component->appleEventSendTarget() == &script)
            m_component->setAppleEventSendTarget(nullptr);
    });
    return ok;
}

void QRASManager::shutdown()
{
    m_component->perform([this] {
        // A copy: an unload handler may unload scripts.
        std::vector<QRAppleScript*> scripts;
        for (const auto& script : m_asList)
            scripts.push_back(script.get());
        for (QRAppleScript* script : scripts) {
            // The pointer is only compared with the list here and not followed, because a script
            // unloaded by an earlier unload handler may be gone. Scripts that have quit stay in
            // the list.
            const bool stillLoaded = std::any_of(m_asList.cbegin(), m_asList.cend(),
                                                 [script](const auto& s) { return s.get() == script; });
            if (stillLoaded)
                script->quit();
        }
    });
}

// --- Handler calls -------------------------------------------------------------------------------

bool QRASManager::executeHandler(const QString& type, const QVariantList& params)
{
    // The snapshot answers for events that no script handles, so these cost neither a queued call
    // nor a wait.
    if (!hasHandlerForEvent(type, false))
        return false;
    return callHandlersFromCaller(type.toLower(), params);
}

bool QRASManager::executeRawHandler(const QString& numeric, const QVariantList& params)
{
    if (!hasHandlerForEvent(numeric, true))
        return false;
    return callHandlersFromCaller(rawHandlerName(numeric), params);
}

// One event's handler calls handed to the script thread, and whether the caller still waits for
// them.
struct QRASManager::PendingCall {
    // Guards the three flags. Both sides hold the struct through a shared pointer, since the
    // caller may give up before the handlers run.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool handled = false;
    bool leftBehind = false; // the caller went on without the answer
};

// Queues the handler calls and waits a limited time for the answer. False means "not taken" and
// can also mean that no answer came in time; the handlers still run later in that case.
// m_leftBehind counts the calls nobody waits for.
bool QRASManager::callHandlersFromCaller(const QString& name, const QVariantList& params)
{
    // Queueing and then waiting here would make the script thread wait for itself.
    if (m_component->isScriptThread())
        return callHandlers(name, params); // a script's own command fired the event
    auto call = std::make_shared<PendingCall>();
    // A script busy past BusyAfterMs, or calls still queued that nobody waits for: the caller does
    // not wait at all. The handlers are still called, in order, once the script thread is free.
    const bool wait = m_leftBehind.load(std::memory_order_acquire) == 0
        && m_component->runningCallMs() < m_busyAfterMs.load(std::memory_order_relaxed);
    // No lock is needed yet, as the call has not been shared. The count goes up before the call is
    // queued, so the matching decrease cannot come first.
    if (!wait) {
        call->leftBehind = true;
        m_leftBehind.fetch_add(1, std::memory_order_acq_rel);
    }
    m_component->performLater([this, call, name, params] {
        const bool handled = callHandlers(name, params);
        {
            // Finishing and giving up happen under the same mutex, so only one order is possible:
            // either the caller finds done and takes the answer, or this side finds leftBehind and
            // takes the count back.
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->handled = handled;
            if (call->leftBehind)
                m_leftBehind.fetch_sub(1, std::memory_order_acq_rel);
        }
        call->finished.notify_all();
    });
    if (!wait)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_handlerWaitMs.load(std::memory_order_relaxed));
    QCoreApplication* app = QCoreApplication::instance();
    // A handler may be waiting in PWScriptModelBridge::onMainThread() for this very thread.
    // Blocking here would hold both up until the deadline, so events are handled in short rounds
    // instead.
    if (app && QThread::currentThread() == app->thread()) {
        // The main thread goes on handling events (a handler may wait for the main thread),
        // looking at the call every tick.
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The timer ends each round of the loop after about 10 ms, so a finished call is noticed
        // with little delay and the deadline is checked even when no other event arrives.
        tick.start(10);
        for (;;) {
            {
                std::lock_guard lock(call->mutex);
                // Looked at before the deadline, so an answer that came during the last round
                // still counts.
                if (call->done)
                    return call->handled;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // For other threads this is the whole wait. The main thread arrives with its deadline already
    // past, so for it this is one last look, and the lock stays held so that done cannot change
    // before leftBehind is set.
    std::unique_lock lock(call->mutex);
    if (call->finished.wait_until(lock, deadline, [&] { return call->done; }))
        return call->handled;
    // The script runs long: the event goes on as not taken, the handlers still get it.
    call->leftBehind = true;
    // The first call to run out of time raises the count from 0 to 1, and an event arriving next
    // does not wait and makes it 2. Callers wait again once the script thread has worked both off.
    m_leftBehind.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

bool QRASManager::callHandlers(const QString& name, const QVariantList& params)
{
    bool handled = false;
    // Pointers taken first: a handler may load or unload scripts; one that was unloaded meanwhile
    // is passed over.
    std::vector<QRAppleScript*> scripts;
    // Runs on the script thread, the only one that uses m_asList. Only scripts that have the
    // handler are collected.
    for (const auto& script : m_asList) {
        if (script->containsSubroutineNamed(name))
            scripts.push_back(script.get());
    }
    for (QRAppleScript* script : scripts) {
        const bool loaded = std::any_of(m_asList.cbegin(), m_asList.cend(), [script](const auto& s) { return s.get() == script; });
        if (!loaded)
            continue;
        // The handler may unload its own script. removeScript() keeps that object alive until a
        // later queued call, so the lines below can still read its error and result.
        const bool ok = script->executeSubroutine(name, params);
        setErrorInfo(script->error());
        if (!ok)
            reportFailure(*script, name);
        // Each script's answer replaces the one before, so the last script called decides: results
        // of 1 and then 0 give false.
        handled = ok && nonZeroInteger(script->resultObject());
        // True once the handler has timed out too many times in a row. reportStop() then tells the
        // user and publishes a snapshot without it.
        if (script->countTimeOut(name))
            reportStop(*script, name);
    }
    return handled;
}

bool QRASManager::executeAliasHandler(const QString& name, const QStringList& params, QString& returnBuffer)
{
    returnBuffer.clear();
    const QString lowerName = name.toLower();
    if (!hasHandlerForEvent(lowerName, false))
        return false;
    bool ok = false;
    m_component->perform([&] {
        std::vector<QRAppleScript*> scripts;
        for (const auto& script : m_asList) {
            if (script->containsSubroutineNamed(lowerName))
                scripts.push_back(script.get());
        }
        // The handler gets one argument that holds the whole list: the parameters "a" and "b"
        // arrive as a single list of two texts.
        const QVariantList arguments{QVariant(params)};
        for (QRAppleScript* script : scripts) {
            const bool loaded = std::any_of(m_asList.cbegin(), m_asList.cend(), [script](const auto& s) { return s.get() == script; });
            if (!loaded)
                continue;
            const bool ran = script->executeSubroutine(lowerName, arguments);
            setErrorInfo(script->error());
            if (!ran)
                reportFailure(*script, lowerName);
            if (script->countTimeOut(lowerName))
                reportStop(*script, lowerName);
            const QVariant result = script->resultObject();
            // Stricter than for events: the handler must have run and given a value, but the value
            // may be anything, 0 included, because its text is what the alias returns.
            ok = ran && script->hasResult() && result.isValid();
            if (ok)
                returnBuffer = script->resultAsString();
        }
    });
    return ok && errorNumber() == 0;
}

// --- Inside --------------------------------------------------------------------------------------

QRAppleScript* QRASManager::appleScriptWithKey(const QString& key) const
{
    // Upper and lower case count as equal, so two paths that differ only in case name one script.
    // Script thread only, as the list has no lock.
    for (const auto& script : m_asList) {
        if (script->filePath().compare(key, Qt::CaseInsensitive) == 0)
            return script.get();
    }
    return nullptr;
}

void QRASManager::setErrorInfo(const QVariantMap& error)
{
    QMutexLocker lock(&m_errorMutex);
    m_errorInfo = error;
}

void QRASManager::reportFailure(const QRAppleScript& script, const QString& handler)
{
    const int number = script.errorNumber();
    // Not handling a call is a normal answer for a handler and is not shown as an error.
    if (number == 0 || number == PWAppleScriptObject::NotHandled)
        return;
    QRUserParser::sharedUserParser()->displayLine(
        QStringLiteral("Script %1, handler %2: %3").arg(script.scriptName(), handler, script.errorMessage()), {}, nullptr);
}

void QRASManager::reportStop(const QRAppleScript& script, const QString& handler)
{
    QRUserParser::sharedUserParser()->displayLine(
        QStringLiteral("Script %1, handler %2: timed out %3 times in a row; it is not called again until the script is loaded again")
            .arg(script.scriptName(), handler)
            .arg(QRAppleScript::TimeOutsBeforeStop),
        {}, nullptr);
    publish(); // the handler left the script's list
}

void QRASManager::publish()
{
    // A new snapshot is built each time instead of changing the current one, which other threads
    // may be reading. Call this on the script thread after each change to the list or to a
    // script's handlers, or events will be judged by the old state.
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->count = int(m_asList.size());
    QSet<QString> names;
    for (const auto& script : m_asList)
        names.unite(script->handlerNames());
    static const QLatin1String numericPrefix("onnumeric");
    for (const QString& name : std::as_const(names)) {
        snapshot->handlers.push_back(name);
        if (name.startsWith(numericPrefix)) {
            bool ok = false;
            const int code = QStringView(name).mid(numericPrefix.size()).trimmed().toInt(&ok);
            // Only names that rawHandlerName() would produce are taken: "onnumeric  1" gives 1 and
            // comes back the same, while "onnumeric1" also gives 1 but comes back padded and is
            // left out. It could not be called for the numeric, since the call uses the padded
            // name.
            if (ok && rawHandlerName(QString::number(code)) == name)
                snapshot->numerics.insert(code);
        }
    }
    // Readers may still hold the previous pointer, so older snapshots stay in m_snapshots and none
    // is freed here.
    m_snapshot.store(snapshot.get(), std::memory_order_release);
    m_snapshots.push_back(std::move(snapshot));
}

QVariant QRASManager::hostCall(const PWAppleEvent& event, bool* ok)
{
    if (ok)
        *ok = true;
    if (event.eventClass == fourCharCode("Quor")) {
        // The arguments come in the order PWScriptGlobals sends them: the text, then the context
        // ID. A missing ID reads as 0 and so means the console.
        const QString text = event.arguments.value(0).toString();
        QRContext* context = contextWithID(event.arguments.value(1).toInt());
        QRUserParser* parser = QRUserParser::sharedUserParser();
        if (event.eventID == fourCharCode("prnt")) {
            parser->displayLine(text, {}, context);
            return {};
        }
        if (event.eventID == fourCharCode("cmnd"))
            return parser->parseCommandBuffer(text, context);
    }
    // Reached for an unknown class or event ID. PWScriptGlobals::send() turns this false into an
    // exception in the script, whereas a command that did run and answered false comes back as a
    // plain result.
    if (ok)
        *ok = false;
    return {};
}
