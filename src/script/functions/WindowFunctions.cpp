// The built-in functions that reach windows.
#include "WindowFunctions.h"
#include "FunctionSupport.h"
#include "QRContext.h"
#include "QRFunctionTable.h"
#include "QRScriptWindowServices.h"
#include "QuorConnectionController.h"
#include "QuorThread.h"
#include <QMetaObject>
#include <QThread>

using FunctionSupport::param;
using FunctionSupport::Scope;

namespace WindowFunctions {

namespace {

// The registry owns its plain contexts as children, so they are made on the registry's thread.
QRContext* addScriptContext(QuorConnectionController& registry, const QString& name)
{
    // On the registry's own thread the call is made directly, as a blocking queued call to the
    // same thread would deadlock.
    if (QThread::currentThread() == registry.thread())
        return registry.addRawContextWithName(name);
    // The lambda writes to this local by reference, which holds only because the blocking call
    // keeps this function waiting until the lambda is done. If the call cannot be made, the
    // pointer stays null and the caller reports failure.
    QRContext* context = nullptr;
    QMetaObject::invokeMethod(&registry, QuorThread::handedOver([&] { context = registry.addRawContextWithName(name); }),
                              Qt::BlockingQueuedConnection);
    // The counterpart of handedOver above: it follows the blocking call and comes before the new
    // context is used here.
    QuorThread::acquireHandOver();
    return context;
}

// The context leaves the registry first, so it is no longer listed when it is deleted. The
// deletion is queued to the context's own thread, where a QObject has to be destroyed, so it may
// happen after this returns.
void removeScriptContext(QuorConnectionController& registry, QRContext* context)
{
    registry.removeContext(context);
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::QueuedConnection);
}

// Position and size when both width and height are given; a zero or negative size (no window
// can have one) keeps the default frame.
std::optional<QRect> windowFrame(const QStringList& params)
{
    // Parameters 2 and 3 are the position, 4 and 5 the size. 10, 20, 300, 200 gives a 300 by 200
    // frame at (10, 20); 10, 20 alone gives no frame, so the position is dropped as well.
    const int width = FunctionSupport::intParam(params, 4).value_or(0);
    const int height = FunctionSupport::intParam(params, 5).value_or(0);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QRect(FunctionSupport::intParam(params, 2).value_or(0), FunctionSupport::intParam(params, 3).value_or(0),
                 width, height);
}

} // namespace

bool fncInput(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$?"));
    QRScriptWindowServices* windows = QRScriptWindowServices::shared();
    if (!windows) {
        frame.warning(QStringLiteral("The input window needs Quor's windows"));
        return true;
    }
    const std::optional<QString> typed = windows->inputText(param(params, 0), param(params, 1));
    // No answer and an empty answer look the same to the script: both add nothing.
    if (typed && !typed->isEmpty())
        buffer += *typed;
    return true;
}

// Makes the context first, because the window is opened for it, and takes it back if the window
// fails. Each failure appends "0" and returns true, so a script must compare the result with "0";
// success appends the context's ID.
bool fncWindowOpen(QRUserParser&, QRCommand& frame, const QStringList& params, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$window.open"));
    QRScriptWindowServices* windows = QRScriptWindowServices::shared();
    if (!windows) {
        frame.warning(QStringLiteral("Script windows need Quor's windows"));
        buffer += u'0';
        return true;
    }
    // The first parameter is a set of letters; a lower-case "m" anywhere in it counts.
    const bool miniaturize = param(params, 0).contains(u'm');
    QString caption = param(params, 1);
    // The caption also serves as the context's name, so the replacement text is used for both.
    if (caption.isEmpty())
        caption = QStringLiteral("<no caption>");
    QuorConnectionController& registry = *QuorConnectionController::sharedConnectionController();
    QRContext* context = addScriptContext(registry, caption);
    if (!context) {
        buffer += u'0';
        return true;
    }
    // A context whose window could not be made would stay in the registry with nothing showing it.
    if (!windows->openScriptWindow(context, windowFrame(params), miniaturize)) {
        // Needs the context still alive, and nothing may use the pointer after this call.
        removeScriptContext(registry, context);
        buffer += u'0';
        return true;
    }
    buffer += context->stringContextID();
    return true;
}

bool fncAway(QRUserParser&, QRCommand& frame, const QStringList&, QString& buffer)
{
    Scope scope(frame, QStringLiteral("$away"));
    QRScriptWindowServices* windows = QRScriptWindowServices::shared();
    if (!windows) {
        frame.warning(QStringLiteral("The user list needs Quor's windows"));
        return true;
    }
    // Has three outcomes: no selected user warns and adds nothing, so "0" always means a selected
    // user who is not away.
    const std::optional<bool> away = windows->selectedUserIsAway();
    if (!away) {
        frame.warning(QStringLiteral("No selected user"));
        return true;
    }
    // The star matters: without it the test would ask whether there is an answer, which is already
    // certain here.
    buffer += *away ? u'1' : u'0';
    return true;
}

// "?" is registered as a name like the others, and the dot in WINDOW.OPEN is part of the name.
void registerHandlers(QRFunctionTable& table)
{
    table.registerFunction(QStringLiteral("?"), fncInput);
    table.registerFunction(QStringLiteral("WINDOW.OPEN"), fncWindowOpen);
    table.registerFunction(QStringLiteral("AWAY"), fncAway);
}

} // namespace WindowFunctions
