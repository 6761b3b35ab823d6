/*
 * Exposes the application's scripting over the session bus and, in the other direction, answers
 * the script model's questions about windows. Incoming calls address an object by a list of
 * strings, which the model resolves; property calls go on to the model and commands to
 * QRScriptCommands. Values are converted on the way in by PWConversion::fromDBus and on the way
 * out by toDBus. Window work is moved to the main thread, with the caller waiting. Failures become
 * D-Bus error replies, while the C++ return value is a mere placeholder.
 */
#include "QRDBusService.h"

#include "PWConversion.h"

#include "QRContext.h"
#include "QRMainThreadCheck.h"
#include "QRScriptCommands.h"
#include "QuorConnectionController.h"
#include "QRScriptWindow.h"
#include "QRScriptWindowController.h"
#include "QuorWindowController.h"
#include "SysLog.h"
#include "QRChannelView.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QWidget>

namespace {

// The error names a bus caller sees: the first when Get, Count or a command's target can't be
// resolved, the second when Set, Insert, Remove or Crypt fails.
const QString NoSuchObject = QStringLiteral("com.Korvane.Quor.Error.NoSuchObject");
const QString Failed = QStringLiteral("com.Korvane.Quor.Error.Failed");

} // namespace

const QString QRDBusService::ServiceName = QStringLiteral("com.Korvane.Quor");
const QString QRDBusService::ObjectPath = QStringLiteral("/com/Korvane/Quor");

QRDBusService::QRDBusService(QuorWindowController* windowController, std::function<void(const QString&)> openURL,
                             QObject* parent)
    : QObject(parent), m_windowController(windowController), m_openURL(std::move(openURL))
{
    // From here on the script model reaches the windows through this object, before and regardless
    // of any registration on the bus.
    QRScriptModelServices::setShared(this);
}

QRDBusService::~QRDBusService()
{
    // Clears the shared pointer just when it still points here, so a service installed later stays
    // in place.
    if (QRScriptModelServices::shared() == this)
        QRScriptModelServices::setShared(nullptr);
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath);
        bus.unregisterService(ServiceName);
    }
}

// Needs a non-null error pointer, since each failure writes to it. A false return leaves neither
// the object nor the name registered by this call.
bool QRDBusService::registerOnSessionBus(QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return false;
    }
    // The object comes before the name, so a client that sees the name appear can call the object
    // at once. Being slots is what makes methods callable from the bus.
    if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportAllSlots)) {
        *error = QStringLiteral("%1 cannot be registered").arg(ObjectPath);
        return false;
    }
    if (!bus.registerService(ServiceName)) {
        // Without its name the service counts as not registered, so the object registered a moment
        // ago is withdrawn too.
        bus.unregisterObject(ObjectPath);
        *error = QStringLiteral("the name %1 is taken").arg(ServiceName);
        return false;
    }
    // Tells the destructor that there is a name and an object to give back.
    m_registered = true;
    return true;
}

// --- What the model asks of the windows ----------------------------------------------------

QRContext* QRDBusService::frontContext() const
{
    // Windows are read on the main thread: a script on another thread waits for it there (and
    // a call already there runs at once).
    QRContext* context = nullptr;
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        // A window of its own that shows a context (a separate channel window) is the front one
        // while it is active; otherwise the main window's.
        if (QWidget* active = QApplication::activeWindow(); active && m_windowController
            && active != m_windowController->window()) {
            // The search goes through all nested children. An active window with no channel view,
            // such as a dialog, or with a view that has no context falls through to the main
            // window's context.
            if (auto* view = active->findChild<QRChannelView*>(); view && view->context()) {
                context = view->context();
                return;
            }
        }
        context = m_windowController ? m_windowController->currentContext() : nullptr;
    });
    return context;
}

QString QRDBusService::selection() const
{
    QString text;
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        QWidget* active = QApplication::activeWindow();
        // The main window stands in when no window of the application is active. Unlike in
        // frontContext(), an active window without a channel view gives an empty selection and not
        // the main window's.
        if (!active && m_windowController)
            active = m_windowController->window();
        auto* view = active ? active->findChild<QRChannelView*>() : nullptr;
        text = view ? view->selectedText() : QString();
    });
    return text;
}

void QRDBusService::openURL(const QString& url)
{
    // Does nothing when the service was built without an opener.
    if (m_openURL)
        QRMainThreadCheck::runOnThreadOf(qApp, [&] { m_openURL(url); });
}

QList<QRContext*> QRDBusService::windowContexts() const
{
    QList<QRContext*> contexts;
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        QWidget* active = QApplication::activeWindow();
        const QWidget* main = m_windowController ? m_windowController->window() : nullptr;
        auto contextOf = [&](QWidget* window) -> QRContext* {
            // With no window controller, main is null and matches no window, so the controller is
            // dereferenced just when it exists.
            if (window == main)
                return m_windowController->currentContext();
            auto* view = window->findChild<QRChannelView*>();
            return view ? view->context() : nullptr;
        };
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Hidden windows don't count, and a context shown in two windows is listed once. With
            // a window on A and the active one on B, the result is B, A, so a script finds the
            // active window's context first.
            if (!window->isVisible() || !window->isWindow())
                continue;
            if (QRContext* context = contextOf(window); context && !contexts.contains(context)) {
                if (window == active)
                    contexts.prepend(context);
                else
                    contexts.append(context);
            }
        }
    });
    return contexts;
}

// Returns the new window's context, by which scripts address it afterwards. An empty title leaves
// the title the window already has.
QRContext* QRDBusService::makeWindow(const QString& title)
{
    QRContext* context = nullptr;
    QRMainThreadCheck::runOnThreadOf(qApp, [&] {
        auto* window = new QRScriptWindow();
        if (!title.isEmpty())
            window->setWindowTitle(title);
        auto* controller = new QRScriptWindowController(window, m_windowController);
        context = controller->currentContext();
        // The controller takes its context out of the registry again as the window goes.
        QuorConnectionController::addContextToSharedRegistry(context);
        // Sized before it is shown, so it doesn't appear at another size first.
        window->resize(480, 320);
        window->show();
    });
    return context;
}

// --- Values ------------------------------------------------------------------------------------

// A value as the reply's variant carries it: maps as a{sv} and lists as av whose entries hold the
// values themselves (busctl and gdbus read them as such), an invalid value as an empty string.
// What callers send in is read by PWConversion::fromDBus.
QVariant QRDBusService::toDBus(const QVariant& value)
{
    // Containers are rebuilt entry by entry, to any depth, so a value that needs converting is
    // caught inside them too: a map holding the list 1, invalid goes out holding 1 and an empty
    // string.
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& item : value.toList())
            list << toDBus(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), toDBus(it.value()));
        return map;
    }
    // D-Bus has no single-precision type, so a float is widened to double; 0.5 stays exactly 0.5.
    case QMetaType::Float:
        return double(value.toFloat());
    // Both integer types go out as the 64-bit D-Bus integer, whatever the size of long on the
    // platform.
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UnknownType:
        return QString();
    default:
        return value;
    }
}

// --- The object model -------------------------------------------------------------------------

void QRDBusService::replyError(const QString& name, const QString& message)
{
    // The slots can also be called directly from C++, where there is no message to answer. For a
    // bus call, Qt ignores the slot's return value once an error reply has been sent.
    if (calledFromDBus())
        sendErrorReply(name, message);
}

QDBusVariant QRDBusService::Get(const QStringList& object, const QString& key)
{
    QString error;
    const std::optional<QVariant> found = m_model.value(object, key, &error);
    if (!found) {
        replyError(NoSuchObject, error);
        return QDBusVariant(QString());
    }
    return QDBusVariant(toDBus(*found));
}

int QRDBusService::Count(const QStringList& object, const QString& key)
{
    QString error;
    const std::optional<int> found = m_model.count(object, key, &error);
    if (!found)
        replyError(NoSuchObject, error);
    // A direct caller gets 0 both for an empty list and for a failure; a bus caller can tell them
    // apart by the error reply.
    return found.value_or(0);
}

void QRDBusService::Set(const QStringList& object, const QString& key, const QDBusVariant& value)
{
    QString error;
    // The incoming variant may still hold raw D-Bus arguments, so it is converted before the model
    // sees it.
    if (!m_model.setValue(object, key, PWConversion::fromDBus(value.variant()), &error))
        replyError(Failed, error);
}

void QRDBusService::Insert(const QStringList& object, const QString& key, const QDBusVariant& value, int index)
{
    QString error;
    // The index goes to the model unchecked by this method; a refusal comes back as the Failed
    // error with the model's message.
    if (!m_model.insert(object, key, PWConversion::fromDBus(value.variant()), index, &error))
        replyError(Failed, error);
}

void QRDBusService::Remove(const QStringList& object, const QString& key, int index)
{
    QString error;
    if (!m_model.remove(object, key, index, &error))
        replyError(Failed, error);
}

// --- Commands ---------------------------------------------------------------------------------

bool QRDBusService::targetContext(const QStringList& target, QRContext** context)
{
    *context = nullptr;
    // An empty target is valid and means that none was named: the result is true with a null
    // context, which the commands receive as it is.
    if (target.isEmpty())
        return true;
    QString error;
    const std::optional<QRScriptObject> object = m_model.resolve(target, &error);
    // Two failures share one error name: a path that doesn't resolve carries the model's message,
    // while one that resolves to something other than a context gets its own. False means the
    // reply is already sent, so callers just return.
    if (!object || object->kind != QRScriptObject::Kind::Context || !object->context) {
        replyError(NoSuchObject, object ? QStringLiteral("The target is not a context") : error);
        return false;
    }
    *context = object->context;
    return true;
}

void QRDBusService::GetURL(const QString& url) { QRScriptCommands::getURL(url); }
void QRDBusService::OpenURL(const QString& url) { QRScriptCommands::openURL(url); }

QString QRDBusService::DoScript(const QString& line, const QStringList& target)
{
    QRContext* context = nullptr;
    if (!targetContext(target, &context))
        return {};
    return QRScriptCommands::doScript(line, context);
}

int QRDBusService::Echo(const QString& text, const QStringList& target, const QString& type, const QString& from)
{
    QRContext* context = nullptr;
    if (!targetContext(target, &context))
        return 0;
    // The bus reply is a number: 1 when the command reports success, 0 when it doesn't.
    return QRScriptCommands::echo(text, context, type, from) ? 1 : 0;
}

QString QRDBusService::ExtractNick(const QString& address) { return QRScriptCommands::extractNick(address); }
QString QRDBusService::ExtractUser(const QString& address) { return QRScriptCommands::extractUser(address); }
QString QRDBusService::ExtractHost(const QString& address) { return QRScriptCommands::extractHost(address); }
QString QRDBusService::GetGlobal(const QString& name) { return QRScriptCommands::getGlobal(name); }

QString QRDBusService::SetGlobal(const QString& name, const QDBusVariant& to)
{
    // A result without a value is returned as an empty string and raises no error.
    return QRScriptCommands::setGlobal(name, PWConversion::fromDBus(to.variant())).value_or(QString());
}

int QRDBusService::Match(const QString& text, const QString& pattern) { return QRScriptCommands::match(text, pattern); }

int QRDBusService::Send(const QString& text, const QStringList& target)
{
    QRContext* context = nullptr;
    if (!targetContext(target, &context))
        return 0;
    return QRScriptCommands::send(text, context);
}

int QRDBusService::SendMe(const QString& text, const QStringList& target)
{
    QRContext* context = nullptr;
    if (!targetContext(target, &context))
        return 0;
    return QRScriptCommands::sendMe(text, context);
}

QString QRDBusService::Crypt(const QString& text, const QString& engineType, const QString& key, bool encrypt)
{
    QString error;
    const std::optional<QString> out = QRScriptCommands::crypt(text, engineType, key, encrypt, &error);
    // No result is a failure, reported with the command's message; an empty but present result is
    // returned normally.
    if (!out) {
        replyError(Failed, error);
        return {};
    }
    return *out;
}
