#include "QRDuplicateChannelAction.h"

#include "QRContext.h"
#include "QRSWWindowController.h"
#include "QuorConnectionController.h"
#include "QuorWindowController.h"
#include "QRChannelView.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

QRDuplicateChannelAction::QRDuplicateChannelAction(QuorWindowController* windows, QObject* parent)
    : QObject(parent), m_windows(windows), m_action(new QAction(tr("Duplicate"), this))
{
    m_action->setObjectName(QStringLiteral("duplicateChannel"));
    connect(m_action, &QAction::triggered, this, [this] { duplicateChannel(); });
    windows->channelTable()->addAction(m_action);
    // The outline's menu is built from its actions when it opens: the title is set just before
    // (a right click reaches the outline's viewport first).
    windows->channelTable()->viewport()->installEventFilter(this);
    windows->channelTable()->setToolTip(tr("Drag out the channel to duplicate it in a separate window"));
    // The message view's button at the top of its scroll bar does the same.
    windows->channelView()->showDuplicateButton();
    connect(windows->channelView(), &QRChannelView::duplicateChannelRequested, this, [this] { duplicateChannel(); });
    connect(windows, &QuorWindowController::contextDraggedOut, this, [this](QRContext* context, const QPoint& at) {
        if (QRSWWindowController* window = QRSWWindowController::openForContext(context, m_windows))
            window->placeAt(at);
    });
    validate();
}

bool QRDuplicateChannelAction::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
        validate();
    return QObject::eventFilter(watched, event);
}

void QRDuplicateChannelAction::validate()
{
    const QRContext* context = m_windows->currentContext();
    if (context && context->isChannelOrQuery()) {
        m_action->setText(tr("%1 %2").arg(tr("Duplicate"), context->contextName()));
        m_action->setEnabled(true);
    } else {
        m_action->setText(tr("Duplicate"));
        m_action->setEnabled(false);
    }
}

QRSWWindowController* QRDuplicateChannelAction::duplicateChannel()
{
    return QRSWWindowController::openForContext(m_windows->currentContext(), m_windows);
}
