/*
 * Puts a message view over a private context into a script's window and feeds it from the posted
 * lines. The constructor names the context and gives it to the view before subscribing, so the
 * first line to arrive finds both ready. Closing goes through the window, whose deletion takes
 * this object along.
 */
#include "QRScriptWindowController.h"

#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QRMessage.h"
#include "QRScriptWindow.h"
#include "QRWindowMessageFilter.h"
#include "QuorPreferences.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "QRChannelView.h"

#include <QVBoxLayout>

QRScriptWindowController::QRScriptWindowController(QRScriptWindow* window, QuorWindowController* windows)
    : QObject(window), m_window(window), m_windows(windows), m_context(std::make_unique<QRContext>())
{
    m_view = QRWindowMessageFilter::makeMessageView();
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    if (!window->windowTitle().isEmpty())
        m_context->setContextName(window->windowTitle());
    else
        window->setWindowTitle(QString());
    m_view->setContext(m_context.get());
    QRWindowMessageFilter::observeLines(
        this, [this](QRContext* object, const std::shared_ptr<const QRMessage>& message) { messageNeedDisplay(object, message); });
}

QRScriptWindowController::~QRScriptWindowController()
{
    // The callback captures this, so it is removed before anything is torn down. The context is
    // still alive here, since members are destroyed after the destructor's body.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // A window made for an outside caller registered its context: no list may keep it once it
    // is gone (for any other window this changes nothing).
    QuorConnectionController::removeContextFromSharedRegistry(m_context.get());
}

void QRScriptWindowController::messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message)
{
    // The null connection fits the Context kind, which accepts lines for its own context or for
    // none.
    QRWindowMessageFilter::display(QRWindowMessageFilter::Window::Context, message, object, m_context.get(), nullptr, m_windows,
                                   m_view);
}

bool QRScriptWindowController::closeChannelEnabled() const
{
    return m_context && qstrcmp(m_context->metaObject()->className(), "IRCConnection") != 0;
}

QString QRScriptWindowController::closeChannelTitle() const
{
    return tr("Close %1").arg(m_context->contextName());
}

void QRScriptWindowController::closeCurrentChannel()
{
    // Deletion on close is deferred to the event loop, so this object still exists when the call
    // returns.
    m_window->close();
}
