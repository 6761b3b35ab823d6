// The application commands' window work, on the main thread.
#include "QRScriptAppBridge.h"
#include "IRCControlCodes.h"
#include "QRContext.h"
#include "input/QuorTextView.h"
#include "views/QRChannelView.h"
#include "QuorWindowController.h"
#include <QDesktopServices>
#include <QPointer>
#include <QThread>

QRScriptAppBridge::QRScriptAppBridge(QuorWindowController* windowController, QObject* parent)
    : QObject(parent)
    , m_windowController(windowController)
{
}

void QRScriptAppBridge::onMainThread(const std::function<void()>& work)
{
    // A caller already on this object's thread runs the work directly, because a blocking queued
    // call to its own thread would wait for itself for ever. From another thread the call returns
    // only after the work has run, so the work may hold references to the caller's locals.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void QRScriptAppBridge::selectContext(QRContext* context)
{
    // The pointer turns null if the context is destroyed before the work runs, and nothing is
    // selected then.
    const QPointer<QRContext> guarded(context);
    onMainThread([this, guarded] {
        if (guarded)
            m_windowController->selectContext(guarded);
    });
}

void QRScriptAppBridge::clearContext(QRContext* context)
{
    const QPointer<QRContext> guarded(context);
    // Noted apart from the guard, which is null both for a null argument and for a context
    // destroyed meanwhile: the first clears the shown view alone, the second does nothing.
    const bool none = context == nullptr;
    onMainThread([this, guarded, none] {
        if (none) {
            m_windowController->channelView()->clearBuffer();
            return;
        }
        if (!guarded)
            return;
        guarded->clearTextBuffer();
        // The view is emptied only while it shows this context, so another context's lines stay on
        // screen.
        if (m_windowController->currentContext() == guarded)
            m_windowController->channelView()->clearBuffer();
        if (guarded->isChannelOrQuery()) {
            guarded->setStatistic(QRContext::Statistic::UnreadMessages, 0);
            guarded->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
        }
    });
}

QStringList QRScriptAppBridge::inputHistory()
{
    QStringList history;
    onMainThread([this, &history] {
        for (const AttributedText& entry : m_windowController->lineView()->history())
            history.append(QuorExtension::ircString(entry));
    });
    return history;
}

void QRScriptAppBridge::clearInputHistory()
{
    onMainThread([this] { m_windowController->lineView()->clearHistory(); });
}

bool QRScriptAppBridge::openURL(const QUrl& url)
{
    bool opened = false;
    onMainThread([&opened, url] { opened = QDesktopServices::openUrl(url); });
    return opened;
}
