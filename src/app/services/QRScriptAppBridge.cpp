// The application commands' window work, on the main thread.
#include "QRScriptAppBridge.h"
#include "NotificationCenter.h"
#include "QRContext.h"
#include "QuorThread.h"
#include "QRMainThreadCheck.h"
#include "IRCControlCodes.h"
#include "QuorTextView.h"
#include "QRChannelView.h"
#include "QuorWindowController.h"
#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QThread>

QRScriptAppBridge::QRScriptAppBridge(QuorWindowController* windowController, QObject* parent)
    : QObject(parent)
    , m_windowController(windowController)
{
}

bool QRScriptAppBridge::onMainThread(const std::function<void()>& work)
{
    // The target thread is the one this object lives in, which is why the bridge has to be created
    // on the main thread.
    return QRMainThreadCheck::runOnThreadOf(this, work);
}

void QRScriptAppBridge::selectContext(QRContext* context)
{
    // The context may be destroyed between the script's call and the work on the main thread. The
    // guarded pointer is then null and nothing is selected.
    const QPointer<QRContext> guarded(context);
    onMainThread([this, guarded] {
        if (guarded && QRMainThreadCheck::onMainThread("QRScriptAppBridge::selectContext"))
            m_windowController->selectContext(guarded);
    });
}

void QRScriptAppBridge::clearContext(QRContext* context)
{
    const QPointer<QRContext> guarded(context);
    // Noted before the hop because a guarded pointer that is null later could mean either "no
    // context given" or "context destroyed meanwhile". The first clears the main window's channel
    // view, the second does nothing.
    const bool none = context == nullptr;
    onMainThread([this, guarded, none] {
        if (!QRMainThreadCheck::onMainThread("QRScriptAppBridge::clearContext"))
            return;
        if (none) {
            m_windowController->channelView()->clearBuffer();
            return;
        }
        if (!guarded)
            return;
        // The stored lines go first, then the views that show them, so that no view is left
        // showing lines the context has dropped.
        guarded->clearTextBuffer();
        if (m_windowController->currentContext() == guarded)
            m_windowController->channelView()->clearBuffer();
        // The separate and context windows that show it.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // The search goes through all nested children of each top-level window, and the
            // context comparison leaves views of other contexts untouched.
            for (QRChannelView* view : window->findChildren<QRChannelView*>()) {
                if (view->context() == guarded)
                    view->clearBuffer();
            }
        }
        // With the lines gone, nothing is left unread, so both counters of a channel or query
        // return to 0.
        if (guarded->isChannelOrQuery()) {
            guarded->setStatistic(QRContext::Statistic::UnreadMessages, 0);
            guarded->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
        }
    });
}

QStringList QRScriptAppBridge::inputHistory()
{
    // Filled by reference, which works because the caller does not go on before the work has
    // ended. If the work is not run, the list stays empty.
    QStringList history;
    onMainThread([this, &history] {
        if (!QRMainThreadCheck::onMainThread("QRScriptAppBridge::inputHistory"))
            return;
        for (const AttributedText& entry : m_windowController->lineView()->history())
            history.append(QuorExtension::ircString(entry));
    });
    return history;
}

void QRScriptAppBridge::clearInputHistory()
{
    onMainThread([this] {
        if (QRMainThreadCheck::onMainThread("QRScriptAppBridge::clearInputHistory"))
            m_windowController->lineView()->clearHistory();
    });
}

bool QRScriptAppBridge::openURL(const QUrl& url)
{
    // Stays false when the work is not run, so the script sees the same result as for a URL the
    // desktop did not open.
    bool opened = false;
    onMainThread([&opened, url] {
        if (QRMainThreadCheck::onMainThread("QRScriptAppBridge::openURL"))
            opened = QDesktopServices::openUrl(url);
    });
    return opened;
}
