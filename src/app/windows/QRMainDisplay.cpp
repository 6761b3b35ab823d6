#include "QRMainDisplay.h"

#include "QRChannelTable.h"
#include "QRChannelView.h"
#include "QRContext.h"
#include "QRFramePacer.h"
#include "QRMainContext.h"
#include "QRMainOutline.h"
#include "QRMainWindowParts.h"
#include "QRTurnQueue.h"
#include "QuorPreferences.h"
#include "QuorWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

QRMainDisplay::QRMainDisplay(QRMainWindowParts& parts) : m_parts(parts) {}

QRMainDisplay::~QRMainDisplay()
{
    if (m_parts.widgets.window)
        m_parts.widgets.window->removeEventFilter(this);
}

void QRMainDisplay::connectWidgets()
{
    m_parts.widgets.window->installEventFilter(this);
}

void QRMainDisplay::appendToShownView(const AttributedText& line)
{
    QRChannelView* view = m_parts.widgets.channelView;
    // A line of the context the view shows is already in that context's buffer: the view takes
    // it from there at its next frame instead of holding a copy of its own. (A buffer kept to no
    // lines at all, from a hand-edited preference, keeps just the last one: the view then holds
    // its own copies.)
    if (view->context() && view->context() == m_parts.context->current()
        && QuorPreferences::sharedPreferences()->channelViewLines() > 0)
        view->appendContextLines(line.lineCount());
    else
        view->appendLine(line);
}

// The engine counts a channel's or query's unread lines and highlights as it receives them; the
// window only shows the counts, and keeps those of the context the user is reading at 0.
// The counts are reset with each line; the outline's row and the listeners of contextReceivedLine
// hear of a context's lines once, when the event loop comes round after a burst of them, and the
// row is drawn again only when its counts changed (those of the channel being read stay at 0).
void QRMainDisplay::contextDidReceiveLine(QRContext* context)
{
    if (context == m_parts.context->current())
        QRMainContext::resetUnread(context);
    if (queueForTurn(m_contextsWithLines, context))
        QMetaObject::invokeMethod(this, &QRMainDisplay::announceReceivedLines, Qt::QueuedConnection);
}

void QRMainDisplay::announceReceivedLines()
{
    // Lines are streaming in: the window paints at the pace of the message view's frames.
    if (m_parts.widgets.framePacer)
        m_parts.widgets.framePacer->linesArrived();
    std::vector<QPointer<QRContext>> contexts;
    contexts.swap(m_contextsWithLines);
    for (const QPointer<QRContext>& context : contexts) {
        if (!context)
            continue;
        Q_EMIT m_parts.controller->contextReceivedLine(context);
        // A listener may have closed it.
        if (context && context->isChannelOrQuery())
            m_parts.widgets.channelTable->redisplayItemIfCountersChanged(m_parts.outline->itemForContext(context));
    }
}

void QRMainDisplay::privateMessageArrived(bool attention)
{
    if (!QApplication::activeWindow()) {
        ++m_privMsgCounter;
        Q_EMIT m_parts.controller->privateMessageCountChanged(m_privMsgCounter);
    }
    if (attention)
        requestAttention();
}

void QRMainDisplay::requestAttention()
{
    QApplication::alert(m_parts.widgets.window);
}

void QRMainDisplay::windowCameBack()
{
    m_privMsgCounter = 0;
    Q_EMIT m_parts.controller->privateMessageCountChanged(0);
}

void QRMainDisplay::applicationResignActive()
{
    m_privMsgCounter = 0;
}

bool QRMainDisplay::eventFilter(QObject* watched, QEvent* event)
{
    QMainWindow* window = m_parts.widgets.window;
    if (watched == window) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::WindowActivate
            || (type == QEvent::WindowStateChange && !window->isMinimized() && window->isVisible()))
            windowCameBack();
    }
    return QObject::eventFilter(watched, event);
}
