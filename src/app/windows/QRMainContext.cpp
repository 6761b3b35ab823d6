#include "QRMainContext.h"

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "QRChannelBarController.h"
#include "QRChannelTable.h"
#include "QRChannelView.h"
#include "QRContext.h"
#include "QRDCCChat.h"
#include "QRDisplayRoad.h"
#include "QRMainOutline.h"
#include "QRMainUsersList.h"
#include "QRMainWindowParts.h"
#include "QRTopicField.h"
#include "QuorConnectionController.h"
#include "QuorDrawerController.h"
#include "QuorExtension.h"
#include "QuorPreferences.h"
#include "QuorTextView.h"
#include "QuorWindowController.h"

#include <algorithm>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Set on a context whose nick column the user dragged.
constexpr const char* NickColumnSetByUser = "quorNickColumnSetByUser";

} // namespace

QRMainContext::QRMainContext(QRMainWindowParts& parts) : m_parts(parts) {}

void QRMainContext::connectWidgets()
{
    QRChannelView* view = m_parts.widgets.channelView;
    // The nick column the user drags is the shown context's from then on: its lines are cut again
    // to it, and it no longer grows by itself.
    connect(view, &QRChannelView::textIndentChanged, this, [view](int indent) {
        QRContext* context = view->context();
        if (!context)
            return;
        context->setProperty(NickColumnSetByUser, true);
        context->setTextIndent(indent);
    });
}

QRContext* QRMainContext::currentOrDefault() const
{
    return m_current ? m_current.data() : QRContext::sharedDefaultContext();
}

void QRMainContext::setCurrent(QRContext* context)
{
    QuorConnectionController* connections = m_parts.connections;
    m_current = context;
    if (auto* channel = qobject_cast<IRCChannel*>(context)) {
        IRCChannelPtr held = connections->channelWithID(channel->stringContextID());
        if (!held)
            held = connections->queryWithID(channel->stringContextID());
        connections->setCurrentChannel(held);
        connections->setCurrentConnection(channel->connection());
    } else if (context && connections->contextExists(context)) {
        connections->setCurrentConnection(context);
        connections->setCurrentChannel(nullptr);
    } else {
        connections->setCurrentConnection(nullptr);
        connections->setCurrentChannel(nullptr);
    }
}

void QRMainContext::toggle(QRContext* context)
{
    QuorConnectionController* connections = m_parts.connections;
    QRChannelView* view = m_parts.widgets.channelView;
    QuorTextView* lineView = m_parts.controller->lineView();
    ++m_viewsChosen;
    if (context && context != QRContext::sharedDefaultContext() && !connections->contextExists(context))
        context = nullptr;
    if (!context)
        context = QRContext::sharedDefaultContext();
    if (context != m_current || view->context() != context) {
        // Each context keeps the input history typed while it was shown. What came while it was
        // shown was read: its counts start again from 0.
        if (m_current) {
            m_current->setHistory(lineView->history());
            if (connections->contextExists(m_current)) {
                resetUnread(m_current);
                m_parts.widgets.channelTable->redisplayItem(m_parts.outline->itemForContext(m_current));
            }
        }
        lineView->setHistory(context->history());
        setCurrent(context);
        view->setContext(context);
        disconnect(m_shownBufferReplaced);
        m_shownBufferReplaced = connect(context, &QRContext::textBufferReplaced, this, [view, context] {
            if (view->context() == context)
                view->takeContextLinesAgain();
        });
        setTopicForChannel(context);
        resetUnread(context);
    }
    m_parts.outline->showCurrentRow(context);
    validateInterface();
    m_parts.users->reload();
    if (QuorDrawerController* drawer = m_parts.controller->drawerController())
        drawer->currentContextDidChange();
    Q_EMIT m_parts.controller->contextToggled(context);
}

void QRMainContext::resetUnread(QRContext* context)
{
    if (!context || !context->isChannelOrQuery())
        return;
    context->setStatistic(QRContext::Statistic::UnreadMessages, 0);
    context->setStatistic(QRContext::Statistic::UnreadHighlights, 0);
}

void QRMainContext::nickColumnTooNarrow(QRContext* context, int indent)
{
    if (!context || context->property(NickColumnSetByUser).toBool() || indent <= context->textIndent())
        return;
    const int widest = std::max(QuorPreferences::sharedPreferences()->indentWidth(),
                                m_parts.widgets.channelView->viewport()->width() / 4);
    const int wanted = std::min(indent, widest);
    if (wanted > context->textIndent())
        context->setTextIndent(wanted);
}

void QRMainContext::setTopicForChannel(QRContext* context)
{
    QRTopicField* topicField = m_parts.widgets.topic;
    auto* channel = qobject_cast<IRCChannel*>(context);
    if (!channel || channel->isQuery()) {
        topicField->clear();
        return;
    }
    const QString topic = channel->topic();
    if (topic.isEmpty()) {
        topicField->clear();
        return;
    }
    topicField->setTopic(
        QRTopicField::styledTopic(m_parts.road->formatter().style(), topicField->font(), topic, channel->topicBy()));
}

void QRMainContext::validateInterface()
{
    Q_EMIT m_parts.controller->interfaceNeedsValidation();
    const QRMainWindowWidgets& widgets = m_parts.widgets;
    QRContext* context = m_current;
    IRCConnection* connection = qobject_cast<IRCConnection*>(context);
    if (auto* channel = qobject_cast<IRCChannel*>(context))
        connection = channel->connection();
    const bool registered = connection && connection->status() == QRContext::stsR;
    widgets.nickButton->setText(registered ? connection->nickname() : QStringLiteral("????"));
    widgets.nickButton->setEnabled(registered);
    // A direct chat has no server to change the nick on: its tab shows the nick it was made with.
    if (auto* chat = qobject_cast<QRDCCChat*>(context); chat && !chat->nickname().isEmpty())
        widgets.nickButton->setText(chat->nickname());
    widgets.channelBar->contextDidChange(context);
    if (!connection) {
        widgets.window->setWindowTitle(QStringLiteral("Quor"));
        return;
    }
    const QString host = connection->ircServerName();
    if (qobject_cast<IRCChannel*>(context)) {
        const QString name = context->contextName().isEmpty() ? QStringLiteral("????") : context->contextName();
        widgets.window->setWindowTitle(
            QStringLiteral("Quor (%1/%2)").arg(QuorExtension::isolatedText(name), QuorExtension::isolatedText(host)));
    } else {
        const QString nick = registered ? connection->nickname() : QStringLiteral("????");
        widgets.window->setWindowTitle(
            QStringLiteral("Quor (%1/%2)").arg(QuorExtension::isolatedText(nick), QuorExtension::isolatedText(host)));
    }
}
