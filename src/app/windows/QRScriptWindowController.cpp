#include "QRScriptWindowController.h"

#include "NotificationCenter.h"
#include "QRContext.h"
#include "QRDisplayRoad.h"
#include "QRMessage.h"
#include "QRScriptWindow.h"
#include "QRWindowMessageFilter.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"
#include "views/QRChannelView.h"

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
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QRScriptWindowController::messageNeedDisplay(QRContext* object, const std::shared_ptr<const QRMessage>& message)
{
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
    m_window->close();
}
