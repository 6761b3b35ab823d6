// The object model and the commands as user scripts see them.
#include "PWScriptModelBridge.h"
#include "PWConversion.h"

#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRScriptCommands.h"
#include "QRScriptObjectModel.h"
#include "QuorThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJSEngine>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

// The script's side: the application object, element lists and the command functions, over the
// bridge. An object is a proxy over its path: reading a key reads the model (an element key
// gives the element list), assigning sets it. A list answers [i] (-1 the last; undefined beyond
// the end), length, iteration, named(), withId(), before(), after(), insert() and remove().
const char* const ScriptSide = R"JS(
(function (bridge, quor) {
    'use strict';
    const pathOf = new WeakMap();
    const isPosition = (key) => typeof key === 'string' && /^-?[0-9]+$/.test(key);
    function made(found) {
        if (found === undefined || found === null)
            return undefined;
        if (typeof found === 'object' && Array.isArray(found.path))
            return object(found.path);
        return found;
    }
    function targetPath(target) {
        if (target === undefined || target === null)
            return [];
        const path = pathOf.get(target);
        if (!path)
            throw new TypeError('The target is not an object of quor.application');
        return path;
    }
    // The base of before() and after(): a position or selector of the list, or a context.
    function baseSelector(base) {
        if (typeof base === 'number')
            return String(Math.trunc(base));
        if (typeof base === 'string')
            return base;
        const path = pathOf.get(base);
        if (path && path.length === 2 && path[0] === 'contexts')
            return 'contexts:' + path[1];
        throw new TypeError('before() and after() take a position, a selector or a context');
    }
    function list(path, key) {
        const methods = {
            get length() { return bridge.count(path, key); },
            named(name) { return made(bridge.select(path, key, 'name:' + name)); },
            withId(id) { return made(bridge.select(path, key, 'id:' + id)); },
            before(base) { return made(bridge.select(path, key, 'before:' + baseSelector(base))); },
            after(base) { return made(bridge.select(path, key, 'after:' + baseSelector(base))); },
            insert(value, index) { bridge.insert(path, key, value, index === undefined ? -1 : index); },
            remove(index) { bridge.remove(path, key, index); },
            toArray() { return bridge.all(path, key).map(made); },
            toJSON() { return bridge.read(path, key).elements ? this.toArray() : []; },
            toString() { return '[' + key + ' of quor.application]'; },
            [Symbol.iterator]() { return this.toArray()[Symbol.iterator](); },
        };
        return new Proxy(methods, {
            get(target, key_, receiver) {
                if (isPosition(key_))
                    return made(bridge.select(path, key, key_));
                return Reflect.get(target, key_, receiver);
            },
            set() { throw new TypeError('An element list cannot be assigned to; use insert() and remove()'); },
        });
    }
    function object(path) {
        const self = new Proxy(Object.create(null), {
            get(target, key) {
                if (typeof key !== 'string' || key === 'then')
                    return undefined;
                if (key === 'toJSON')
                    return () => bridge.describe(path);
                if (key === 'toString')
                    return () => { const d = bridge.describe(path); return '[' + d['class'] + ' ' + d.name + ']'; };
                const found = bridge.read(path, key);
                if (found.elements)
                    return list(path, key);
                if (Array.isArray(found.path))
                    return object(found.path);
                return found.value;
            },
            set(target, key, value) {
                if (typeof key !== 'string')
                    return false;
                bridge.set(path, key, value);
                return true;
            },
            defineProperty() { return false; },
            deleteProperty() { return false; },
        });
        pathOf.set(self, path);
        return self;
    }
    const commands = {
        application: object([]),
        getURL: (url) => bridge.getURL(String(url)),
        openURL: (url) => bridge.openURL(String(url)),
        doScript: (line, target) => bridge.doScript(String(line), targetPath(target)),
        echo: (text, target, type, from) => bridge.echo(String(text), targetPath(target),
                                                        type === undefined ? '' : String(type),
                                                        from === undefined ? '' : String(from)),
        extractNick: (address) => bridge.extractNick(String(address)),
        extractUser: (address) => bridge.extractUser(String(address)),
        extractHost: (address) => bridge.extractHost(String(address)),
        getGlobal: (name) => bridge.getGlobal(String(name)),
        setGlobal: (name, to) => bridge.setGlobal(String(name), to),
        match: (text, pattern) => bridge.match(String(text), String(pattern)),
        send: (text, target) => bridge.send(String(text), targetPath(target)),
        sendMe: (text, target) => bridge.sendMe(String(text), targetPath(target)),
        crypt: (text, engineType, key, encrypt) => bridge.crypt(String(text), String(engineType), String(key), !!encrypt),
    };
    for (const name of Object.keys(commands))
        Object.defineProperty(quor, name, {value: commands[name], enumerable: true});
})
)JS";

// The registry of the model scripts use (null: the shared one). Main thread.
QuorConnectionController* s_registry = nullptr;

// Builds the path that the script side wraps in a proxy. A non-zero uniqueID replaces the
// selector: asking for "-1" when the last element has ID 12 gives a path ending in "id:12", so the
// proxy still means that element after the list changes. With ID 0 the selector stays in the path
// and is looked up anew at each use.
QVariant elementFound(const QStringList& path, const QString& key, const QString& selector, const QRScriptObject& object)
{
    const QVariantMap description = QRScriptObjectModel::describe(object);
    // A description without "uniqueID" also reads as 0 here, and so falls back to the selector
    // below.
    const int id = description.value(QStringLiteral("uniqueID")).toInt();
    QStringList found;
    // A context gets the short form ["contexts", "id:<n>"] whichever way it was reached.
    // baseSelector() on the script side relies on exactly these two parts to build
    // "contexts:id:<n>" for before() and after().
    if (object.kind == QRScriptObject::Kind::Context)
        found = {QStringLiteral("contexts"), QStringLiteral("id:%1").arg(id)};
    else
        found = path + QStringList{key, id != 0 ? QStringLiteral("id:%1").arg(id) : selector};
    return QVariantMap{{QStringLiteral("path"), found}};
}

// The mask of a notify entry's masks that selector names (a position or "name:<text>").
QVariant maskFound(const QStringList& masks, const QString& selector)
{
    // The text after the five characters of "name:" must equal a mask exactly, case included. An
    // invalid QVariant stands for "no such mask" and ends as undefined in the script.
    if (selector.startsWith(QLatin1String("name:")))
        return masks.contains(selector.mid(5)) ? QVariant(selector.mid(5)) : QVariant();
    bool ok = false;
    qsizetype index = selector.toInt(&ok);
    // Negative positions count from the end: with three masks, -1 becomes 2 and -3 becomes 0,
    // while -4 becomes -1 and fails the range check below.
    if (ok && index < 0)
        index += masks.size();
    return ok && index >= 0 && index < masks.size() ? QVariant(masks.at(index)) : QVariant();
}

} // namespace

PWScriptModelBridge::PWScriptModelBridge(QJSEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

// Runs on the script thread, once for each "quor" object. The bridge has to have a parent by now,
// as PWScriptGlobals gives it: the engine takes ownership of a parentless object passed to
// newQObject() and could delete it when its wrapper is collected.
void PWScriptModelBridge::install(QJSValue quor)
{
    // The script text is one function expression in parentheses, so evaluating it only makes the
    // function. The proxies and commands come into being in the call below, which hands over the
    // bridge and quor as its arguments.
    const QJSValue factory = m_engine.evaluate(QString::fromUtf8(ScriptSide), QStringLiteral("quor"));
    const QJSValue result = factory.call({m_engine.newQObject(this), quor});
    if (result.isError())
        qWarning("quor: the script side of the object model failed: %s", qPrintable(result.toString()));
}

// Queues work for the main thread and then runs this thread's own event dispatcher until a shared
// flag says that work is done. Queued handler calls can therefore run nested inside this wait, and
// a caller must expect the script thread's state to have changed when it returns.
bool PWScriptModelBridge::onMainThread(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Queueing here would make the main thread wait for itself, so work runs directly.
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    // Checked before anything is queued, because the wait below has no time limit and depends on
    // the main thread still taking queued work.
    if (NotificationCenter::defaultCenter()->isShuttingDown())
        return false;
    // Not a blocking call: the main thread may be waiting for this thread (a handler it called,
    // or one that the work below calls), so this thread goes on handling what is queued for it.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Shared between both threads, since this function may return while the queued lambda is still
    // finishing. The lambda can hold work by reference because the function does not return before
    // work has run.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(app, QuorThread::handedOver([&work, done, dispatcher] {
        // The order matters: the flag is set with release only after work, and read with acquire
        // in the loop, so what work wrote into the caller's variables is visible once the loop
        // ends.
        work();
        done->store(true, std::memory_order_release);
        // The waiting thread may be asleep inside processEvents(), and setting the flag alone does
        // not end that sleep.
        if (dispatcher)
            dispatcher->wakeUp();
    }), Qt::QueuedConnection);
    // processEvents() also returns after handling some unrelated event, so the flag is looked at
    // again after each pass. A thread without a dispatcher has nothing to handle and just gives up
    // its time slice between looks.
    while (!done->load(std::memory_order_acquire)) {
        // Timers are left out so that a script's timed work does not start in the middle of one of
        // its own calls.
        if (dispatcher)
            dispatcher->processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents
                                      | QEventLoop::X11ExcludeTimers);
        else
            QThread::yieldCurrentThread();
    }
    return true;
}

// The pointer has no lock and is not owned. That works because withModel() reads it only inside
// work already running on the main thread, so it must be set there too, and the registry must
// outlive its use here.
void PWScriptModelBridge::setRegistry(QuorConnectionController* registry)
{
    s_registry = registry;
}

// The one way from script calls to the main thread. Work reports failure by returning false and
// filling error; the exception is raised here afterwards, back on the calling thread, because the
// engine must not be touched from the main thread.
bool PWScriptModelBridge::withModel(const std::function<bool(QRScriptObjectModel& model, QString* error)>& work)
{
    // Starts as false so that a refused hop, where work does not run, ends in the same throw as
    // work that failed.
    bool ok = false;
    QString error;
    // The model keeps no state of its own: one over the registry for each call.
    if (!onMainThread([&] {
            QRScriptObjectModel model(s_registry);
            ok = work(model, &error);
        }))
        error = QStringLiteral("The program is closing");
    // throwError() only marks the exception and does not leave the C++ code. The calling method
    // still runs to its end and returns its default value, which the script does not see because
    // the exception takes its place.
    if (!ok)
        m_engine.throwError(error.isEmpty() ? QStringLiteral("The call failed") : error);
    return ok;
}

// Must run inside withModel()'s work, and the pointer it gives is meant for use in that same work:
// once the main thread moves on, the context may go away.
bool PWScriptModelBridge::targetContext(QRScriptObjectModel& model, const QStringList& target, QRContext** context,
                                        QString* error)
{
    *context = nullptr;
    // An empty path is a valid target and succeeds with a null context, which the commands take as
    // the front window's context.
    if (target.isEmpty())
        return true;
    const std::optional<QRScriptObject> object = model.resolve(target, error);
    // Two failures share this branch. When the path names nothing, the text resolve() put into
    // error is kept; when it names some other kind of object, the text is set here.
    if (!object || object->kind != QRScriptObject::Kind::Context || !object->context) {
        if (object)
            *error = QStringLiteral("The target is not a context");
        return false;
    }
    *context = object->context;
    return true;
}

// Makes values of the engine, so it belongs on the script thread. The methods below collect plain
// QVariants on the main thread and convert them here once withModel() is back.
QJSValue PWScriptModelBridge::toScript(const QVariant& value)
{
    return PWConversion::toScriptValue(m_engine, value);
}

// --- The object model ------------------------------------------------------------------------

QJSValue PWScriptModelBridge::read(const QStringList& path, const QString& key)
{
    // Tries three answers in order: a current object, an element list, a plain value. After an
    // error the map stays empty, but the script gets the exception instead.
    QVariantMap out;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        // These two keys of the application object name objects, so they are answered as {"path":
        // ...}, and the script side makes a proxy from that path rather than passing on a value.
        if (path.isEmpty() && (key == QLatin1String("currentConnection") || key == QLatin1String("currentChannel"))) {
            // Having no current connection or channel is a normal state: the text from resolve()
            // is dropped and the script reads an empty value without an exception.
            QString none;
            if (const std::optional<QRScriptObject> current = model.resolve({key}, &none))
                out = elementFound({}, key, {}, *current).toMap();
            else
                out.insert(QStringLiteral("value"), QVariant());
            return true;
        }
        // count() refusing a key is how a plain key is told from an element key. Its text is kept
        // apart so that an exception carries the reason value() gives.
        QString notElements;
        if (model.count(path, key, &notElements)) {
            out.insert(QStringLiteral("elements"), true);
            return true;
        }
        const std::optional<QVariant> value = model.value(path, key, error);
        if (value)
            out.insert(QStringLiteral("value"), *value);
        return value.has_value();
    });
    return toScript(out);
}

QJSValue PWScriptModelBridge::select(const QStringList& path, const QString& key, const QString& selector)
{
    QVariant out;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        // Asked first for its error alone: a key that is not an element list fails here, before
        // the selector is looked at.
        if (!model.count(path, key, error))
            return false;
        // The masks of a notify entry are plain texts without paths of their own, so they are
        // picked from the value by maskFound() instead of being resolved to objects.
        if (const std::optional<QRScriptObject> container = model.resolve(path, error);
            container && container->kind == QRScriptObject::Kind::Notify && key == QLatin1String("masks")) {
            out = maskFound(model.value(path, key, error).value_or(QVariant()).toStringList(), selector);
            return true;
        }
        // Held back from error until it is known whether the failure means "no such element". That
        // decision hangs on the wording of the model's messages, so a message that gains or loses
        // the leading "No " switches between undefined and an exception.
        QString why;
        if (const std::optional<QRScriptObject> found = model.resolve(path + QStringList{key, selector}, &why)) {
            out = elementFound(path, key, selector, *found);
            return true;
        }
        // A selector that names no element gives nothing; one the list cannot take is an error.
        if (why.startsWith(QLatin1String("No ")))
            return true;
        *error = why;
        return false;
    });
    return toScript(out);
}

QJSValue PWScriptModelBridge::all(const QStringList& path, const QString& key)
{
    // The whole list is gathered in one visit to the main thread, so a script's for...of loop
    // walks a fixed copy and may insert or remove elements while it runs.
    QVariantList out;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        const std::optional<int> count = model.count(path, key, error);
        if (!count)
            return false;
        const std::optional<QRScriptObject> container = model.resolve(path, error);
        if (container && container->kind == QRScriptObject::Kind::Notify && key == QLatin1String("masks")) {
            for (const QString& mask : model.value(path, key, error).value_or(QVariant()).toStringList())
                out << mask;
            return true;
        }
        // Each position is resolved and then turned into an ID path where the element has one. A
        // position that no longer resolves is skipped, so the result can be shorter than count.
        for (int i = 0; i < *count; ++i) {
            const QString selector = QString::number(i);
            QString none;
            if (const std::optional<QRScriptObject> found = model.resolve(path + QStringList{key, selector}, &none))
                out << elementFound(path, key, selector, *found);
        }
        return true;
    });
    return toScript(out);
}

int PWScriptModelBridge::count(const QStringList& path, const QString& key)
{
    // The 0 returned on failure is not mistaken for an empty list, because withModel() has thrown
    // by then.
    int out = 0;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        const std::optional<int> found = model.count(path, key, error);
        out = found.value_or(0);
        return found.has_value();
    });
    return out;
}

void PWScriptModelBridge::set(const QStringList& path, const QString& key, const QJSValue& value)
{
    // Converted before the hop, because a QJSValue is tied to its engine and must not be read on
    // the main thread. insert() and setGlobal() do the same.
    const QVariant converted = PWConversion::fromScriptValue(value);
    withModel([&](QRScriptObjectModel& model, QString* error) { return model.setValue(path, key, converted, error); });
}

// The script side passes -1 for index when the script leaves it out; the model decides where that
// puts the value.
void PWScriptModelBridge::insert(const QStringList& path, const QString& key, const QJSValue& value, int index)
{
    const QVariant converted = PWConversion::fromScriptValue(value);
    withModel([&](QRScriptObjectModel& model, QString* error) { return model.insert(path, key, converted, index, error); });
}

void PWScriptModelBridge::remove(const QStringList& path, const QString& key, int index)
{
    withModel([&](QRScriptObjectModel& model, QString* error) { return model.remove(path, key, index, error); });
}

// Serves toJSON() and toString() of the script's proxies, so turning an object that has since gone
// into text throws as well.
QJSValue PWScriptModelBridge::describe(const QStringList& path)
{
    QVariantMap out;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        const std::optional<QRScriptObject> object = model.resolve(path, error);
        if (object)
            out = QRScriptObjectModel::describe(*object);
        return object.has_value();
    });
    return toScript(out);
}

// --- The commands --------------------------------------------------------------------------------

void PWScriptModelBridge::getURL(const QString& url)
{
    // This command does not need the model. It goes through withModel() for the hop to the main
    // thread, and the closing program is the only error it can raise.
    withModel([&](QRScriptObjectModel&, QString*) { QRScriptCommands::getURL(url); return true; });
}

void PWScriptModelBridge::openURL(const QString& url)
{
    withModel([&](QRScriptObjectModel&, QString*) { QRScriptCommands::openURL(url); return true; });
}

// The line may itself call a handler of a script. The main thread then waits for the script
// thread, which is sitting in onMainThread() and runs the handler from there.
QString PWScriptModelBridge::doScript(const QString& line, const QStringList& target)
{
    QString out;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        QRContext* context = nullptr;
        // The target is resolved in the same visit that runs the command, so no other main-thread
        // work comes between finding the context and using it.
        if (!targetContext(model, target, &context, error))
            return false;
        out = QRScriptCommands::doScript(line, context);
        return true;
    });
    return out;
}

int PWScriptModelBridge::echo(const QString& text, const QStringList& target, const QString& type, const QString& from)
{
    int out = 0;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        QRContext* context = nullptr;
        if (!targetContext(model, target, &context, error))
            return false;
        out = QRScriptCommands::echo(text, context, type, from) ? 1 : 0;
        return true;
    });
    return out;
}

// These three and match() run directly on the script thread, without the hop. The commands behind
// them must therefore keep to their arguments and not read state that belongs to the main thread.
QString PWScriptModelBridge::extractNick(const QString& address) { return QRScriptCommands::extractNick(address); }
QString PWScriptModelBridge::extractUser(const QString& address) { return QRScriptCommands::extractUser(address); }
QString PWScriptModelBridge::extractHost(const QString& address) { return QRScriptCommands::extractHost(address); }
int PWScriptModelBridge::match(const QString& text, const QString& pattern) { return QRScriptCommands::match(text, pattern); }

QString PWScriptModelBridge::getGlobal(const QString& name)
{
    QString out;
    withModel([&](QRScriptObjectModel&, QString*) { out = QRScriptCommands::getGlobal(name); return true; });
    return out;
}

QString PWScriptModelBridge::setGlobal(const QString& name, const QJSValue& to)
{
    const QVariant converted = PWConversion::fromScriptValue(to);
    QString out;
    // A numeric name is refused with an empty text, as outside callers get it.
    withModel([&](QRScriptObjectModel&, QString*) {
        out = QRScriptCommands::setGlobal(name, converted).value_or(QString());
        return true;
    });
    return out;
}

// The common body of send() and sendMe(), which differ only in the command passed in. A bad target
// throws and gives 0; otherwise the command's own number is passed through.
int PWScriptModelBridge::sendTo(const QString& text, const QStringList& target,
                                int (*command)(const QString&, QRContext*))
{
    int out = 0;
    withModel([&](QRScriptObjectModel& model, QString* error) {
        QRContext* context = nullptr;
        if (!targetContext(model, target, &context, error))
            return false;
        out = command(text, context);
        return true;
    });
    return out;
}

int PWScriptModelBridge::send(const QString& text, const QStringList& target)
{
    return sendTo(text, target, &QRScriptCommands::send);
}

int PWScriptModelBridge::sendMe(const QString& text, const QStringList& target)
{
    return sendTo(text, target, &QRScriptCommands::sendMe);
}

QString PWScriptModelBridge::crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt)
{
    QString out;
    withModel([&](QRScriptObjectModel&, QString* error) {
        const std::optional<QString> done = QRScriptCommands::crypt(text, engineType, key, encrypt, error);
        out = done.value_or(QString());
        // Success is judged by whether there is a value and not by its text, so an empty result is
        // a valid answer, while a missing one throws with the text crypt() put into error.
        return done.has_value();
    });
    return out;
}
