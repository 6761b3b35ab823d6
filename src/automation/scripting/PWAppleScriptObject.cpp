// One user script over its own JavaScript engine.
#include "PWAppleScriptObject.h"
#include "AtomicFile.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"
#include "PWResourceFork.h"
#include "PWScriptGlobals.h"
#include "SysLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QStringDecoder>

// Runs one user script in a JavaScript engine of its own and reports the outcome as a QVariant
// result or an error map. Construction installs the host's globals and records which global names
// exist by then; compiling evaluates the source once, and functions that appeared since are filed
// as handlers under lower-case names. Running by name, by event code or with files to open
// requires that compile and finds the function through that table. Each evaluation or handler call
// goes through call(), which watches it for interruption and leaves either a fresh result or an
// error in the shared members.
const QString PWAppleScriptObject::ErrorMessage = QStringLiteral("NSAppleScriptErrorMessage");
const QString PWAppleScriptObject::ErrorNumber = QStringLiteral("NSAppleScriptErrorNumber");
const QString PWAppleScriptObject::ErrorAppName = QStringLiteral("NSAppleScriptErrorAppName");
const QString PWAppleScriptObject::ErrorBriefMessage = QStringLiteral("NSAppleScriptErrorBriefMessage");
const QString PWAppleScriptObject::ErrorRange = QStringLiteral("NSAppleScriptErrorRange");

namespace {

using PWConversion::fourCharCode;

// The functions that stand for event handlers.
struct EventHandlerName {
    quint32 eventClass;
    quint32 eventID;
    const char* name;
};
// Read in both directions: executeEvent() goes from a code pair to a function name,
// arrayOfEventIdentifier() from a handler's name back to its codes. Names must be lower case,
// since they are compared with the lower-case keys of m_handlers.
constexpr EventHandlerName EventHandlers[] = {
    {fourCharCode("misc"), fourCharCode("idle"), "idle"},
    {fourCharCode("aevt"), fourCharCode("oapp"), "run"},
    {fourCharCode("aevt"), fourCharCode("odoc"), "open"},
    {fourCharCode("aevt"), fourCharCode("quit"), "quit"},
};

// Both codes must match; null means that no function stands for the event, which callers check
// before using the name.
const char* eventHandlerName(quint32 eventClass, quint32 eventID)
{
    for (const EventHandlerName& handler : EventHandlers) {
        if (handler.eventClass == eventClass && handler.eventID == eventID)
            return handler.name;
    }
    return nullptr;
}

QSet<QString> globalNames(const QJSValue& global)
{
    QSet<QString> names;
    QJSValueIterator it(global);
    while (it.hasNext()) {
        it.next();
        names.insert(it.name());
    }
    return names;
}

} // namespace

PWAppleScriptObject::PWAppleScriptObject(const QString& source, PWComponentInstance* component, const QString& name,
                                         bool compileNow)
    : m_component(component ? component : PWComponentInstance::sharedComponentInstance())
    , m_engine(std::make_unique<QJSEngine>())
    , m_source(source)
    , m_scriptName(name)
{
    m_engine->installExtensions(QJSEngine::ConsoleExtension);
    auto* globals = new PWScriptGlobals(*m_component, *m_engine);
    m_engine->globalObject().setProperty(QStringLiteral("quor"), m_engine->newQObject(globals));
    // The snapshot has to follow the installation of the console and quor and precede the compile.
    // Taken earlier, the host's own globals would pass for the script's; taken later, the script's
    // functions would be missing from its handlers.
    m_baseline = globalNames(m_engine->globalObject());
    if (compileNow)
        compile();
}

PWAppleScriptObject::~PWAppleScriptObject() = default;

// The text of a script file, from its 'scpt' resource when there is one and otherwise from the
// file's plain contents. Nullopt covers a file that can't be opened or read as well as bytes that
// aren't valid UTF-8.
std::optional<QString> PWAppleScriptObject::sourceOfFile(const QString& path)
{
    QByteArray bytes;
    if (std::optional<QByteArray> stored = PWResourceFork::dataForType(path, fourCharCode("scpt"), 128)) {
        bytes = *stored;
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end count as an error, where a stateful decoder
    // would wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Gives a script only if it is ready to run: null stands for invalid UTF-8 and for source that
// fails to compile alike.
std::unique_ptr<PWAppleScriptObject> PWAppleScriptObject::withData(const QByteArray& data, PWComponentInstance* component,
                                                                  const QString& name)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return nullptr;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    auto script = std::make_unique<PWAppleScriptObject>(text, component, name);
    if (!script->isCompiled())
        return nullptr;
    return script;
}

std::unique_ptr<PWAppleScriptObject> PWAppleScriptObject::withContentsOfFile(const QString& path, PWComponentInstance* component)
{
    std::optional<QString> source = sourceOfFile(path);
    if (!source)
        return nullptr;
    return withData(source->toUtf8(), component, QFileInfo(path).fileName());
}

std::optional<QVariant> PWAppleScriptObject::compileExecuteString(const QString& source, PWComponentInstance* component)
{
    PWComponentInstance* running = component ? component : PWComponentInstance::sharedComponentInstance();
    std::optional<QVariant> result;
    // The script and its engine are built, run and destroyed inside perform(); only the converted
    // QVariant leaves it. Compiling, running and an invalid result can each fail, and all three
    // leave the answer at nullopt.
    running->perform([&] {
        PWAppleScriptObject script(source, running);
        if (!script.isCompiled() || !script.execute())
            return;
        if (!script.resultObject().isValid()) {
            SysLog::log(QStringLiteral("Could not coerc result"));
            return;
        }
        result = script.resultObject();
    });
    return result;
}

// Evaluates the whole source, so top-level statements take effect here, once. A second call after
// success returns at once; after a failure it evaluates again.
bool PWAppleScriptObject::compile()
{
    if (m_compiled)
        return true;
    const bool ok = call(QString(), [this] { return m_engine->evaluate(m_source, m_scriptName, 1); });
    if (!ok)
        return false;
    // call() has stored the value of the evaluation as a result. It is set aside for execute() and
    // the result cleared, so that a script merely compiled doesn't appear to have been run.
    m_topLevelValue = m_result;
    m_hasResult = false;
    m_result = QVariant();
    m_compiled = true;
    collectHandlers();
    return true;
}

// Calls the script's run function. Without one, the value kept from compiling is the result and
// nothing is evaluated again: the source "1 + 2" gives 3 each time.
bool PWAppleScriptObject::execute()
{
    if (!m_compiled) {
        setError(BridgeError, QStringLiteral("The script is not compiled"), 0);
        return false;
    }
    const QJSValue run = handlerNamed(QStringLiteral("run"));
    if (!run.isCallable()) {
        clearError();
        m_result = m_topLevelValue;
        m_hasResult = true;
        return true;
    }
    return call(QStringLiteral("run"), [run]() mutable { return run.call(); });
}

// The name is matched without regard to case, so "Idle" and "idle" reach the same function. A name
// that is no longer callable when asked for fails as NotHandled, like one that never existed.
bool PWAppleScriptObject::executeSubroutine(const QString& name, const QVariantList& arguments)
{
    if (!m_compiled) {
        setError(BridgeError, QStringLiteral("The script is not compiled"), 0);
        return false;
    }
    const QString lowerName = name.toLower();
    QJSValue handler = handlerNamed(lowerName);
    if (!handler.isCallable()) {
        // Both texts go into one arg() call, which substitutes them in a single pass; a script
        // name that contains "%2" therefore stays as it is.
        setError(NotHandled, QStringLiteral("%1 does not understand the message %2").arg(m_scriptName, lowerName), 0);
        return false;
    }
    return call(lowerName, [this, &handler, &arguments] {
        QJSValueList values;
        values.reserve(arguments.size());
        for (const QVariant& argument : arguments)
            values.append(PWConversion::toScriptValue(*m_engine, argument));
        return handler.call(values);
    });
}

// Translates the event to a function name and calls that. The 'oapp' event needs a real run
// function, as the fallback of execute() to the top-level value doesn't apply on this way.
bool PWAppleScriptObject::executeEvent(quint32 eventClass, quint32 eventID, const QVariantList& arguments)
{
    const char* name = eventHandlerName(eventClass, eventID);
    if (!name) {
        setError(NotHandled, QStringLiteral("%1 does not handle the event %2%3").arg(m_scriptName,
                 PWConversion::stringFromFourCharCode(eventClass), PWConversion::stringFromFourCharCode(eventID)), 0);
        return false;
    }
    return executeSubroutine(QString::fromLatin1(name), arguments);
}

bool PWAppleScriptObject::executeOpen(const QStringList& files)
{
    QVariantList paths;
    paths.reserve(files.size());
    for (const QString& file : files)
        paths.append(QFileInfo(file).absoluteFilePath());
    // The QVariant around the list keeps it a single argument: for two files, open is called once
    // with one array of two paths, not with two arguments.
    return executeEvent(fourCharCode("aevt"), fourCharCode("odoc"), {QVariant(paths)});
}

// On success *error becomes an empty map, so an error left from an earlier call doesn't linger
// with the caller. A null pointer is accepted; the two functions below follow the same rule.
bool PWAppleScriptObject::compileAndReturnError(QVariantMap* error)
{
    const bool compiled = compile();
    if (error)
        *error = compiled ? QVariantMap() : m_error;
    return compiled;
}

std::optional<QVariant> PWAppleScriptObject::executeAndReturnError(QVariantMap* error)
{
    const bool ran = execute();
    if (error)
        *error = ran ? QVariantMap() : m_error;
    return ran ? std::optional<QVariant>(m_result) : std::nullopt;
}

std::optional<QVariant> PWAppleScriptObject::executeAppleEvent(quint32 eventClass, quint32 eventID,
                                                               const QVariantList& arguments, QVariantMap* error)
{
    const bool ran = executeEvent(eventClass, eventID, arguments);
    if (error)
        *error = ran ? QVariantMap() : m_error;
    return ran ? std::optional<QVariant>(m_result) : std::nullopt;
}

// Handlers that stand for events are listed by event identifier, the others by lower-case name.
// Nullopt means not compiled, while a compiled script without functions gives an empty list.
std::optional<QVariantList> PWAppleScriptObject::arrayOfEventIdentifier() const
{
    if (!m_compiled)
        return std::nullopt;
    QVariantList identifiers;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it) {
        bool isEvent = false;
        for (const EventHandlerName& handler : EventHandlers) {
            if (it.key() == QLatin1String(handler.name)) {
                identifiers.append(PWConversion::eventIdentifier(handler.eventClass, handler.eventID));
                isEvent = true;
            }
        }
        if (!isEvent)
            identifiers.append(it.key());
    }
    return identifiers;
}

// Answers from the handlers collected at compile time, so it is false for every event before that.
bool PWAppleScriptObject::respondsToEventClass(quint32 eventClass, quint32 eventID) const
{
    const char* name = eventHandlerName(eventClass, eventID);
    return name && m_handlers.contains(QString::fromLatin1(name));
}

// Reads the global object as it is now, so variables a handler created since compiling are listed
// too. Functions and names from the baseline are left out, even if the script has assigned a new
// value to one of the latter.
QStringList PWAppleScriptObject::arrayOfPropertyNames() const
{
    QStringList names;
    QJSValueIterator it(m_engine->globalObject());
    while (it.hasNext()) {
        it.next();
        if (!m_baseline.contains(it.name()) && !it.value().isCallable())
            names.append(it.name());
    }
    return names;
}

QVariant PWAppleScriptObject::valueForPropertyNamed(const QString& name) const
{
    return PWConversion::fromScriptValue(m_engine->globalObject().property(name));
}

// Without define only a property the global object itself holds can be set; an inherited one such
// as toString is refused. A function set here under a new name doesn't become a handler, as
// m_handlers isn't rebuilt.
bool PWAppleScriptObject::setPropertyNamed(const QString& name, const QVariant& value, bool define)
{
    QJSValue global = m_engine->globalObject();
    if (!define && !global.hasOwnProperty(name))
        return false;
    global.setProperty(name, PWConversion::toScriptValue(*m_engine, value));
    return true;
}

QString PWAppleScriptObject::resultAsString() const
{
    if (!m_hasResult || !m_result.isValid())
        return {};
    // QVariant has no text for lists and maps, so these go back through the engine and read as
    // JavaScript writes them: a list of 1 and 2 becomes "1,2".
    if (m_result.typeId() == QMetaType::QVariantList || m_result.typeId() == QMetaType::QVariantMap)
        return m_engine->toScriptValue(m_result).toString();
    return m_result.toString();
}

QString PWAppleScriptObject::description() const
{
    QString quoted = m_source;
    quoted.replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

bool PWAppleScriptObject::writeToFile(const QString& path, qint16 id) const
{
    // A missing file is created empty first, so that the resource has a file to belong to. An
    // existing one isn't opened here, and so not truncated.
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return PWResourceFork::addData(path, data(), fourCharCode("scpt"), id, QStringLiteral("script"));
}

bool PWAppleScriptObject::writeToFileInDataFork(const QString& path) const
{
    return AtomicFile::writeWhole(path, data());
}

// The one place where script code is started. An empty label means the compile, which changes how
// errors are named and classed. On failure m_hasResult is cleared and the error is set; on success
// it is the other way round.
bool PWAppleScriptObject::call(const QString& label, const std::function<QJSValue()>& run)
{
    QJSValue value;
    bool interrupted = false;
    bool stopped = false;
    {
        // The watch lasts just for this block, and its verdict must be read before it ends.
        // Interruption is tested before value.isError(), so that a stopped script is reported as
        // stopped or timed out and not as a script error.
        PWComponentInstance::Call watched(*m_component, *m_engine);
        value = run();
        interrupted = watched.interrupted();
        stopped = interrupted && watched.stoppedByActiveProcedure();
    }
    if (stopped) {
        const QString what = label.isEmpty() ? m_scriptName : QStringLiteral("%1 in %2").arg(label, m_scriptName);
        setError(BridgeError, QStringLiteral("%1 was stopped by the program").arg(what), 0);
        m_hasResult = false;
        return false;
    }
    if (interrupted) {
        const QString what = label.isEmpty() ? m_scriptName : QStringLiteral("%1 in %2").arg(label, m_scriptName);
        // The limit is kept in milliseconds: 1500 reads "1.5 s".
        setError(TimedOut, QStringLiteral("%1 was stopped after running for %2 s")
                 .arg(what).arg(m_component->timeLimit() / 1000.0), 0);
        m_hasResult = false;
        return false;
    }
    if (value.isError()) {
        const int line = value.property(QStringLiteral("lineNumber")).toInt();
        // A SyntaxError raised while a handler runs, for instance by eval, counts as a runtime
        // error; only one from the compile is reported as a syntax error.
        const bool syntax = value.errorType() == QJSValue::SyntaxError && label.isEmpty();
        QString message = value.toString();
        if (line > 0)
            message = QStringLiteral("%1:%2: %3").arg(m_scriptName).arg(line).arg(message);
        setError(syntax ? SyntaxError : RuntimeError, message, line);
        m_hasResult = false;
        return false;
    }
    clearError();
    m_result = PWConversion::fromScriptValue(value);
    m_hasResult = true;
    return true;
}

// Replaces the error as a whole, so no range from an earlier one survives. A line of 0 means that
// the place is unknown, and no range is given.
void PWAppleScriptObject::setError(int number, const QString& message, int line)
{
    m_error = {{ErrorNumber, number}, {ErrorMessage, message}, {ErrorBriefMessage, message},
               {ErrorAppName, QStringLiteral("Quor")}};
    m_errorLine = line;
    if (line > 0) {
        // The range of the line in the source, in UTF-16 code units.
        qsizetype start = 0;
        for (int n = 1; n < line && start >= 0; ++n) {
            start = m_source.indexOf(u'\n', start);
            if (start >= 0)
                ++start;
        }
        if (start >= 0) {
            qsizetype end = m_source.indexOf(u'\n', start);
            if (end < 0)
                end = m_source.size();
            m_error.insert(ErrorRange, QVariantMap{{QStringLiteral("location"), int(start)},
                                                   {QStringLiteral("length"), int(end - start)}});
        }
    }
}

void PWAppleScriptObject::clearError()
{
    m_error.clear();
    m_errorLine = 0;
}

// Must run after the evaluation, when the script's functions exist. Keys are lower case and values
// the spelling in the script; of two functions that differ only in case, the one met last keeps
// the key.
void PWAppleScriptObject::collectHandlers()
{
    m_handlers.clear();
    QJSValueIterator it(m_engine->globalObject());
    while (it.hasNext()) {
        it.next();
        if (!m_baseline.contains(it.name()) && it.value().isCallable())
            m_handlers.insert(it.name().toLower(), it.name());
    }
}

// Looks the function up anew on the global object, so a handler the script has since reassigned is
// called in its present form. An unknown name gives an undefined value, which isCallable()
// rejects.
QJSValue PWAppleScriptObject::handlerNamed(const QString& lowerName) const
{
    const auto it = m_handlers.constFind(lowerName);
    if (it == m_handlers.cend())
        return QJSValue();
    return m_engine->globalObject().property(*it);
}
